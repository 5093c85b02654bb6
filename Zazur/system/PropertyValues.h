#pragma once
// Typed reads of the loosely typed values that platform dictionaries and
// registry properties carry.

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace zazur::property {

// An integer, and only an integer.
inline std::optional<qlonglong> integer(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
      return v.toLongLong();
    default:
      return std::nullopt;
  }
}

// The integer value of any number (a fraction is cut off).
inline std::optional<qlonglong> numberAsInteger(const QVariant& v) {
  if (auto i = integer(v)) return i;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
    const double d = v.toDouble();
    if (!(d > -9.0e18 && d < 9.0e18)) return std::nullopt;
    return qlonglong(d);
  }
  return std::nullopt;
}

inline std::optional<QString> text(const QVariant& v) {
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

inline bool isText(const QVariant& v, QLatin1String value) { return text(v) == QString(value); }

}  // namespace zazur::property
