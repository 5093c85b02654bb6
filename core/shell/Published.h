#pragma once
// Published<T>: an observable value with the delivery rules the whole program
// relies on:
//  - a new subscriber receives the current value at once;
//  - every assignment is delivered, equal values included;
//  - subscribers see the new value before the property holds it (like a
//    will-set observer), so a reaction that reads the property instead of the
//    delivered value must defer itself (see onMain);
//  - a subscription ends with its token or with its context object.
// Published values are confined to one thread (the GUI thread for services'
// outputs); cross-thread hand-over goes through onMain().

#include "core/shell/MainThread.h"
#include "core/shell/Subscription.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zazur {

template <class T>
class Published {
 public:
  using Callback = std::function<void(const T&)>;

  Published() : state_(std::make_shared<State>()) {}
  explicit Published(T initial) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& value() const { return state_->value; }
  const T& operator()() const { return state_->value; }
  const T* operator->() const { return &state_->value; }

  // Publishes `v` to every subscriber, then stores it.
  void set(T v) {
    auto state = state_;  // keep alive if a subscriber destroys the owner
    auto entries = state->entries;
    for (auto& e : entries) {
      if (!e->active) continue;
      if (e->hasContext && !e->context) {
        e->active = false;
        continue;
      }
      e->fn(v);
    }
    state->value = std::move(v);
    state->prune();
    if (state->afterStore) state->afterStore(state->value);
  }
  Published& operator=(T v) {
    set(std::move(v));
    return *this;
  }

  // Subscription owned by the returned token.
  [[nodiscard]] Subscription subscribe(Callback fn) {
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    state_->entries.push_back(entry);
    std::weak_ptr<Entry> weak = entry;
    entry->fn(state_->value);
    return Subscription([weak] {
      if (auto e = weak.lock()) e->active = false;
    });
  }

  // Subscription that ends when `context` is destroyed.
  void subscribe(QObject* context, Callback fn) {
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    entry->context = context;
    entry->hasContext = true;
    state_->entries.push_back(entry);
    entry->fn(state_->value);
  }

  // Runs after every assignment, once the value is stored (after every
  // subscriber saw it); an owner uses it to persist the value. One hook per
  // value; setting another replaces it. It is not a subscriber: it is not
  // called when installed, nor counted.
  void setAfterStore(Callback hook) { state_->afterStore = std::move(hook); }

  std::size_t subscriberCount() const {
    std::size_t n = 0;
    for (auto& e : state_->entries)
      if (e->active && (!e->hasContext || e->context)) ++n;
    return n;
  }

 private:
  struct Entry {
    Callback fn;
    QPointer<QObject> context;
    bool hasContext = false;
    bool active = true;
  };
  struct State {
    T value{};
    std::vector<std::shared_ptr<Entry>> entries;
    Callback afterStore;
    void prune() {
      std::erase_if(entries, [](const std::shared_ptr<Entry>& e) {
        return !e->active || (e->hasContext && !e->context);
      });
    }
  };
  std::shared_ptr<State> state_;
};

// ---- Small operators over callbacks -------------------------------------

// Drops the first delivery (the current value at subscription).
template <class T>
std::function<void(const T&)> skipFirst(std::function<void(const T&)> fn, int count = 1) {
  auto remaining = std::make_shared<int>(count);
  return [fn = std::move(fn), remaining](const T& v) {
    if (*remaining > 0) {
      --*remaining;
      return;
    }
    fn(v);
  };
}

// Passes a value on only when it differs from the last one passed on.
template <class T>
std::function<void(const T&)> removeDuplicates(std::function<void(const T&)> fn) {
  auto last = std::make_shared<std::optional<T>>();
  return [fn = std::move(fn), last](const T& v) {
    if (*last && **last == v) return;
    *last = v;
    fn(v);
  };
}

// Maps each value before passing it on.
template <class T, class U>
std::function<void(const T&)> map(std::function<U(const T&)> transform, std::function<void(const U&)> fn) {
  return [transform = std::move(transform), fn = std::move(fn)](const T& v) { fn(transform(v)); };
}

// Delivers on a later turn of the GUI event loop (never synchronously), and
// not at all once `context` is gone.
template <class T>
std::function<void(const T&)> onMain(QObject* context, std::function<void(const T&)> fn) {
  QPointer<QObject> ctx = context;
  return [ctx, fn = std::move(fn)](const T& v) {
    postToMain(ctx, [ctx, fn, v] {
      if (ctx) fn(v);
    });
  };
}

namespace detail {
template <class Latest, class Fire, std::size_t... I, class... Ts>
void subscribeLatest(std::index_sequence<I...>, SubscriptionBag& bag, const std::shared_ptr<Latest>& latest,
                     const Fire& fire, Published<Ts>&... sources) {
  // Left to right: the callback fires once, when the last source delivers
  // its current value.
  ((bag += sources.subscribe([latest, fire](const Ts& v) {
     std::get<I>(*latest) = v;
     fire();
   })),
   ...);
}
}  // namespace detail

// Combines the latest values of several publishers; fires once every one has
// a value (at once, since a subscription delivers the current value) and on
// every later assignment of any of them, with the values as delivered.
// The value types are named explicitly: combineLatest<A, B, C>(a, b, c, bag, fn).
template <class... Ts>
void combineLatest(std::type_identity_t<Published<Ts>&>... sources, SubscriptionBag& bag,
                   std::function<void(const Ts&...)> fn) {
  static_assert(sizeof...(Ts) >= 2, "combineLatest needs two publishers or more");
  auto latest = std::make_shared<std::tuple<std::optional<Ts>...>>();
  auto fire = [latest, fn = std::move(fn)] {
    std::apply(
        [&fn](const std::optional<Ts>&... values) {
          if ((values.has_value() && ...)) fn(*values...);
        },
        *latest);
  };
  detail::subscribeLatest(std::index_sequence_for<Ts...>{}, bag, latest, fire, sources...);
}

}  // namespace zazur
