/*
 * Asks the user for the account password and checks it with PAM. The dialog passes each entry to a
 * detached worker thread, which runs the PAM conversation; the result is queued back to the
 * dialog's thread, where it ends the dialog or allows another try. PAM codes are reduced to
 * accepted, refused or unavailable, and only refusals use up attempts. A scripted implementation
 * gives prepared outcomes in order and can hold them back until released.
 */
#include "platform/OwnerAuthentication.h"

#include "core/shell/Log.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <openssl/crypto.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace zazur::platform {

namespace {

const Logger& logger() {
  static const Logger log("OwnerAuthentication");
  return log;
}

// Borrows the bytes owned by checkPasswordWithPam, so it must not be used once that function has
// returned.
struct Conversation {
  const char* password;
};

// Answers every "echo off" prompt with the password; anything else (a
// request for a new password, a second factor) fails the conversation.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  // Zeroed, so an entry without an answer has a null resp, which the cleanup below relies on. PAM
  // releases the array and its strings with free, so both must come from the malloc family.
  auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  const auto* conv = static_cast<const Conversation*>(data);
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        // PAM takes ownership of the reply, so each prompt needs its own copy.
        replies[i].resp = strdup(conv->password);
        if (!replies[i].resp) goto fail;
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        // Messages that are only shown need no answer; their zeroed entry is the reply.
        break;
      default:
        goto fail;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
// The copies made so far are overwritten before being freed. On this path PAM is given no array,
// so nothing else would release them.
fail:
  for (int i = 0; i < count; ++i)
    if (replies[i].resp) {
      OPENSSL_cleanse(replies[i].resp, std::strlen(replies[i].resp));
      std::free(replies[i].resp);
    }
  std::free(replies);
  return PAM_CONV_ERR;
}

// Runs `fn` on a worker thread and `done(result)` on `context`'s thread. A
// check that fails to run, or a worker that cannot be started, answers
// `unavailable` (still later, on `context`'s thread).
void runOffThread(QObject* context, std::function<PasswordCheckResult()> fn,
                  std::function<void(PasswordCheckResult)> done) {
  // If the context is gone when the result arrives, the result is dropped and `done` is not
  // called.
  QPointer<QObject> guard(context);
  auto deliver = [guard](std::function<void(PasswordCheckResult)> done, PasswordCheckResult result) {
    QObject* target = guard.data();
    if (!target) return;
    QMetaObject::invokeMethod(
        target, [guard, done = std::move(done), result] {
          if (guard) done(result);
        },
        Qt::QueuedConnection);
  };
  // Shared rather than moved into the thread's lambda, because the catch below still needs the
  // callback when the thread constructor throws and that lambda is lost.
  auto shared = std::make_shared<std::function<void(PasswordCheckResult)>>(std::move(done));
  try {
    std::thread([deliver, fn = std::move(fn), shared]() mutable {
      // Stays at this value when `fn` throws a std::exception, so a failed check is not mistaken
      // for a wrong password.
      PasswordCheckResult result = PasswordCheckResult::unavailable;
      try {
        result = fn();
      } catch (const std::exception& e) {
        logger().error(QStringLiteral("The password check failed: %1").arg(QString::fromLocal8Bit(e.what())));
      }
      deliver(std::move(*shared), result);
    }).detach();
  } catch (const std::system_error& e) {
    logger().error(QStringLiteral("The password check could not start its worker: %1")
                       .arg(QString::fromLocal8Bit(e.what())));
    deliver(std::move(*shared), PasswordCheckResult::unavailable);
  }
}

}  // namespace

