#pragma once
// String-backed enumerations: every enum that is stored or sent by its raw
// value declares a table with ZAZUR_RAW_ENUM (raw value = case name) or
// ZAZUR_RAW_ENUM_TABLE (explicit raw values). rawValue(), fromRaw() and
// allCases<E>() then work for it.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <set>
#include <utility>

namespace zazur {

template <class E>
struct EnumTable;  // specialised per enumeration: static constexpr std::array entries

template <class E>
QString rawValue(E value) {
  for (const auto& [e, raw] : EnumTable<E>::entries)
    if (e == value) return QString::fromUtf8(raw);
  return {};
}

template <class E>
std::optional<E> fromRaw(const QString& raw) {
  for (const auto& [e, r] : EnumTable<E>::entries)
    if (raw == QLatin1String(r)) return e;
  return std::nullopt;
}

template <class E>
constexpr auto allCases() {
  std::array<E, EnumTable<E>::entries.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = EnumTable<E>::entries[i].first;
  return out;
}

template <class E>
std::set<E> allCasesSet() {
  const auto cases = allCases<E>();
  return std::set<E>(cases.begin(), cases.end());
}

template <class E>
QStringList rawValues(const std::set<E>& values) {
  QStringList out;
  for (E e : allCases<E>())
    if (values.count(e)) out << rawValue(e);
  return out;
}

}  // namespace zazur

#define ZAZUR_ENUM_DETAIL_EXPAND(x) x
#define ZAZUR_ENUM_DETAIL_ENTRY(E, c) std::pair<E, const char*>{E::c, #c}
#define ZAZUR_ENUM_DETAIL_FE_1(E, m, x) m(E, x)
#define ZAZUR_ENUM_DETAIL_FE_2(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_1(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_3(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_2(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_4(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_3(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_5(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_4(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_6(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_5(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_7(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_6(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_8(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_7(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_9(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_8(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_10(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_9(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_11(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_10(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_12(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_11(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_13(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_12(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_14(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_13(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_15(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_14(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_FE_16(E, m, x, ...) m(E, x), ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_FE_15(E, m, __VA_ARGS__))
#define ZAZUR_ENUM_DETAIL_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, ...) ZAZUR_ENUM_DETAIL_FE_##N
#define ZAZUR_ENUM_DETAIL_FOR_EACH(E, m, ...)                                                              \
  ZAZUR_ENUM_DETAIL_EXPAND(ZAZUR_ENUM_DETAIL_PICK(__VA_ARGS__, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, \
                                                  1)(E, m, __VA_ARGS__))

// Declares `enum class Name { a, b, ... }` whose raw values are the case names.
// Use inside namespace zazur (or a nested one); the table goes to namespace zazur.
#define ZAZUR_RAW_ENUM(Name, ...) enum class Name { __VA_ARGS__ }

// Registers the raw values of an enumeration declared with ZAZUR_RAW_ENUM.
// Write it at namespace zazur scope, with the fully qualified name.
#define ZAZUR_RAW_ENUM_NAMES(QualifiedName, ...)                                                      \
  template <>                                                                                         \
  struct zazur::EnumTable<QualifiedName> {                                                            \
    static constexpr std::array entries{ZAZUR_ENUM_DETAIL_FOR_EACH(QualifiedName, ZAZUR_ENUM_DETAIL_ENTRY, \
                                                                   __VA_ARGS__)};                     \
  }

// Explicit raw values: ZAZUR_RAW_ENUM_TABLE(QualifiedName, {E::a, "x"}, {E::b, "y"})
#define ZAZUR_RAW_ENUM_TABLE(QualifiedName, ...)                                 \
  template <>                                                                    \
  struct zazur::EnumTable<QualifiedName> {                                       \
    static constexpr std::array<std::pair<QualifiedName, const char*>,           \
                                std::initializer_list<std::pair<QualifiedName, const char*>>{__VA_ARGS__}.size()> \
        entries{{__VA_ARGS__}};                                                  \
  }
