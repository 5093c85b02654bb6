// The Face Lab window over a synthetic camera playing photos of Debian's
// opencv-doc package through the real detector and embedder: one face
// enrolled, identified again in another lighting, a stranger refused, both
// marked for calibration.

#include "SceneRegistry.h"

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/lab/FaceLabView.h"
#include "VizelFaceID/recognition/FaceDetection.h"
#include "platform/CameraCapture.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

namespace {

using namespace vizel;
using zazur::platform::OwnerAuthenticationOutcome;

// Runs a Face Lab window over an in-memory keychain, a scripted owner and a synthetic camera. The
// constructor builds credentials, face file, enrolment store and controller, each on the ones
// before, and then the view. For the identified state play() feeds in photos one at a time: show()
// delivers a frame and waits for its result before the next enrol or recognise call runs. The
// waits pump the event loop, so queued work can finish while the constructor is still running. An
// empty photo is passed over.
cv::Mat docPhoto(const char* relative) {
  return FaceImage::read(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/") + QString::fromUtf8(relative));
}

// One of the top-row faces of the Yale illumination figure, with a margin.
cv::Mat yale(int index) {
  const cv::Mat all = docPhoto("lbp_yale.jpg");
  if (all.empty()) return {};
  // The figure is cut as 4 columns by 2 rows, so index must be 0 to 3; 4 would reach past the
  // right edge.
  const int w = all.cols / 4, h = all.rows / 2;
  cv::Mat out;
  // Half a tile is added on every side, doubling both dimensions: a 100 by 120 tile becomes 200 by
  // 240 with the face in the middle.
  cv::copyMakeBorder(all(cv::Rect(index * w, 0, w, h)), out, h / 2, h / 2, w / 2, w / 2, cv::BORDER_CONSTANT,
                     cv::Scalar::all(40));
  return out;
}

// Tests the condition before the time, so one that already holds returns true without pumping
// events. After a timeout it returns false and the callers here carry on, so a stalled wait ends
// after about 8 seconds.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 8000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

class FaceLabScene : public QWidget {
 public:
  explicit FaceLabScene(zazur::snapshot::SceneContext& ctx) {
    const QString state = ctx.options.string(QStringLiteral("state"), QStringLiteral("identified"));
    const QString file = dir_.filePath(QStringLiteral("FaceID/face-identities.enc"));
    owner_ = std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
    credentials_ = std::make_unique<SecureCredentialManager>(std::make_shared<zazur::platform::InMemoryKeychain>(),
                                                             owner_, file);
    faceFile_ = std::make_unique<SecureFaceStore>(*credentials_, file);
    // Every state but locked starts with a session key in the cache, set before the enrolment
    // store is built on the file.
    if (state != QLatin1String("locked")) credentials_->setCachedKey(SessionKey::fromBytes(QByteArray(32, 's')));
    store_ = std::make_unique<FaceEnrollmentStore>(*faceFile_);
    camera_ = std::make_shared<zazur::platform::SyntheticCameraSystem>();

    FaceLabController::Dependencies deps;
    deps.camera = std::make_unique<CameraManager>(camera_, [c = camera_] { return c->defaultDevice(); });
    deps.store = store_.get();
    deps.credentials = credentials_.get();
    deps.ownerAuthentication = owner_;
    lab_ = std::make_unique<FaceLabController>(std::move(deps));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new FaceLabView(*lab_, this);
    layout->addWidget(view_);
    resize(500, int(ctx.options.number(QStringLiteral("height"), 2300)));
    if (state == QLatin1String("identified")) play();
    view_->refresh();
  }

 // The view is built on lab_, and QWidget deletes its children only after the members are gone, so
 // the view has to go first.
 ~FaceLabScene() override { delete view_; }

 private:
  void show(const cv::Mat& photo) {
    if (photo.empty()) return;
    // Remembers the frame already there, or 0 for none, so the second wait below cannot accept the
    // previous photo's result.
    const auto before = lab_->camera().currentFrame().value() ? lab_->camera().currentFrame().value()->id : 0;
    const QImage image = FaceImage::toQImage(photo);
    waitFor([&] { return camera_->deliver(image); });
    waitFor([&] {
      const auto& f = lab_->camera().currentFrame().value();
      return f && f->id != before && !lab_->isProcessingFrame() && lab_->currentResult();
    });
  }

  void play() {
    bool started = false;
    lab_->startCamera([&] { started = true; });
    waitFor([&] { return started; });
    show(yale(0));
    lab_->setEnrollName(QStringLiteral("Ana"));
    // The approval is queued before the capture, so the answer is there when the owner is asked.
    owner_->push(OwnerAuthenticationOutcome::approved);
    lab_->captureSample();
    waitFor([&] { return !store_->identities()->empty(); });
    show(yale(2));
    lab_->recognize();
    lab_->recordCalibrationSample(true);
    show(yale(3));
    lab_->recognize();
    lab_->recordCalibrationSample(true);
    show(docPhoto("227943776_1.jpg"));
    lab_->recognize();
    lab_->recordCalibrationSample(false);
    // Ends on another photo from the enrolled face's figure, so the window is left on that result,
    // not on the stranger's.
    show(yale(1));
    lab_->recognize();
  }

  // Members are destroyed from the bottom up: the controller before the stores and credentials it
  // points to, and the temporary directory last.
  QTemporaryDir dir_;
  std::shared_ptr<zazur::platform::ScriptedOwnerAuthentication> owner_;
  std::unique_ptr<SecureCredentialManager> credentials_;
  std::unique_ptr<SecureFaceStore> faceFile_;
  std::unique_ptr<FaceEnrollmentStore> store_;
  std::shared_ptr<zazur::platform::SyntheticCameraSystem> camera_;
  std::unique_ptr<FaceLabController> lab_;
  FaceLabView* view_ = nullptr;
};

const zazur::snapshot::SceneRegistration faceLab{
    "facelab.window", "The Face Lab with photos identified through the real pipeline",
    {"state=identified|empty|locked", "height=pixels (default 2300)"},
    [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<FaceLabScene>(ctx);
    }};

}  // namespace
