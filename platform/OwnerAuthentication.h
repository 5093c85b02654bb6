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
// For the simulated lock screen there is also a plain "is this the current
// user's password" check, blocking or asynchronous.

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

// The PAM check itself: true only when PAM authenticates `user` with
// `password` and the account is valid. Blocks (PAM may pause after a wrong
// password); run it off the GUI thread. The service's default is "login".
bool checkPasswordWithPam(const QString& user, const QString& password, const QString& service = QStringLiteral("login"));
// The name of the user running this process.
QString currentUserName();

// "Verify this password for the current user". The blocking form suits a
// caller already on a worker thread; the asynchronous one runs the check on
// a worker and calls `done` on `context`'s thread (not at all when `context`
// is gone first).
bool verifyOwnerPassword(const QString& password);
void verifyOwnerPasswordAsync(const QString& password, QObject* context, std::function<void(bool)> done);

class PasswordDialogOwnerAuthentication final : public OwnerAuthentication {
 public:
  explicit PasswordDialogOwnerAuthentication(QString pamService = QStringLiteral("login"));
  // A modal dialog with the reason, a password field, "Cancelar" and
  // "Confirmar"; three wrong passwords end it as denied.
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
