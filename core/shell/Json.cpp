/*
 * Reads typed fields out of a JSON object, parses and prints whole documents, and converts
 * integers and timestamps under strict rules. The required and optional getters share one error
 * slot that keeps the first failure, so a decoder can read its fields in a row and test ok() once
 * at the end. Until that test passes, a value may be only the neutral 0, false or empty one. The
 * integer getters rely on json::toInteger, which refuses a number rather than rounding it.
 */
#include "core/shell/Json.h"

#include "core/shell/Paths.h"
#include "core/shell/RegularFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace zazur {

JsonReader::JsonReader(const QJsonObject& object, QString path) : object_(object), path_(std::move(path)) {}

// With path "items[2]" and key "version" this gives "items[2].version"; at the root, where the
// path is empty, it gives the key alone.
QString JsonReader::childPath(const QString& key) const {
  return path_.isEmpty() ? key : path_ + QLatin1Char('.') + key;
}

// Later failures are dropped, so the error names the field that broke first in reading order.
void JsonReader::fail(const QString& key, const QString& message) {
  if (!error_) error_ = JsonError{childPath(key), message};
}

// Expands to the whole body of a required getter, braces included, and uses that getter's
// parameter by the name `key`. `what` must be a string literal, because it is joined to "not " by
// literal concatenation. A null counts as missing, not as a wrong type.
#define ZAZUR_JSON_REQUIRED(Type, check, convert, neutral, what) \
  {                                                              \
    const QJsonValue v = object_.value(key);                     \
    if (v.isUndefined() || v.isNull()) {                         \
      fail(key, QStringLiteral("missing"));                      \
      return neutral;                                            \
    }                                                            \
    if (!v.check()) {                                            \
      fail(key, QStringLiteral("not " what));                    \
      return neutral;                                            \
    }                                                            \
    return v.convert();                                          \
  }

QString JsonReader::string(const QString& key) ZAZUR_JSON_REQUIRED(QString, isString, toString, QString(), "a string")
double JsonReader::number(const QString& key) ZAZUR_JSON_REQUIRED(double, isDouble, toDouble, 0.0, "a number")
bool JsonReader::boolean(const QString& key) ZAZUR_JSON_REQUIRED(bool, isBool, toBool, false, "a boolean")
QJsonObject JsonReader::objectField(const QString& key)
    ZAZUR_JSON_REQUIRED(QJsonObject, isObject, toObject, QJsonObject(), "an object")
QJsonArray JsonReader::array(const QString& key) ZAZUR_JSON_REQUIRED(QJsonArray, isArray, toArray, QJsonArray(), "an array")
#undef ZAZUR_JSON_REQUIRED

qint64 JsonReader::integer(const QString& key, qint64 min, qint64 max) {
  // has() is false for null as well as for an absent key. Without this test both would be reported
  // as "not an integer in range".
  if (!has(key)) {
    fail(key, QStringLiteral("missing"));
    return 0;
  }
  // A string, a fraction such as 1.5 and a number outside [min, max] all give nullopt here, so
  // they share one message.
  auto v = json::toInteger(object_.value(key), min, max);
  if (!v) {
    fail(key, QStringLiteral("not an integer in range"));
    return 0;
  }
  return *v;
}

QStringList JsonReader::stringArray(const QString& key) {
  if (!has(key)) {
    fail(key, QStringLiteral("missing"));
    return {};
  }
  // A wrong type has already been recorded by the optional getter, so only the empty list remains
  // to be supplied.
  auto v = optionalStringArray(key);
  return v.value_or(QStringList());
}

std::optional<QString> JsonReader::optionalString(const QString& key) {
  if (!has(key)) return std::nullopt;
  const QJsonValue v = object_.value(key);
  if (!v.isString()) {
    fail(key, QStringLiteral("not a string"));
    return std::nullopt;
  }
  return v.toString();
}

std::optional<double> JsonReader::optionalNumber(const QString& key) {
  if (!has(key)) return std::nullopt;
  const QJsonValue v = object_.value(key);
  if (!v.isDouble()) {
    fail(key, QStringLiteral("not a number"));
    return std::nullopt;
  }
  return v.toDouble();
}

std::optional<bool> JsonReader::optionalBoolean(const QString& key) {
  if (!has(key)) return std::nullopt;
  const QJsonValue v = object_.value(key);
  if (!v.isBool()) {
    fail(key, QStringLiteral("not a boolean"));
    return std::nullopt;
  }
  return v.toBool();
}

std::optional<qint64> JsonReader::optionalInteger(const QString& key, qint64 min, qint64 max) {
  if (!has(key)) return std::nullopt;
  auto v = json::toInteger(object_.value(key), min, max);
  // Absent and invalid both return nullopt; only the recorded error tells them apart.
  if (!v) fail(key, QStringLiteral("not an integer in range"));
  return v;
}

