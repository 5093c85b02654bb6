/*
 * Scripts a face-unlock run end to end on one hand-driven clock, so the same script gives the same
 * order of events. The camera asks `subject` who is in view and files the answer under the frame's
 * id; the analyzer looks it up by that id and turns it into a face box, a liveness value and a
 * two-number embedding, which the judge and the matcher read. At the far end the lock screen's
 * password check records what was submitted and answers later on the same clock. A scenario sets
 * the rig's public fields, calls lock() and lets runUntil() move time.
 */
#pragma once
// A locked machine on virtual time for the face-unlock scenarios: a simulated
// session and its lock screen (whose password field face unlock types into),
// a scripted camera whose picture shows the owner, a stranger, a photo of the
// owner or nobody, a liveness judge that confirms a live face after a few
// frames and denies a photo, and the whole coordinator around them.

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/unlock/FaceUnlockCoordinator.h"

#include "core/shell/Clock.h"
#include "platform/Keychain.h"
#include "platform/LockScreenKeystrokePoster.h"
#include "platform/OwnerAuthentication.h"
#include "platform/SimulatedLockScreen.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <functional>
#include <map>
#include <memory>

namespace vizel::test {

// `photo` and `ownerElsewhere` get the same embedding as `owner`, so matching alone cannot
// separate them: a photo differs only in the liveness judge's answer, and `ownerElsewhere` only in
// its face box.
enum class Subject { nobody, owner, stranger, photo, ownerElsewhere };

// Runs work and continuation on the next turn of the virtual clock.
class ClockWorker final : public ScanWorker {
 public:
  explicit ClockWorker(zazur::Clock& clock) : clock_(clock) {}
  // Work and continuation share one clock callback, so `then` runs straight after `work` and no
  // other scheduled task can come between them. Nothing happens until a test advances the clock.
  void run(std::function<void()> work, std::function<void()> then) override {
    tasks_ += clock_.schedule(0, [work = std::move(work), then = std::move(then)] {
      work();
      then();
    });
  }

 private:
  zazur::Clock& clock_;
  zazur::SubscriptionBag tasks_;
};

// Remembers the last state requested of the window. `shows` counts calls, so showing a window that
// is already visible still adds one, and hide() leaves the count alone.
class RecordingOverlayWindow final : public OverlayWindow {
 public:
  void show() override {
    visible = true;
    ++shows;
  }
  void hide() override { visible = false; }
  bool isVisible() const override { return visible; }
  void setInteractive(bool i, bool k) override {
    interactive = i;
    key = k;
  }
  NotchGeometry currentGeometry() const override { return geometry; }
  bool visible = false, interactive = false, key = false;
  int shows = 0;
  NotchGeometry geometry{{194, 38}, true};
};

// A new frame every 50 ms while running; what it shows comes from `subject`.
class ScriptedCamera final : public ScanCamera {
 public:
  explicit ScriptedCamera(zazur::Clock& clock) : clock_(clock) {}
  // Calls `started` before returning. The error is set first, so the callback can already read it
  // through errorMessage(). A scripted failure does not stop the frames: `running` is true either
  // way.
  void start(std::function<void()> started) override {
    running = true;
    ++starts;
    startedAt = clock_.uptime();
    if (failWith) error = failWith;
    started();
  }
  void stop() override {
    running = false;
    ++stops;
  }
  // The frame id follows from the time since start(): 0.12 s gives 0.12 / 0.05 = 2.4, cut to 2,
  // plus 1, so id 3. Calls within the same 50 ms share an id, and the later one overwrites the
  // subject kept for it. Ids begin at 1 again after a restart, replacing the entries of the
  // earlier run.
  std::optional<ScanFrame> currentFrame() const override {
    if (!running) return std::nullopt;
    const auto id = std::uint64_t((clock_.uptime() - startedAt) / 0.05) + 1;
    shown[id] = subject(clock_.uptime());
    return ScanFrame{id, {}};
  }
  std::optional<QString> errorMessage() const override { return error; }

  // Receives the clock's uptime, not the time since the camera started, so a script that changes
  // the subject after a delay must allow for when the scan began.
  std::function<Subject(double uptime)> subject = [](double) { return Subject::owner; };
  // Mutable because currentFrame() is const yet has to note what each frame showed for the
  // analyzer.
  mutable std::map<std::uint64_t, Subject> shown;
  std::optional<QString> failWith, error;
  bool running = false;
  int starts = 0, stops = 0;

