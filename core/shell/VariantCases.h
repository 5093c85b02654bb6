#pragma once
// The common part of the value types that are one of several cases, each case
// a small struct: the type holds a std::variant member named `payload` and
// derives from VariantCases for is<Case>() and as<Case>(). CaseOf constrains
// the implicit converting constructor such a type usually has:
//
//   struct Event : VariantCases<Event> {
//     struct Started { … };
//     struct Stopped { … };
//     using Payload = std::variant<Started, Stopped>;
//     Payload payload;
//     template <CaseOf<Event> Case>
//     Event(Case&& c) : payload(std::forward<Case>(c)) {}
//     bool operator==(const Event&) const = default;
//   };
//
//   if (const auto* s = event.as<Event::Started>()) …

#include <type_traits>
#include <variant>

namespace zazur {

template <class Self>
struct VariantCases {
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(self().payload);
  }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&self().payload);
  }
  // No state of its own: the payload decides equality.
  bool operator==(const VariantCases&) const = default;

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

// A value that converts to one of Self's cases, other than a Self itself.
template <class Case, class Self>
concept CaseOf = !std::is_same_v<std::remove_cvref_t<Case>, Self> &&
                 std::is_constructible_v<typename Self::Payload, Case&&>;

}  // namespace zazur
