/*
 * Puts a FaceLabController under a test's control: frames go in through the synthetic camera, the
 * scripted detector reads the colour of one pixel, and the embedder hands back the vector set
 * beforehand. A test unlocks the credentials, enrolls identities, makes the lab, starts the camera
 * and then shows frames one at a time. The lab has to be made before the camera is started or a
 * frame is shown, because both steps go through it. The detector's gate, its call counter and the
 * embedder's vector are guarded for use from more than one thread.
 */
#pragma once
// A Face Lab over a synthetic camera, a scripted detector and a settable
// embedder, with a real sealed face store in a temporary home.

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/lab/FaceLabController.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/vision/FaceVisionAdapters.h"

#include "platform/CameraCapture.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "support/TempHome.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vizel::test {

// Returns whatever vector the test set last.
class SettableEmbedder final : public FaceEmbedder {
 public:
  explicit SettableEmbedder(QString id = QStringLiteral("lab-test-v1")) : id_(std::move(id)) {}
  QString name() const override { return QStringLiteral("Teste ") + id_; }
  QString modelIdentifier() const override { return id_; }
  int embeddingDimension() const override { return 3; }
  bool requiresAlignment() const override { return false; }
  std::expected<std::vector<float>, EmbeddingError> embedding(const cv::Mat&) const override {
    // Copies the vector out under the lock, so a set() on another thread cannot change it halfway
    // through.
    std::lock_guard lock(mutex_);
    return vector_;
  }
  void set(std::vector<float> v) {
    std::lock_guard lock(mutex_);
    vector_ = std::move(v);
  }

 private:
  QString id_;
  mutable std::mutex mutex_;
  // A unit vector along the first axis, so its cosine similarity with another unit vector is
  // simply that vector's first component.
  std::vector<float> vector_{1, 0, 0};
};

// What the scripted detector finds, chosen by the frame's colour: red = one
// face, blue = no face, green = a detector error.
inline QImage frameOf(Qt::GlobalColor color) {
  QImage img(320, 240, QImage::Format_RGB32);
  img.fill(color);
  return img;
}

// Member order matters: each member is built from those above it, and lab comes last so that it is
// destroyed first, while the store, credentials and gate it points to still exist.
struct LabFixture {
  zazur::test::TempHome home;
  std::shared_ptr<zazur::platform::ScriptedOwnerAuthentication> owner =
      std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  SecureCredentialManager credentials{std::make_shared<zazur::platform::InMemoryKeychain>(), owner,
                                      home.file(QStringLiteral("FaceID/face-identities.enc"))};
  SecureFaceStore file{credentials, home.file(QStringLiteral("FaceID/face-identities.enc"))};
  FaceEnrollmentStore store{file};
  std::shared_ptr<zazur::platform::SyntheticCameraSystem> camera =
      std::make_shared<zazur::platform::SyntheticCameraSystem>();
  std::shared_ptr<SettableEmbedder> embedder = std::make_shared<SettableEmbedder>();
  std::atomic<int> detectCalls{0};
  // Shown as 87% in the view; nullopt stands for a face without a quality score.
  std::optional<float> faceQuality = 0.873f;

  // Holding the detector keeps a frame in flight.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool gateOpen = true;

  int recaptures = 0, additions = 0, onboardings = 0;
  std::unique_ptr<FaceLabController> lab;

