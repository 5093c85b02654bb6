#pragma once
// A whole onboarding environment on virtual time: in-memory keychain, a
// scripted owner, the sealed faces file in a temporary home, a synthetic
// camera fed by hand and a scripted analysis that reads the head pose of
// each frame from the frame's colour.

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/vision/FaceVisionAdapters.h"

#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <QColor>
#include <QImage>
#include <QTimer>

#include <mutex>

namespace vizel::test {

class TinyEmbedder final : public FaceEmbedder {
 public:
  QString name() const override { return QStringLiteral("Teste"); }
  QString modelIdentifier() const override { return QStringLiteral("test-v1"); }
  int embeddingDimension() const override { return 3; }
  bool requiresAlignment() const override { return true; }
  std::expected<std::vector<float>, EmbeddingError> embedding(const cv::Mat&) const override {
    return std::vector<float>{1, 0, 0};
  }
};

// What the scripted camera shows in one frame.
struct ScriptedFace {
  EnrollFrameOutcome::Kind kind = EnrollFrameOutcome::Kind::ready;
  std::optional<float> yaw = 0.f, pitch = 0.f;
  std::optional<float> quality = 0.9f;
  AlignmentTier tier = AlignmentTier::fivePoint;
};

class FakePresenter final : public OnboardingPresenter {
 public:
  void presentOnboarding(std::shared_ptr<OnboardingController> c) override { presented = std::move(c); }
  void dismissOnboarding() override { ++dismissals; }
  std::optional<zazur::platform::Screen> preferredScreen() const override { return screen; }
  std::shared_ptr<OnboardingController> presented;
  int dismissals = 0;
  std::optional<zazur::platform::Screen> screen;
};

struct OnboardingRig {
  zazur::test::TempHome home;
  zazur::ManualClock clock;
  // The settings file a restart reads back.
  zazur::platform::FileUserDefaults defaults{home.file(QStringLiteral("config/UserDefaults.json"))};
  VizelSettings settings{defaults};
  std::shared_ptr<zazur::platform::InMemoryKeychain> keychain = std::make_shared<zazur::platform::InMemoryKeychain>();
  std::shared_ptr<zazur::platform::ScriptedOwnerAuthentication> owner =
      std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  SecureCredentialManager credentials{keychain, owner, facesPath(), clock};
  SecureFaceStore file{credentials, facesPath()};
  FaceEnrollmentStore store{file, clock};
  std::shared_ptr<zazur::platform::SyntheticCameraSystem> camera =
      std::make_shared<zazur::platform::SyntheticCameraSystem>();
  std::shared_ptr<zazur::platform::SimulatedAccessibilityTrust> accessibility =
      std::make_shared<zazur::platform::SimulatedAccessibilityTrust>();
  FakePresenter presenter;
  zazur::platform::SimulatedScreens screens;
  std::vector<QString> opened;
  // The account's own password check; every password opens it unless a
  // test says otherwise.
  std::function<bool(const QString&)> accountPassword = [](const QString&) { return true; };
  // False: the account's check cannot run (PAM failing) and answers so.
  bool accountCheckRuns = true;
  std::vector<QString> accountChecks;

  // Frame colour (red channel) → face; guarded because analysis runs on a
  // worker.
  std::mutex mutex;
  std::vector<ScriptedFace> script;

  // What a restarted application reads from the settings file.
  std::unique_ptr<VizelSettings> settingsAfterRestart() {
    defaults.flush();
    restartedDefaults = std::make_unique<zazur::platform::FileUserDefaults>(defaults.path());
    return std::make_unique<VizelSettings>(*restartedDefaults);
  }
  std::unique_ptr<zazur::platform::FileUserDefaults> restartedDefaults;

  QString facesPath() const { return home.file(QStringLiteral("FaceID/face-identities.enc")); }

