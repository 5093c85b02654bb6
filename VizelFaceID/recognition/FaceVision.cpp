/*
 * Opens the face library on demand and hands out its pictures, recognizer and finder, or
 * substitutes that carry the load error. vision() is the gate: recognizer(), sharedFinder() and
 * picture() go through it, and it publishes the library pointer in an atomic once the library is
 * configured. The load mutex serialises loading with changes of the minimum face width, so a width
 * set around the time of a load still reaches the library. Code running under that mutex must not
 * call setMinimumWidth(), as the mutex is not recursive.
 */
#include "VizelFaceID/recognition/FaceVision.h"

#include "core/shell/LazyLibrary.h"

#include <atomic>
#include <mutex>

namespace vizel {

namespace {

constexpr const char* libraryName = "libvizel-vision.so";

// Leaves native() at its inherited null, which tells the library to convert toImage() instead.
class ImagePicture final : public FacePicture {
 public:
  explicit ImagePicture(QImage image) : image_(std::move(image)) {}
  QSize size() const override { return image_.size(); }
  QImage toImage() const override { return image_.convertToFormat(QImage::Format_RGB888); }

 private:
  QImage image_;
};

class UnavailableEmbedder final : public FaceEmbedderInfo {
 public:
  QString name() const override { return QStringLiteral("indisponível"); }
  QString modelIdentifier() const override { return QStringLiteral("unavailable"); }
  int embeddingDimension() const override { return 0; }
  bool requiresAlignment() const override { return false; }
};

// Keeps the FaceRecognizer contract without a model: calls that can fail return the reason, those
// without an error channel return an empty result. reason_ is set by the only constructor, so it
// is dereferenced unchecked and usingFallbackEmbedder() is true.
class UnavailableRecognizer final : public FaceRecognizer {
 public:
  explicit UnavailableRecognizer(QString reason) : reason_(std::move(reason)) {}
  const FaceEmbedderInfo& embedder() const override { return embedder_; }
  const std::optional<QString>& fallbackReason() const override { return reason_; }
  bool isAvailable() const override { return false; }
  std::optional<QString> unlockRefusalReason() const override {
    return QStringLiteral("O desbloqueio pelo rosto está suspenso: o reconhecimento não pôde ser carregado (%1)")
        .arg(*reason_);
  }
  std::expected<RecognizedFace, RecognitionError> align(const DetectedFace&, const FacePicture&) const override {
    return std::unexpected(RecognitionError{EmbeddingError{*reason_}});
  }
  std::expected<void, RecognitionError> embed(RecognizedFace&) const override {
    return std::unexpected(RecognitionError{EmbeddingError{*reason_}});
  }
  std::vector<ScoredIdentity> score(const std::vector<float>&, const std::vector<FaceIdentity>&) const override {
    return {};
  }
  std::optional<ScoredIdentity> bestMatch(const std::vector<ScoredIdentity>&, float) const override {
    return std::nullopt;
  }
  std::optional<ScoredIdentity> bestMatchForUnlock(const std::vector<ScoredIdentity>&, float) const override {
    return std::nullopt;
  }

 private:
  // An optional although it is set, because fallbackReason() returns a reference to one.
  std::optional<QString> reason_;
  UnavailableEmbedder embedder_;
};

class UnavailableFinder final : public FaceFinder {
 public:
  explicit UnavailableFinder(QString reason) : reason_(std::move(reason)) {}
  std::expected<std::vector<DetectedFace>, FaceDetectorError> detectFaces(const FacePicture&) const override {
    return std::unexpected(FaceDetectorError{reason_});
  }

 private:
  QString reason_;
};

// A fraction of the picture's width: at 0.18, a 640 pixel wide picture needs a face of about 115
// pixels.
std::atomic<float>& minimumWidthStore() {
  static std::atomic<float> width{0.18f};
  return width;
}

std::mutex& loadMutex() {
  static std::mutex m;
  return m;
}
std::atomic<const FaceVision*>& loaded() {
  static std::atomic<const FaceVision*> v{nullptr};
  return v;
}

}  // namespace

std::shared_ptr<const FacePicture> FacePicture::fromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  return std::make_shared<ImagePicture>(image);
}

// A failed alignment is returned as it is. embed() fills the aligned face in place; if it fails,
// only its error is returned and the aligned face is dropped.
std::expected<RecognizedFace, RecognitionError> FaceRecognizer::recognize(const DetectedFace& face,
                                                                           const FacePicture& picture) const {
  auto result = align(face, picture);
  if (!result) return result;
  if (auto embedded = embed(*result); !embedded) return std::unexpected(embedded.error());
  return result;
}

namespace FaceVisionLibrary {

std::expected<const FaceVision*, QString> vision() {
  if (const FaceVision* v = loaded().load()) return v;
  std::lock_guard lock(loadMutex());
  // Checked again under the lock: another thread may have finished loading while this one waited.
  if (const FaceVision* v = loaded().load()) return v;
  auto entry = zazur::LazyLibrary::entry(libraryName, "vizel_face_vision");
  // Nothing is stored on failure, so the next call comes back here and tries again.
  if (!entry)
    return std::unexpected(QStringLiteral("a biblioteca %1 não pôde ser carregada: %2")
                               .arg(QLatin1String(libraryName), entry.error()));
  const FaceVision* v = reinterpret_cast<const FaceVision* (*)()>(*entry)();
  v->setMinimumProminentFaceWidth(FaceProminence::minimumWidth());
  // Published last, since the first check above takes no lock: a thread that sees the pointer
  // there must find the width already set.
  loaded().store(v);
  return v;
}

bool isLoaded() { return loaded().load() != nullptr; }

std::shared_ptr<const FaceRecognizer> unavailableRecognizer(const QString& reason) {
  return std::make_shared<UnavailableRecognizer>(reason);
}

std::shared_ptr<const FaceFinder> unavailableFinder(const QString& reason) {
  return std::make_shared<UnavailableFinder>(reason);
}

// Each call asks the library for a recognizer, which is slow, so callers should keep the one they
// get.
std::shared_ptr<const FaceRecognizer> recognizer() {
  auto v = vision();
  if (!v) return unavailableRecognizer(v.error());
  return (*v)->makeRecognizer();
}

std::expected<std::shared_ptr<const FaceFinder>, FaceDetectorError> sharedFinder() {
  auto v = vision();
  if (!v) return std::unexpected(FaceDetectorError{v.error()});
  return (*v)->sharedFinder();
}

std::shared_ptr<const FacePicture> picture(const QImage& image) {
  if (auto v = vision()) return (*v)->picture(image);
  return FacePicture::fromImage(image);
}

}  // namespace FaceVisionLibrary

namespace FaceProminence {

float minimumWidth() { return minimumWidthStore().load(std::memory_order_relaxed); }

void setMinimumWidth(float width) {
  // Without the lock, a load in progress could read the old width just before this store and
  // publish the library just after the check below, leaving it with the old value.
  std::lock_guard lock(loadMutex());
  minimumWidthStore().store(width, std::memory_order_relaxed);
  if (const FaceVision* v = loaded().load()) v->setMinimumProminentFaceWidth(width);
}

}  // namespace FaceProminence

}  // namespace vizel
