#pragma once
// What the face code hands to the rest of the module: the faces found in a
// picture, how a face was aligned, who it scored against, and the errors of
// detection and embedding. Plain C++ and Qt types only: the application
// holds these without loading the face code's own library (see FaceVision.h).

#include "VizelFaceID/recognition/FaceIdentity.h"
#include "VizelFaceID/recognition/LandmarkGeometry.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace vizel {

struct DetectedFace {
  QRectF boundingBox;            // pixels, origin top-left
  QRectF normalizedBoundingBox;  // fractions of the image, origin bottom-left
  std::optional<float> quality;  // 0…1, higher is better
  // Radians. Yaw is positive when the head turns to the person's own left
  // (the nose moves right in an unmirrored picture); pitch is negative when
  // the head tilts up; roll is positive when the head leans clockwise in the
  // picture.
  std::optional<float> yaw, roll, pitch;
  std::optional<FaceLandmarks> landmarks;
  QSizeF imageSize;
  bool operator==(const DetectedFace&) const = default;
};

enum class AlignmentTier { fivePoint, twoPoint, paddedCrop };
QString rawValue(AlignmentTier tier);
std::optional<AlignmentTier> alignmentTierFromRaw(const QString& raw);

struct FaceDetectorError {
  QString message;
  QString description() const { return message; }
  bool operator==(const FaceDetectorError&) const = default;
};

struct ArcFaceEmbedderError {
  struct ModelNotFound {
    bool operator==(const ModelNotFound&) const = default;
  };
  struct ModelLoadFailed {
    QString reason;
    bool operator==(const ModelLoadFailed&) const = default;
  };
  struct PixelBufferCreationFailed {
    bool operator==(const PixelBufferCreationFailed&) const = default;
  };
  struct UnexpectedInputSize {
    std::pair<int, int> got;
    int expected = 112;
    bool operator==(const UnexpectedInputSize&) const = default;
  };
  struct UnexpectedOutput {
    QString detail;
    bool operator==(const UnexpectedOutput&) const = default;
  };
  std::variant<ModelNotFound, ModelLoadFailed, PixelBufferCreationFailed, UnexpectedInputSize, UnexpectedOutput> kind;
  QString description() const;
  bool operator==(const ArcFaceEmbedderError&) const = default;
};

enum class FaceEmbedderError { noObservation, unsupportedElementType };
QString description(FaceEmbedderError error);

// Either embedder's failure, or the network's own error text.
struct EmbeddingError {
  std::variant<ArcFaceEmbedderError, FaceEmbedderError, QString> error;
  QString description() const;
  bool operator==(const EmbeddingError&) const = default;
};

// What identifies an embedder: the name shown, the identifier every stored
// identity records, the length of its vectors.
class FaceEmbedderInfo {
 public:
  virtual ~FaceEmbedderInfo() = default;
  virtual QString name() const = 0;
  virtual QString modelIdentifier() const = 0;
  virtual int embeddingDimension() const = 0;
  virtual bool requiresAlignment() const = 0;
};

// The identifier of the embedding model the application recognises with
// (the one faces are enrolled with once the model is loaded): known without
// loading it.
inline QString embeddingModelIdentifier() { return QStringLiteral("arcface-fr_feature-v1"); }

struct ScoredIdentity {
  FaceIdentity identity;
  float centroidSimilarity = 0;
  float maxSampleSimilarity = 0;
  bool operator==(const ScoredIdentity&) const = default;
};

enum class FaceRecognitionPipelineError { noFaceDetected, alignmentFailed };

struct RecognitionError {
  std::variant<FaceRecognitionPipelineError, EmbeddingError> error;
  QString description() const;
  bool operator==(const RecognitionError&) const = default;
};

QString description(FaceRecognitionPipelineError error);

}  // namespace vizel
