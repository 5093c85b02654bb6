/*
 * Builds script descriptors by hand, filling in the type code together with the other forms a
 * reader may ask for, such as the text and integer forms of a number.
 */
#include "platform/ScriptHost.h"

#include <cmath>

namespace zazur::platform {

ScriptDescriptor ScriptDescriptor::text(const QString& s) {
  ScriptDescriptor d;
  d.type = "utxt";
  d.stringValue = s;
  bool ok = false;
  const int n = s.toInt(&ok);
  // "12" gives 12, while "abc" or a number beyond 32 bits gives 0.
  d.int32Value = ok ? n : 0;
  d.data = s.toUtf8();
  return d;
}

ScriptDescriptor ScriptDescriptor::integer(qint32 n) {
  ScriptDescriptor d;
  d.type = "long";
  d.int32Value = n;
  d.stringValue = QString::number(n);
  return d;
}

ScriptDescriptor ScriptDescriptor::real(double value, QChar separator) {
  ScriptDescriptor d;
  d.type = "doub";
  // Up to 15 significant digits without trailing zeros: 3.0 becomes "3", and 2.5 with a comma
  // separator becomes "2,5".
  QString text = QString::number(value, 'g', 15);
  if (separator != QLatin1Char('.')) text.replace(QLatin1Char('.'), separator);
  d.stringValue = text;
  // The integer coercion of a real drops its fraction.
  d.int32Value = std::isfinite(value) && std::fabs(value) < 2147483647.0 ? qint32(value) : 0;
  return d;
}

ScriptDescriptor ScriptDescriptor::boolean(bool b) {
  ScriptDescriptor d;
  // The type code itself carries the value, so "bool" is not produced here.
  d.type = b ? "true" : "fals";
  d.booleanValue = b;
  d.int32Value = b ? 1 : 0;
  d.stringValue = b ? QStringLiteral("true") : QStringLiteral("false");
  return d;
}

ScriptDescriptor ScriptDescriptor::missingValue() {
  ScriptDescriptor d;
  // stringValue stays unset, which differs from an empty text.
  d.type = "msng";
  return d;
}

ScriptDescriptor ScriptDescriptor::rawData(const QByteArray& typeCode, const QByteArray& bytes) {
  ScriptDescriptor d;
  d.type = typeCode;
  d.data = bytes;
  return d;
}

ScriptDescriptor ScriptDescriptor::list(std::vector<ScriptDescriptor> items) {
  ScriptDescriptor d;
  d.type = "list";
  d.items = std::move(items);
  return d;
}

}  // namespace zazur::platform
