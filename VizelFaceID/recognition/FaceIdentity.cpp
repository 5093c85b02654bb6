/*
 * Converts enrolled people and their face samples to and from a JSON array. encode() and decode()
 * walk the list and hand each entry to FaceIdentity, which hands its samples to FaceSample, so the
 * layout of each level sits in one toJson/fromJson pair. Both directions are all or nothing: the
 * first value that cannot be written or read ends the whole call, and no partial list is returned.
 * Read errors carry Portuguese text naming the offending field and pass upwards unchanged. Dates
 * go through the referenceSeconds() and fromReferenceSeconds() pair.
 */
#include "VizelFaceID/recognition/FaceIdentity.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vizel {

namespace {

constexpr qint64 referenceEpoch = 978307200;  // 2001-01-01T00:00:00Z

QString decodeError(const QString& what) {
  return QStringLiteral("Os rostos cadastrados estão num formato inesperado (%1).").arg(what);
}

}  // namespace

namespace FaceIdentityCodec {

// Milliseconds survive as the fraction: 978307201500 ms since 1970 becomes 978307201.5 - 978307200
// = 1.5. Dates before 2001 come out negative.
double referenceSeconds(const QDateTime& t) { return double(t.toMSecsSinceEpoch()) / 1000.0 - double(referenceEpoch); }

// Inverse of referenceSeconds(). Rounding to the nearest millisecond, rather than truncating,
// keeps a tiny floating-point error from moving a date back by one millisecond on a round trip.
// The result is in UTC.
QDateTime fromReferenceSeconds(double seconds) {
  return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + double(referenceEpoch)) * 1000.0)), Qt::UTC);
}

std::expected<QByteArray, QString> encode(const std::vector<FaceIdentity>& identities) {
  QJsonArray array;
  for (const auto& identity : identities) {
    auto object = identity.toJson();
    // A non-finite embedding component or quality is the one thing that makes toJson() give
    // nothing, so this fixed text fits every failure. An empty list is no failure and encodes as
    // an empty array.
    if (!object) return std::unexpected(QStringLiteral("Um rosto cadastrado tem um valor que não é um número finito."));
    array.append(*object);
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::expected<std::vector<FaceIdentity>, QString> decode(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  // Valid JSON whose root is an object is refused with the same message as text that does not
  // parse; empty input fails here too.
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::unexpected(decodeError(QStringLiteral("não é uma lista JSON")));
  std::vector<FaceIdentity> out;
  for (const QJsonValue& v : doc.array()) {
    auto identity = FaceIdentity::fromJson(v);
    // One unreadable identity rejects the whole list, so a caller cannot mistake a partial list
    // for the full one and write it back.
    if (!identity) return std::unexpected(identity.error());
    out.push_back(std::move(*identity));
  }
  return out;
}

}  // namespace FaceIdentityCodec

std::optional<QJsonObject> FaceSample::toJson() const {
  QJsonArray values;
  for (float x : embedding) {
    // JSON has no NaN or infinity, and Qt would write null in their place. fromJson() refuses null
    // inside an embedding, so the sample is refused now, before unreadable data is produced.
    if (!std::isfinite(x)) return std::nullopt;
    values.append(double(x));
  }
  QJsonObject o{{QStringLiteral("embedding"), values},
                {QStringLiteral("capturedAt"), FaceIdentityCodec::referenceSeconds(capturedAt)}};
  // An empty pose or quality leaves its key out altogether; fromJson() reads a missing key back as
  // empty.
  if (pose) o.insert(QStringLiteral("pose"), *pose);
  if (quality) {
    if (!std::isfinite(*quality)) return std::nullopt;
    o.insert(QStringLiteral("quality"), double(*quality));
  }
  return o;
}

namespace {

// A JSON number as a float: none when it lies outside the float range (the
// cast would be undefined, and the value could never be written again).
std::optional<float> asFloat(const QJsonValue& value) {
  const double d = value.toDouble();
  if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return std::nullopt;
  return float(d);
}

}  // namespace

std::expected<FaceSample, QString> FaceSample::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::unexpected(decodeError(QStringLiteral("amostra")));
  const QJsonObject o = value.toObject();
  FaceSample s;
  // A missing key yields an undefined value, which fails the type test below, so absent and
  // wrongly typed required fields are reported alike.
  const QJsonValue e = o.value(QStringLiteral("embedding"));
  if (!e.isArray()) return std::unexpected(decodeError(QStringLiteral("embedding")));
  for (const QJsonValue& x : e.toArray()) {
    const auto f = x.isDouble() ? asFloat(x) : std::nullopt;
    if (!f) return std::unexpected(decodeError(QStringLiteral("embedding")));
    s.embedding.push_back(*f);
  }
  const QJsonValue pose = o.value(QStringLiteral("pose"));
  // Optional field with three outcomes: text is kept, a missing key or null leaves it empty, and
  // any other type is an error.
  if (pose.isString())
    s.pose = pose.toString();
  else if (!pose.isUndefined() && !pose.isNull())
    return std::unexpected(decodeError(QStringLiteral("pose")));
  const QJsonValue at = o.value(QStringLiteral("capturedAt"));
  if (!at.isDouble()) return std::unexpected(decodeError(QStringLiteral("capturedAt")));
  s.capturedAt = FaceIdentityCodec::fromReferenceSeconds(at.toDouble());
  const QJsonValue q = o.value(QStringLiteral("quality"));
  if (q.isDouble()) {
    // asFloat() gives none for a number too large for a float. The check below turns that into an
    // error, so it is not confused with a quality that was never recorded.
    s.quality = asFloat(q);
    if (!s.quality) return std::unexpected(decodeError(QStringLiteral("quality")));
  } else if (!q.isUndefined() && !q.isNull())
    return std::unexpected(decodeError(QStringLiteral("quality")));
  return s;
}

