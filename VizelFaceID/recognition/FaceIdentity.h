#pragma once
// An enrolled person and the embeddings of their face samples, with the JSON
// layout of the sealed faces file: dates are seconds since 2001-01-01 UTC,
// identifiers upper-case UUID text, unknown keys ignored on read.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <vector>

namespace vizel {

struct FaceSample {
  std::vector<float> embedding;
  std::optional<QString> pose;
  QDateTime capturedAt;
  std::optional<float> quality;
  bool operator==(const FaceSample&) const = default;

  // Absent when a number is not finite (such values are refused on write).
  std::optional<QJsonObject> toJson() const;
  static std::expected<FaceSample, QString> fromJson(const QJsonValue& value);
};

struct FaceIdentity {
  QUuid id;
  QString name;
  std::vector<FaceSample> samples;
  QString modelIdentifier;
  int embeddingDimension = 0;
  QDateTime createdAt;
  bool isEnabled = true;
  bool operator==(const FaceIdentity&) const = default;

  std::optional<QJsonObject> toJson() const;
  static std::expected<FaceIdentity, QString> fromJson(const QJsonValue& value);
};

namespace FaceIdentityCodec {
// Compact JSON array; an error text when a value cannot be encoded.
std::expected<QByteArray, QString> encode(const std::vector<FaceIdentity>& identities);
std::expected<std::vector<FaceIdentity>, QString> decode(const QByteArray& bytes);

double referenceSeconds(const QDateTime& t);  // seconds since 2001-01-01 UTC
QDateTime fromReferenceSeconds(double seconds);
}  // namespace FaceIdentityCodec

}  // namespace vizel