  OnboardingEnvironment environment() {
    OnboardingEnvironment env;
    env.settings = &settings;
    env.store = &store;
    env.credentials = &credentials;
    env.presenter = &presenter;
    env.clock = &clock;
    env.cameraSystem = camera;
    env.accessibility = accessibility;
    env.screens = &screens;
    env.pipeline = FaceVisionAdapters::recognizer(
        std::make_shared<const FaceRecognitionPipeline>(std::make_shared<TinyEmbedder>(), std::nullopt));
    env.openAddress = [this](const QString& a) { opened.push_back(a); };
    // Like the account's check (PAM), the answer comes on a later turn.
    env.verifyAccountPassword = [this](const QString& p, QObject* context,
                                       std::function<void(zazur::platform::PasswordCheckResult)> done) {
      using zazur::platform::PasswordCheckResult;
      accountChecks.push_back(p);
      const PasswordCheckResult result = !accountCheckRuns  ? PasswordCheckResult::unavailable
                                         : accountPassword(p) ? PasswordCheckResult::accepted
                                                              : PasswordCheckResult::refused;
      QTimer::singleShot(5, context, [result, done = std::move(done)] { done(result); });
    };
    env.analyzer = [this](const CameraFrame& frame, float) -> EnrollFrameOutcome {
      const int index = QColor(frame.image.pixel(0, 0)).red();
      ScriptedFace face;
      {
        std::lock_guard lock(mutex);
        if (index >= int(script.size())) return {};
        face = script[index];
      }
      if (face.kind != EnrollFrameOutcome::Kind::ready) return {face.kind, std::nullopt};
      RecognizedFace r;
      r.embedding = {1, 0, 0};
      r.alignmentTier = face.tier;
      r.quality = face.quality;
      r.face.yaw = face.yaw;
      r.face.pitch = face.pitch;
      return {EnrollFrameOutcome::Kind::ready, r};
    };
    return env;
  }

  // Shows `face` to the camera after `dt` seconds and waits until the
  // controller has analysed it.
  bool show(OnboardingController& c, const ScriptedFace& face, double dt = 0.2) {
    int index;
    {
      std::lock_guard lock(mutex);
      script.push_back(face);
      index = int(script.size()) - 1;
    }
    clock.advance(dt);
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(QColor(index % 256, 0, 0));
    const auto before = c.analysedFrames();
    // The camera drops a buffer that arrives while it still scales the last
    // one: hand the picture over again until the camera has published it.
    for (int attempt = 0; attempt < 20; ++attempt) {
      const auto& current = c.camera().currentFrame().value();
      const auto lastID = current ? current->id : 0;
      if (!zazur::test::waitUntil([&] { return camera->deliver(img); })) return false;
      if (zazur::test::waitUntil(
              [&] {
                const auto& f = c.camera().currentFrame().value();
                return f && f->id != lastID;
              },
              1000))
        return zazur::test::waitUntil([&] { return c.analysedFrames() > before; });
    }
    return false;
  }

  // Unlocks the credential session (the owner approves) and loads the store.
  bool openSession() {
    approveOwner();
    bool finished = false;
    credentials.unlockSession(QStringLiteral("teste"), [&](auto) { finished = true; });
    const bool ok = zazur::test::waitUntil([&] { return finished; }) && credentials.isSessionKeyCached();
    store.reloadIfUnlocked();
    return ok;
  }

  void approveOwner(int times = 1) {
    for (int i = 0; i < times; ++i) owner->push(zazur::platform::OwnerAuthenticationOutcome::approved);
  }
};

// Head angles that sit well inside each pose's bands.
inline ScriptedFace faceFor(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center: return {.yaw = 0.f, .pitch = 0.f};
    case EnrollmentPose::left: return {.yaw = 0.35f, .pitch = 0.f};
    case EnrollmentPose::topLeft: return {.yaw = 0.35f, .pitch = -0.25f};
    case EnrollmentPose::top: return {.yaw = 0.f, .pitch = -0.25f};
    case EnrollmentPose::topRight: return {.yaw = -0.35f, .pitch = -0.25f};
    case EnrollmentPose::right: return {.yaw = -0.35f, .pitch = 0.f};
    case EnrollmentPose::bottomRight: return {.yaw = -0.35f, .pitch = 0.25f};
    case EnrollmentPose::bottom: return {.yaw = 0.f, .pitch = 0.25f};
    case EnrollmentPose::bottomLeft: return {.yaw = 0.35f, .pitch = 0.25f};
  }
  return {};
}

// Feeds the current pose's angles until the pose is captured.
inline bool capturePose(OnboardingRig& rig, OnboardingController& c, EnrollmentPose pose) {
  const int index = c.currentPoseIndex();
  for (int i = 0; i < 40 && c.currentPoseIndex() == index; ++i)
    if (!rig.show(c, faceFor(pose))) return false;
  return c.currentPoseIndex() == index + 1;
}

}  // namespace vizel::test