std::optional<QJsonObject> FaceIdentity::toJson() const {
  QJsonArray list;
  for (const auto& s : samples) {
    auto o = s.toJson();
    // A single sample that cannot be written fails the whole identity; dropping it silently would
    // lose enrolled data.
    if (!o) return std::nullopt;
    list.append(*o);
  }
  return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("samples"), list},
                     {QStringLiteral("modelIdentifier"), modelIdentifier},
                     {QStringLiteral("embeddingDimension"), embeddingDimension},
                     {QStringLiteral("createdAt"), FaceIdentityCodec::referenceSeconds(createdAt)},
                     {QStringLiteral("isEnabled"), isEnabled}};
}

std::expected<FaceIdentity, QString> FaceIdentity::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::unexpected(decodeError(QStringLiteral("identidade")));
  const QJsonObject o = value.toObject();
  FaceIdentity f;
  const QJsonValue id = o.value(QStringLiteral("id"));
  // Anything but text becomes a null UUID, and text that is not a UUID parses to one as well, so
  // the single test below covers a missing, wrongly typed or malformed id.
  f.id = id.isString() ? QUuid::fromString(id.toString()) : QUuid();
  if (f.id.isNull()) return std::unexpected(decodeError(QStringLiteral("id")));
  const QJsonValue name = o.value(QStringLiteral("name"));
  if (!name.isString()) return std::unexpected(decodeError(QStringLiteral("name")));
  f.name = name.toString();
  const QJsonValue samples = o.value(QStringLiteral("samples"));
  if (!samples.isArray()) return std::unexpected(decodeError(QStringLiteral("samples")));
  // An empty array is accepted and gives an identity without samples, which score() in the
  // pipeline later passes over.
  for (const QJsonValue& s : samples.toArray()) {
    auto sample = FaceSample::fromJson(s);
    if (!sample) return std::unexpected(sample.error());
    f.samples.push_back(std::move(*sample));
  }
  const QJsonValue model = o.value(QStringLiteral("modelIdentifier"));
  if (!model.isString()) return std::unexpected(decodeError(QStringLiteral("modelIdentifier")));
  f.modelIdentifier = model.toString();
  const QJsonValue dim = o.value(QStringLiteral("embeddingDimension"));
  const double d = dim.toDouble(std::nan(""));
  // Only whole numbers from 0 to 1000000 pass, which makes the cast to int exact. 512 is accepted,
  // 512.5 differs from its floor, and -1 is below the range.
  if (!dim.isDouble() || !std::isfinite(d) || d != std::floor(d) || d < 0 || d > 1e6)
    return std::unexpected(decodeError(QStringLiteral("embeddingDimension")));
  f.embeddingDimension = int(d);
  const QJsonValue created = o.value(QStringLiteral("createdAt"));
  if (!created.isDouble()) return std::unexpected(decodeError(QStringLiteral("createdAt")));
  f.createdAt = FaceIdentityCodec::fromReferenceSeconds(created.toDouble());
  const QJsonValue enabled = o.value(QStringLiteral("isEnabled"));
  // A missing key or null keeps the member's default, so such an identity reads as enabled.
  if (enabled.isBool())
    f.isEnabled = enabled.toBool();
  else if (!enabled.isUndefined() && !enabled.isNull())
    return std::unexpected(decodeError(QStringLiteral("isEnabled")));
  return f;
}

}  // namespace vizel