 private:
  zazur::Clock& clock_;
  double startedAt = 0;
};

class ScriptedAnalyzer final : public FrameAnalyzer {
 public:
  explicit ScriptedAnalyzer(const ScriptedCamera& camera) : camera_(camera) {}
  // framesAtPrepare keeps how many frames had been analyzed at the latest prepare(): 0 means
  // preparation came before any frame, -1 that it never happened.
  std::optional<QString> prepare() override {
    ++prepares;
    framesAtPrepare = frames;
    return unavailable;
  }
  std::optional<FrameAnalysis> analyze(const ScanFrame& frame, std::optional<QRectF>, bool withEmbedding,
                                       bool withLiveness) override {
    ++frames;
    // at() throws for an id the camera never handed out, so only frames from this camera's
    // currentFrame() can be analyzed.
    const Subject s = camera_.shown.at(frame.id);
    if (s == Subject::nobody) return std::nullopt;
    FrameAnalysis a;
    // The usual box is centred: 0.35 + 0.3 / 2 = 0.5 across and 0.3 + 0.4 / 2 = 0.5 down. The
    // other one starts at 0.7, right of where the first ends (0.65), so the two do not overlap.
    a.normalizedBox = s == Subject::ownerElsewhere ? QRectF(0.7, 0.1, 0.25, 0.3) : QRectF(0.35, 0.3, 0.3, 0.4);
    if (withLiveness) {
      a.livenessFrame = s;
      ++livenessReads;
    }
    // Set even when no embedding was asked for, so that a caller can pass the analysis to embed()
    // later.
    a.embeddingInput = s;
    if (withEmbedding) embed(a);
    return a;
  }
  // Uses up the input: a second call on the same analysis finds it empty, returns false and leaves
  // both the embedding and the count as they were.
  bool embed(FrameAnalysis& a) override {
    const auto* s = std::any_cast<Subject>(&a.embeddingInput);
    if (!s) return false;
    ++embeddings;
    a.embedding = *s == Subject::stranger ? std::vector<float>{0.1f, 0.9f} : std::vector<float>{0.95f, 0.1f};
    a.embeddingInput.reset();
    return true;
  }
  int frames = 0;
  int embeddings = 0;  // faces embedded, in analyze() or after it
  int livenessReads = 0;  // frames whose liveness features were read
  int prepares = 0, framesAtPrepare = -1;
  std::optional<QString> unavailable;  // what prepare() answers

 private:
  const ScriptedCamera& camera_;
};

class FirstComponentMatcher final : public FaceMatcher {
 public:
  bool matches(const std::vector<float>& e, float threshold) override { return !e.empty() && e[0] >= threshold; }
};

// Confirms after `framesToConfirm` live frames; denies a photo at once.
class CountingLivenessJudge final : public LivenessJudge {
 public:
  explicit CountingLivenessJudge(int framesToConfirm) : needed_(framesToConfirm) {}
  // With three frames needed, live faces give pending, pending, confirmed, and confirmed from then
  // on. The analysis must have been made with liveness, since the cast throws on an empty value. A
  // photo is answered before the count, so it neither adds to it nor resets it.
  LivenessVerdict observe(const FrameAnalysis& a) override {
    if (std::any_cast<Subject>(a.livenessFrame) == Subject::photo) return LivenessVerdict::denied;
    return ++seen_ >= needed_ ? LivenessVerdict::confirmed : LivenessVerdict::pending;
  }

 private:
  int needed_;
  int seen_ = 0;
};

// Member order matters. Later members hold references or pointers to earlier ones, and destruction
// runs in reverse, so the coordinator goes first and the objects it uses outlive it. Callbacks
// capture `this`, so the rig has to stay at one address.
struct UnlockRig {
  static inline const QByteArray password = "corr3ct horse";

  zazur::test::TempHome home;
  zazur::ManualClock clock;
  zazur::platform::FileUserDefaults defaults{home.file(QStringLiteral("config/UserDefaults.json"))};
  VizelSettings settings{defaults};
  std::shared_ptr<zazur::platform::SimulatedSession> session = std::make_shared<zazur::platform::SimulatedSession>();
  std::shared_ptr<zazur::platform::InMemoryKeychain> keychain = std::make_shared<zazur::platform::InMemoryKeychain>();
  std::shared_ptr<zazur::platform::ScriptedOwnerAuthentication> auth =
      std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  SecureCredentialManager credentials{keychain, auth, home.file(QStringLiteral("faces.enc")), clock};
  // Every password submitted to the lock screen's check, in order, including refused ones. An
  // entry appears when the check begins, not when it answers.
  std::vector<QString> checkedPasswords;
  static constexpr double passwordCheckSeconds = 0.25;
  // Set: every check answers this (refused, or unavailable as when PAM fails)
  // instead of comparing with `password`.
  std::optional<zazur::platform::PasswordCheckResult> passwordCheckAnswer;
  zazur::SubscriptionBag passwordChecks;
  std::unique_ptr<zazur::platform::SimulatedLockScreen> lockScreen;
  std::shared_ptr<zazur::platform::SimulatedKeyboardInput> keyboard =
      std::make_shared<zazur::platform::SimulatedKeyboardInput>();
  std::unique_ptr<LockMonitor> lockMonitor;
  std::unique_ptr<SpaceKeyMonitor> spaceKeys;
  std::shared_ptr<RecordingOverlayWindow> window = std::make_shared<RecordingOverlayWindow>();
  std::unique_ptr<NotchOverlayController> overlay;
  ClockWorker worker{clock};
  std::shared_ptr<zazur::platform::LockScreenKeystrokePoster> poster;
  std::unique_ptr<POCController> poc;
  ScriptedCamera camera{clock};
  ScriptedAnalyzer analyzer{camera};
  FirstComponentMatcher matcher;
  // Read each time a judge is made, so a change affects the next judge and not one already
  // counting.
  int livenessFramesToConfirm = 3;
  int judgesMade = 0;
  bool preferredScreen = true;
  std::function<void(const zazur::platform::KeyboardEvent&)> onKey;
  std::unique_ptr<FaceUnlockCoordinator> coordinator;

