/*
 * Publishes whether a password is stored and whether the credential session is open, and types the
 * password through the scan worker. Cheap checks run on the caller's thread first; reading and
 * typing happen in the job, and its result returns through the continuation.
 */
#include "VizelFaceID/unlock/POCController.h"

#include "core/shell/Log.h"

namespace vizel {

namespace {
const zazur::Logger& log() {
  static const zazur::Logger l("FaceUnlockTyping", "com.orvel.vizel");
  return l;
}

template <class T>
void setIfChanged(zazur::Published<T>& p, T v) {
  // An equal value never reaches set().
  if (p.value() != v) p.set(std::move(v));
}
}  // namespace

POCController::POCController(Dependencies dependencies) : deps_(std::move(dependencies)) {
  // The keychain answers on its own thread; this follows its last answer.
  passwordWatch_ = deps_.credentials.passwordStored().subscribe([this](bool stored) { setIfChanged(hasStoredPassword_, stored); });
  isSessionUnlocked_.set(deps_.credentials.isSessionKeyCached());
}

// A refusal calls `done(false)` before this method returns; otherwise `done` runs later, in the
// worker's continuation.
void POCController::injectStoredPassword(bool requireAuthoritativeLock, std::function<void(bool)> done) {
  auto finish = [&done](bool typed) {
    if (done) done(typed);
  };
  if (!deps_.trust || !deps_.trust->isProcessTrusted() || !deps_.poster) return finish(false);
  if (!deps_.credentials.isSessionKeyCached()) return finish(false);
  if (requireAuthoritativeLock && !deps_.isScreenActuallyLocked()) return finish(false);

  // Shared by the job, which writes it, and the continuation, which reads it afterwards. It stays
  // false if the password can't be read.
  auto typed = std::make_shared<bool>(false);
  // The job keeps a reference, not a share, so the credential manager has to outlive it.
  auto& credentials = deps_.credentials;
  auto trust = deps_.trust;
  auto poster = deps_.poster;
  auto locked = deps_.isScreenActuallyLocked;
  auto pause = deps_.pause;
  deps_.worker.run(
      [typed, &credentials, trust, poster, locked, pause, requireAuthoritativeLock] {
        auto password = credentials.readPassword();
        if (!password) {
          log().notice(QStringLiteral("stored password unavailable; nothing typed"));
          return;
        }
        // Asks for the lock flag afresh at each call; without `requireAuthoritativeLock` it is
        // constantly true.
        const std::function<bool()> keepGoing = [&] { return !requireAuthoritativeLock || locked(); };
        const auto result = KeystrokeInjector::typeAndReturn(password->bytes(), keepGoing, *poster, *trust, pause);
        // Runs after success and failure alike, so the plain password doesn't outlast the typing.
        password->wipe();
        *typed = result.has_value();
        if (!result) log().notice(QStringLiteral("typing stopped: %1").arg(description(result.error())));
      },
      [typed, done = std::move(done)] {
        if (done) done(*typed);
      });
}

void POCController::unlockSession(std::function<void()> done) {
  setIfChanged(sessionError_, std::optional<QString>{});
  // The callback captures `this`, so the controller must still exist when the answer comes. `done`
  // runs on success and on failure.
  deps_.credentials.unlockSession(unlockReason, [this, done = std::move(done)](std::expected<void, CredentialError> r) {
    if (r) {
      setIfChanged(isSessionUnlocked_, true);
    } else {
      setIfChanged(isSessionUnlocked_, false);
      setIfChanged(sessionError_, std::optional<QString>{r.error().description()});
    }
    if (done) done();
  });
}

void POCController::refreshCredentialStatus() {
  // The stored flag follows later through the subscription, while the session flag is read at
  // once.
  deps_.credentials.refreshPasswordStored();
  setIfChanged(isSessionUnlocked_, deps_.credentials.isSessionKeyCached());
}

}  // namespace vizel