  // Puts a 32-byte key straight into the credentials, so no owner authentication is asked for,
  // then runs pending events so that queued reactions happen before the test goes on.
  void unlock() {
    credentials.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'k')));
    QCoreApplication::processEvents();
  }

  void hold() {
    std::lock_guard lock(gateMutex);
    gateOpen = false;
  }
  void release() {
    {
      std::lock_guard lock(gateMutex);
      gateOpen = true;
    }
    // Notifies after the inner scope has dropped the mutex, so a woken detector can take it at
    // once.
    gateChanged.notify_all();
  }

  FaceLabController::Detect detector() {
    return [this](const FacePicture& picture) -> std::expected<std::vector<DetectedFace>, FaceDetectorError> {
      const cv::Mat image = FaceVisionAdapters::matrix(picture);
      // Counted before the gate, so a test can see that a frame has reached the detector while it
      // is still held there.
      ++detectCalls;
      {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [this] { return gateOpen; });
      }
      // One pixel is enough because frameOf fills the whole image. Green is tested first, so a
      // colour with both green and blue above 200 counts as an error, not as an empty result.
      const cv::Vec3b px = image.at<cv::Vec3b>(0, 0);  // B, G, R
      if (px[1] > 200) return std::unexpected(FaceDetectorError{QStringLiteral("modelo de detecção falhou")});
      if (px[0] > 200) return std::vector<DetectedFace>{};
      DetectedFace face;
      face.imageSize = QSizeF(image.cols, image.rows);
      face.boundingBox = QRectF(image.cols * 0.3, image.rows * 0.2, image.cols * 0.4, image.rows * 0.5);
      // The y values differ: the pixel box starts at 0.2 of the height, while 0.3 equals 1 − 0.2 −
      // 0.5, the gap left below the box.
      face.normalizedBoundingBox = QRectF(0.3, 0.3, 0.4, 0.5);
      face.quality = faceQuality;
      face.yaw = 0.1234f;
      return std::vector<DetectedFace>{face};
    };
  }

  FaceLabController& make(std::shared_ptr<FaceRecognitionPipeline> pipeline = nullptr, bool scripted = true) {
    return makeWith(FaceVisionAdapters::recognizer(
                        pipeline ? std::move(pipeline) : std::make_shared<FaceRecognitionPipeline>(embedder, std::nullopt)),
                    scripted);
  }

  // Replaces any earlier lab, so references returned before are no longer valid.
  FaceLabController& makeWith(std::shared_ptr<const FaceRecognizer> recognizer, bool scripted = true) {
    FaceLabController::Dependencies deps;
    deps.camera = std::make_unique<CameraManager>(camera, [c = camera] { return c->defaultDevice(); });
    deps.store = &store;
    deps.pipeline = std::move(recognizer);
    // With scripted false the detector is left unset and detectCalls stays still, so show() cannot
    // succeed on such a lab.
    if (scripted) deps.detect = detector();
    deps.credentials = &credentials;
    deps.ownerAuthentication = owner;
    deps.startFullOnboarding = [this] { ++onboardings; };
    deps.startAddIdentity = [this] { ++additions; };
    deps.startRecapture = [this](const FaceIdentity&) { ++recaptures; };
    lab = std::make_unique<FaceLabController>(std::move(deps));
    return *lab;
  }

  void startCamera() {
    bool done = false;
    lab->startCamera([&] { done = true; });
    zazur::test::waitUntil([&] { return done; });
  }

  // Publishes one frame and waits until the lab has dealt with it.
  bool show(const QImage& frame) {
    // Both values are read before delivery; read afterwards, a quick detection could already be
    // included and the waits below would never see a change.
    const auto calls = detectCalls.load();
    const auto before = lab->camera().currentFrame().value() ? lab->camera().currentFrame().value()->id : 0;
    if (!zazur::test::waitUntil([&] { return camera->deliver(frame); })) return false;
    if (!zazur::test::waitUntil([&] {
          const auto& f = lab->camera().currentFrame().value();
          return f && f->id != before;
        }))
      return false;
    // A new current frame alone is not enough: the detector must also have been called and the lab
    // must have finished processing, or the test would read old results.
    return zazur::test::waitUntil([&] { return detectCalls.load() > calls && !lab->isProcessingFrame(); });
  }

  // Enrolls one identity made with `embedder` (the lab's by default).
  void enroll(const QString& name, std::vector<std::vector<float>> embeddings, const FaceEmbedder* with = nullptr,
              std::vector<std::optional<float>> qualities = {}, std::optional<QString> pose = std::nullopt) {
    std::vector<FaceSample> samples;
    for (std::size_t i = 0; i < embeddings.size(); ++i)
      samples.push_back(FaceSample{embeddings[i], pose, QDateTime::currentDateTimeUtc(),
                                   i < qualities.size() ? qualities[i] : std::nullopt});
    // The assertion returns from this helper only, and the calling test runs on after a failure.
    ASSERT_TRUE(store.commitEnrollment(std::nullopt, name, samples, with ? *with : *embedder));
  }

  // Drops everything up to the first "] " and keeps the rest, so "[x] Câmera desligada." gives
  // "Câmera desligada.".
  QString lastLog() const { return lab->logLines().empty() ? QString() : lab->logLines().back().section(QStringLiteral("] "), 1); }
};

}  // namespace vizel::test