QString currentUserName() {
  // Goes by the effective user ID, not by environment variables. Without a passwd entry the name
  // is empty, which callers treat as unavailable.
  const struct passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// The split decides whether the dialog counts an attempt: PAM_AUTH_ERR is refused and counts,
// PAM_AUTHINFO_UNAVAIL is unavailable and does not.
PasswordCheckResult passwordCheckResultForPam(int pamCode) {
  switch (pamCode) {
    case PAM_SUCCESS:
      return PasswordCheckResult::accepted;
    // What PAM says about the password, the user or the account.
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_CRED_INSUFFICIENT:
    case PAM_PERM_DENIED:
    case PAM_ACCT_EXPIRED:
    case PAM_NEW_AUTHTOK_REQD:
    case PAM_AUTHTOK_EXPIRED:
    case PAM_CRED_EXPIRED:
      return PasswordCheckResult::refused;
    // Everything else is PAM (or a module, or this conversation) failing:
    // PAM_ABORT, PAM_SYSTEM_ERR, PAM_BUF_ERR, PAM_SERVICE_ERR, PAM_OPEN_ERR,
    // PAM_SYMBOL_ERR, PAM_MODULE_UNKNOWN, PAM_AUTHINFO_UNAVAIL, PAM_CONV_ERR…
    default:
      return PasswordCheckResult::unavailable;
  }
}

PasswordCheckResult checkPasswordWithPam(const QString& user, const QString& password, const QString& service) {
  if (user.isEmpty()) {
    logger().error(QStringLiteral("No user name to check a password for"));
    return PasswordCheckResult::unavailable;
  }
  // Answered without asking PAM, in line with PAM_DISALLOW_NULL_AUTHTOK below.
  if (password.isEmpty()) return PasswordCheckResult::refused;
  QByteArray secret = password.toUtf8();
  // PAM takes C strings, so a password such as "abc", a NUL and "def" would be checked as just
  // "abc".
  if (secret.contains('\0')) {
    OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
    return PasswordCheckResult::refused;
  }
  const QByteArray userName = user.toLocal8Bit();
  const QByteArray serviceName = service.toUtf8();
  Conversation data{secret.constData()};
  const struct pam_conv conv{&converse, &data};
  pam_handle_t* handle = nullptr;
  // Names the last PAM call made, so that the log tells which step produced `rc`.
  const char* stage = "pam_start";
  int rc = pam_start(serviceName.constData(), userName.constData(), &conv, &handle);
  if (rc == PAM_SUCCESS) {
    stage = "pam_authenticate";
    rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) {
      stage = "pam_acct_mgmt";
      // A right password is not enough: an expired account passes pam_authenticate but fails here,
      // and the result is refused.
      rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    }
  }
  // `converse` reads these bytes through `data`, so they are wiped only after both calls that may
  // prompt.
  OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
  const PasswordCheckResult result = passwordCheckResultForPam(rc);
  // The error's text, read before the handle goes (pam_start may leave none).
  const QString error = QString::fromLocal8Bit(pam_strerror(handle, rc));
  // The handle is null when pam_start could not create one. Passing the last code lets the
  // modules' cleanup know how the session ended.
  if (handle) pam_end(handle, rc);
  if (result == PasswordCheckResult::unavailable)
    logger().error(QStringLiteral("PAM could not check the password (service \"%1\", %2): %3")
                       .arg(service, QString::fromLatin1(stage), error));
  else if (result == PasswordCheckResult::refused)
    logger().info(QStringLiteral("PAM refused the password (service \"%1\", %2): %3")
                      .arg(service, QString::fromLatin1(stage), error));
  return result;
}

PasswordCheckResult verifyOwnerPassword(const QString& password) {
  return checkPasswordWithPam(currentUserName(), password);
}

void verifyOwnerPasswordAsync(const QString& password, QObject* context,
                              std::function<void(PasswordCheckResult)> done) {
  // The password is captured by value because the worker can outlive the caller's reference.
  runOffThread(context, [password] { return verifyOwnerPassword(password); }, std::move(done));
}

// ---- Password dialog ---------------------------------------------------------

PasswordDialogOwnerAuthentication::PasswordDialogOwnerAuthentication(QString pamService)
    : service_(std::move(pamService)) {}