  explicit UnlockRig(bool withPassword = true) {
    zazur::platform::SimulatedLockScreen::Dependencies d;
    d.session = session;
    d.showsWindow = false;
    lockScreen = std::make_unique<zazur::platform::SimulatedLockScreen>(std::move(d));
    // Like the system's check, the answer comes later (a quarter second of
    // virtual time) and the field takes no keys meanwhile.
    lockScreen->setPasswordCheck(zazur::platform::SimulatedLockScreen::AsyncPasswordCheck(
        [this](const QString& p, std::function<void(zazur::platform::PasswordCheckResult)> done) {
          using zazur::platform::PasswordCheckResult;
          checkedPasswords.push_back(p);
          // The answer is settled now and only delivered later, so changing passwordCheckAnswer
          // during the wait affects the next check, not this one.
          const PasswordCheckResult result =
              passwordCheckAnswer.value_or(p == QString::fromUtf8(password) ? PasswordCheckResult::accepted
                                                                            : PasswordCheckResult::refused);
          passwordChecks += clock.schedule(passwordCheckSeconds, [done = std::move(done), result] { done(result); });
        }));
    lockMonitor = std::make_unique<LockMonitor>(LockMonitor::Sources{session, {}, {}});
    spaceKeys = std::make_unique<SpaceKeyMonitor>(keyboard);
    overlay = std::make_unique<NotchOverlayController>(settings, clock, window);
    poster = std::make_shared<zazur::platform::LockScreenKeystrokePoster>(lockScreen.get());
    auto trust = std::make_shared<zazur::platform::LockScreenAccessibilityTrust>(lockScreen.get());
    const auto key = SessionKey::fromBytes(QByteArray(32, '\x5a'));
    credentials.setCachedKey(*key);
    // Passing false to the constructor leaves the store without a password, for scenarios where
    // there is nothing to type.
    if (withPassword) (void)credentials.savePassword(password);
    poc = std::make_unique<POCController>(POCController::Dependencies{
        credentials, trust, poster, worker, [this] { return lockMonitor->isScreenActuallyLocked(); }, [](int) {}});
    // Built last because it takes references to the objects made above. It shares `worker` with
    // the POCController, so background work from both runs on the virtual clock. The lambdas read
    // the rig's state at each call, so a test can flip preferredScreen midway.
    coordinator = std::make_unique<FaceUnlockCoordinator>(FaceUnlockCoordinator::Dependencies{
        clock, settings, *lockMonitor, *spaceKeys, *overlay, *poc, camera, analyzer, matcher,
        [this] {
          // Each judge starts its own count at zero; judgesMade lets a test see how often a fresh
          // one was requested.
          ++judgesMade;
          return std::make_unique<CountingLivenessJudge>(livenessFramesToConfirm);
        },
        worker, [this] { return credentials.isSessionKeyCached(); },
        [this] { return credentials.passwordStored().value(); },
        [this] { return preferredScreen; }});
  }

  void lock() { session->lock(); }
  // Advances in 10 ms steps until `done` holds or `seconds` pass.
  bool runUntil(const std::function<bool()>& done, double seconds) {
    // The condition is tested before each step, so one that already holds costs no virtual time,
    // and once more after the last step. One second takes about 100 steps, and a camera frame
    // lasts about five of them.
    for (double t = 0; t < seconds; t += 0.01) {
      if (done()) return true;
      clock.advance(0.01);
    }
    return done();
  }
  // Asks both the lock screen and the monitor, so it stays false while either still reports a
  // lock.
  bool isUnlocked() const { return !lockScreen->isLocked() && !lockMonitor->isScreenActuallyLocked(); }
};

}  // namespace vizel::test
