#pragma once
// Owner authentication: asks the person at the computer to prove they are
// its owner before a secret is taken into memory. One asynchronous
// interface with two implementations:
//   - PasswordDialogOwnerAuthentication: a password dialog whose answer is
//     checked through PAM (service "login" unless another is given) on a
//     worker thread, never on the GUI thread;
//   - ScriptedOwnerAuthentication: answers from a script (tests).
// Both fail closed: anything but a checked, correct password is a refusal.
//
// For the simulated lock screen and the onboarding there is also a plain
// "is this the current user's password" check, blocking or asynchronous. It
// tells a refused password from a check that could not run (PAM failing to
// start or to load the service's modules): only `accepted` lets anyone in.

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace zazur::platform {

enum class OwnerAuthenticationOutcome { approved, denied, cancelled, unavailable };

class OwnerAuthentication {
 public:
  using Completion = std::function<void(OwnerAuthenticationOutcome)>;
  virtual ~OwnerAuthentication() = default;
  // Shows `reason` to the owner and calls `done` exactly once, on the GUI
  // thread, in a later turn of its event loop.
  virtual void authenticate(const QString& reason, Completion done) = 0;
};

// What a password check found. Anything but `accepted` keeps the door shut.
enum class PasswordCheckResult {
  accepted,  // PAM authenticated the user and the account is valid
  refused,   // a wrong password, an unknown user, an expired account…
  // The check itself failed (PAM could not start, read its configuration or
  // load a module, the worker could not run): nothing is known about the
  // password, and saying it was wrong would mislead.
  unavailable,
};

// How PAM's answer `pamCode` (from pam_start, pam_authenticate or
// pam_acct_mgmt) reads as a result.
PasswordCheckResult passwordCheckResultForPam(int pamCode);

// The PAM check itself: `accepted` only when PAM authenticates `user` with
// `password` and the account is valid. A check that cannot run is logged with
// PAM's error. Blocks (PAM may pause after a wrong password); run it off the
// GUI thread. The service's default is "login".
PasswordCheckResult checkPasswordWithPam(const QString& user, const QString& password,
                                         const QString& service = QStringLiteral("login"));
// The name of the user running this process.
QString currentUserName();

// "Verify this password for the current user". The blocking form suits a
// caller already on a worker thread; the asynchronous one runs the check on
// a worker and calls `done` on `context`'s thread (not at all when `context`
// is gone first).
// A worker thread that cannot be started answers `unavailable`.
PasswordCheckResult verifyOwnerPassword(const QString& password);
void verifyOwnerPasswordAsync(const QString& password, QObject* context,
                              std::function<void(PasswordCheckResult)> done);

class PasswordDialogOwnerAuthentication final : public OwnerAuthentication {
 public:
  explicit PasswordDialogOwnerAuthentication(QString pamService = QStringLiteral("login"));
  // A modal dialog with the reason, a password field, "Cancelar" and
  // "Confirmar"; three wrong passwords end it as denied. A check that could
  // not run says so and lets the owner try again (it is no wrong password).
  void authenticate(const QString& reason, Completion done) override;

 private:
  QString service_;
};

// Tests: each call takes the next scripted outcome (denied when the script is
// empty: a fake never approves on its own) and records the reason.
class ScriptedOwnerAuthentication final : public OwnerAuthentication {
 public:
  void push(OwnerAuthenticationOutcome outcome);
  // Holds completions until release() instead of answering at once.
  void setHolding(bool holding);
  void release();
  void authenticate(const QString& reason, Completion done) override;

  std::vector<QString> reasons() const;
  int callCount() const;

 private:
  mutable std::mutex mutex_;
  std::deque<OwnerAuthenticationOutcome> script_;
  std::vector<QString> reasons_;
  std::vector<std::pair<Completion, OwnerAuthenticationOutcome>> held_;
  bool holding_ = false;
};

}  // namespace zazur::platform