void PasswordDialogOwnerAuthentication::authenticate(const QString& reason, Completion done) {
  // Shared by all copies of `answer`, so the button and close handlers use up one and the same
  // completion.
  auto finish = std::make_shared<Completion>(std::move(done));
  auto answer = [finish](OwnerAuthenticationOutcome outcome) {
    // Only the first outcome counts. After an approval, closing the dialog also reports a
    // cancellation, which finds the completion empty and is ignored.
    if (!*finish) return;
    auto fn = std::move(*finish);
    *finish = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
      fn(outcome);  // no event loop to defer to
      return;
    }
    // Queued, so the completion runs from the event loop and not inside authenticate or a dialog
    // signal handler.
    QMetaObject::invokeMethod(app, [fn = std::move(fn), outcome] { fn(outcome); }, Qt::QueuedConnection);
  };
  // Widgets need a QApplication; a plain QCoreApplication is not enough to show the dialog.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || currentUserName().isEmpty()) {
    answer(OwnerAuthenticationOutcome::unavailable);
    return;
  }

  auto* dialog = new QDialog;
  // The dialog has no parent and nobody keeps it, so it must delete itself, along with its child
  // widgets.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Confirme que é você"));
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QLabel(reason, dialog);
  text->setWordWrap(true);
  auto* who = new QLabel(QStringLiteral("Digite a senha de %1 para continuar.").arg(currentUserName()), dialog);
  auto* field = new QLineEdit(dialog);
  field->setEchoMode(QLineEdit::Password);
  field->setAccessibleName(QStringLiteral("Senha"));
  auto* status = new QLabel(dialog);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* confirm = buttons->addButton(QStringLiteral("Confirmar"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  confirm->setDefault(true);
  layout->addWidget(text);
  layout->addWidget(who);
  layout->addWidget(field);
  layout->addWidget(status);
  layout->addWidget(buttons);

  // On the heap because the handlers capture by value; a plain int would be copied and the count
  // lost between tries.
  auto attempts = std::make_shared<int>(0);
  const QString service = service_;
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [=] {
    const QString password = field->text();
    field->clear();
    // Confirming an empty field costs no attempt.
    if (password.isEmpty()) return;
    // Disabled until the result is back, so that only one check runs at a time. Cancelling stays
    // possible meanwhile.
    field->setEnabled(false);
    confirm->setEnabled(false);
    status->setText(QStringLiteral("Verificando…"));
    runOffThread(
        dialog, [service, password] { return checkPasswordWithPam(currentUserName(), password, service); },
        [=](PasswordCheckResult result) {
          if (result == PasswordCheckResult::accepted) {
            // Must come before done(), which emits finished; the handler for that answers
            // cancelled and would otherwise win.
            answer(OwnerAuthenticationOutcome::approved);
            dialog->done(QDialog::Accepted);
            return;
          }
          // A check that could not run is no wrong password: say so, and
          // leave the attempts as they were.
          if (result == PasswordCheckResult::unavailable) {
            status->setText(QStringLiteral("Não foi possível verificar a senha. Tente de novo."));
          } else if (++*attempts >= 3) {
            // The count rises before the comparison: the first two refusals give 1 and 2 and allow
            // another try, the third gives 3 and ends in denied.
            answer(OwnerAuthenticationOutcome::denied);
            dialog->done(QDialog::Rejected);
            return;
          } else {
            status->setText(QStringLiteral("Senha incorreta. Tente de novo."));
          }
          field->setEnabled(true);
          confirm->setEnabled(true);
          field->setFocus();
        });
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [=] { dialog->reject(); });
  // Closing the window any other way is a cancellation.
  QObject::connect(dialog, &QDialog::finished, dialog, [=](int) { answer(OwnerAuthenticationOutcome::cancelled); });
  // Returns at once, unlike exec(); the outcome reaches the caller later through `answer`.
  dialog->open();
  field->setFocus();
}

// ---- Scripted fake -----------------------------------------------------------

void ScriptedOwnerAuthentication::push(OwnerAuthenticationOutcome outcome) {
  std::lock_guard lock(mutex_);
  script_.push_back(outcome);
}

void ScriptedOwnerAuthentication::setHolding(bool holding) {
  std::lock_guard lock(mutex_);
  holding_ = holding;
}

void ScriptedOwnerAuthentication::release() {
  std::vector<std::pair<Completion, OwnerAuthenticationOutcome>> held;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock and posted after it is released. Since holding ends in the same
    // step, later calls are answered without waiting.
    held.swap(held_);
    holding_ = false;
  }
  for (auto& [fn, outcome] : held)
    QMetaObject::invokeMethod(QCoreApplication::instance(), [fn, o = outcome] { fn(o); }, Qt::QueuedConnection);
}

void ScriptedOwnerAuthentication::authenticate(const QString& reason, Completion done) {
  // The outcome when the script has run out.
  OwnerAuthenticationOutcome outcome = OwnerAuthenticationOutcome::denied;
  {
    std::lock_guard lock(mutex_);
    reasons_.push_back(reason);
    if (!script_.empty()) {
      // The script advances at the call, even when the answer is held, so outcomes match the order
      // of calls and not of releases.
      outcome = script_.front();
      script_.pop_front();
    }
    if (holding_) {
      held_.emplace_back(std::move(done), outcome);
      return;
    }
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done), outcome] { done(outcome); },
                            Qt::QueuedConnection);
}

std::vector<QString> ScriptedOwnerAuthentication::reasons() const {
  std::lock_guard lock(mutex_);
  return reasons_;
}

int ScriptedOwnerAuthentication::callCount() const {
  std::lock_guard lock(mutex_);
  // Each call to authenticate records one reason, held or not, so their number is the number of
  // calls.
  return int(reasons_.size());
}

}  // namespace zazur::platform
