#pragma once
// The one JSON codec helper. Decoders read fields through JsonReader, which
// records the first failure with the field's path, so fromJson() functions
// stay flat:
//
//   JsonReader r(object);
//   Track t{r.string("title"), r.string("artist"), r.optionalString("album").value_or(""),
//           r.number("duration")};
//   if (!r.ok()) return std::unexpected(r.error());
//
// Numbers that must stay integers are checked for being finite, integral and
// inside the target range before conversion.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <optional>

namespace zazur {

struct JsonError {
  QString path;     // e.g. "items[2].version"
  QString message;  // what was wrong
  QString description() const { return path.isEmpty() ? message : path + QStringLiteral(": ") + message; }
  bool operator==(const JsonError&) const = default;
};

class JsonReader {
 public:
  explicit JsonReader(const QJsonObject& object, QString path = {});

  bool ok() const { return !error_; }
  const JsonError& error() const { return *error_; }
  void fail(const QString& key, const QString& message);

  bool has(const QString& key) const { return object_.contains(key) && !object_.value(key).isNull(); }
  const QJsonObject& object() const { return object_; }

  // Required fields: a missing or mistyped field records an error and returns a
  // neutral value.
  QString string(const QString& key);
  double number(const QString& key);
  bool boolean(const QString& key);
  qint64 integer(const QString& key, qint64 min = INT64_MIN / 2, qint64 max = INT64_MAX / 2);
  QJsonObject objectField(const QString& key);
  QJsonArray array(const QString& key);
  QStringList stringArray(const QString& key);

  // Optional fields: absent or null gives nullopt; a present field of the
  // wrong type is still an error.
  std::optional<QString> optionalString(const QString& key);
  std::optional<double> optionalNumber(const QString& key);
  std::optional<bool> optionalBoolean(const QString& key);
  std::optional<qint64> optionalInteger(const QString& key, qint64 min = INT64_MIN / 2, qint64 max = INT64_MAX / 2);
  std::optional<QJsonObject> optionalObject(const QString& key);
  std::optional<QJsonArray> optionalArray(const QString& key);
  std::optional<QStringList> optionalStringArray(const QString& key);

  QString childPath(const QString& key) const;

 private:
  QJsonObject object_;
  QString path_;
  std::optional<JsonError> error_;
};

namespace json {

// Finite, integral and inside [min, max]; else nullopt.
std::optional<qint64> toInteger(const QJsonValue& v, qint64 min = INT64_MIN / 2, qint64 max = INT64_MAX / 2);
std::optional<qint64> toInteger(double d, qint64 min = INT64_MIN / 2, qint64 max = INT64_MAX / 2);

// Parses a JSON document that must be an object / array.
std::expected<QJsonObject, JsonError> parseObject(const QByteArray& bytes);
std::expected<QJsonArray, JsonError> parseArray(const QByteArray& bytes);

QByteArray compact(const QJsonObject& o);
QByteArray compact(const QJsonArray& a);

// Strict ISO 8601 / RFC 3339 date-time that must carry a zone ("Z" or ±hh:mm),
// optional fractional seconds. Qt's own parser accepts far too much.
std::optional<QDateTime> parseISO8601(const QString& text);
// "2026-01-01T00:00:00Z" (whole seconds, UTC).
QString formatISO8601(const QDateTime& t);

}  // namespace json

// Writes `bytes` to `path` atomically, creating the parent folder with 0700
// when it is missing; a link at `path` is replaced, never followed (see
// writeRegularFileAtomically). Returns an error text on failure.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes, bool privateFile = true);

}  // namespace zazur