std::optional<QJsonObject> JsonReader::optionalObject(const QString& key) {
  if (!has(key)) return std::nullopt;
  const QJsonValue v = object_.value(key);
  if (!v.isObject()) {
    fail(key, QStringLiteral("not an object"));
    return std::nullopt;
  }
  return v.toObject();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString& key) {
  if (!has(key)) return std::nullopt;
  const QJsonValue v = object_.value(key);
  if (!v.isArray()) {
    fail(key, QStringLiteral("not an array"));
    return std::nullopt;
  }
  return v.toArray();
}

std::optional<QStringList> JsonReader::optionalStringArray(const QString& key) {
  auto a = optionalArray(key);
  if (!a) return std::nullopt;
  QStringList out;
  for (const auto& v : *a) {
    // One element that is not a string rejects the whole list, and the error names the array's
    // key, not the index.
    if (!v.isString()) {
      fail(key, QStringLiteral("not an array of strings"));
      return std::nullopt;
    }
    out << v.toString();
  }
  return out;
}

namespace json {

std::optional<qint64> toInteger(double d, qint64 min, qint64 max) {
  // Infinity equals its own truncation, so it needs the separate finite test. 2.0 passes and 2.5
  // does not.
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // Every integral double in [-2^63, 2^63) converts exactly. The bounds are
  // compared after the conversion: most of them near 2^63 have no exact double.
  if (d < -0x1p63 || d >= 0x1p63) return std::nullopt;
  // Converting a double outside the range of qint64 is undefined behaviour, so the range test
  // above has to come first.
  const qint64 n = qint64(d);
  if (n < min || n > max) return std::nullopt;
  return n;
}

std::optional<qint64> toInteger(const QJsonValue& v, qint64 min, qint64 max) {
  // Digits inside a string are not converted: "5" is refused.
  if (!v.isDouble()) return std::nullopt;
  // QJsonValue keeps integers exactly up to 2^53; toInteger() on the double is
  // exact for every value in that range.
  return toInteger(v.toDouble(), min, max);
}

std::expected<QJsonObject, JsonError> parseObject(const QByteArray& bytes) {
  QJsonParseError err{};
  const auto doc = QJsonDocument::fromJson(bytes, &err);
  // Errors about the whole document carry an empty path, so description() shows the message alone.
  if (err.error != QJsonParseError::NoError) return std::unexpected(JsonError{{}, err.errorString()});
  if (!doc.isObject()) return std::unexpected(JsonError{{}, QStringLiteral("not an object")});
  return doc.object();
}

std::expected<QJsonArray, JsonError> parseArray(const QByteArray& bytes) {
  QJsonParseError err{};
  const auto doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError) return std::unexpected(JsonError{{}, err.errorString()});
  if (!doc.isArray()) return std::unexpected(JsonError{{}, QStringLiteral("not an array")});
  return doc.array();
}

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
QByteArray compact(const QJsonArray& a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); }

std::optional<QDateTime> parseISO8601(const QString& text) {
  // Compiled once and reused. The zone is mandatory, and a fraction may have one to nine digits.
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const int y = m.captured(1).toInt(), mo = m.captured(2).toInt(), d = m.captured(3).toInt();
  const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
  const QDate date(y, mo, d);
  // The pattern only fixes the number of digits, so ranges are checked here: 2026-02-30 fails in
  // QDate, and hour 24 or second 60 is refused as well.
  if (!date.isValid() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  int ms = 0;
  // Pads and then cuts to three digits: "5" becomes "5000", then 500 ms, while "1239" becomes 123
  // ms. Extra digits are truncated, not rounded.
  if (m.hasCaptured(7)) ms = (m.captured(7) + QStringLiteral("000")).left(3).toInt();
  int offset = 0;
  // Group 9 is the sign and stays unset for "Z", which leaves the offset at 0. "-03:30" gives -(3
  // * 3600 + 30 * 60) = -12600 seconds.
  if (m.hasCaptured(9)) {
    const int oh = m.captured(10).toInt(), om = m.captured(11).toInt();
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600 + om * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  QDateTime t(date, QTime(h, mi, s, ms), QTimeZone(offset));
  if (!t.isValid()) return std::nullopt;
  return t.toUTC();
}

// Converts to UTC first because the Z is literal text in the format. Fractions are lost, so a time
// parsed with .900 does not survive a round trip.
QString formatISO8601(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

}  // namespace json

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes, bool privateFile) {
  // A relative path is resolved against the current directory. The folder is created only when
  // missing, so this function leaves the mode of an existing one alone.
  const QString folder = QFileInfo(path).absolutePath();
  if (!QFileInfo::exists(folder) && !Paths::ensurePrivateFolder(folder))
    return QStringLiteral("cannot create folder");
  return writeRegularFileAtomically(path, bytes, privateFile);
}

}  // namespace zazur
