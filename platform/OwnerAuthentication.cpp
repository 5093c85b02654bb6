#include "platform/OwnerAuthentication.h"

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
#include <thread>

namespace zazur::platform {

namespace {

struct Conversation {
  const char* password;
};

// Answers every "echo off" prompt with the password; anything else (a
// request for a new password, a second factor) fails the conversation.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  const auto* conv = static_cast<const Conversation*>(data);
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        replies[i].resp = strdup(conv->password);
        if (!replies[i].resp) goto fail;
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        break;
      default:
        goto fail;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
fail:
  for (int i = 0; i < count; ++i)
    if (replies[i].resp) {
      OPENSSL_cleanse(replies[i].resp, std::strlen(replies[i].resp));
      std::free(replies[i].resp);
    }
  std::free(replies);
  return PAM_CONV_ERR;
}

// Runs `fn` on a worker thread and `done(result)` on `context`'s thread.
void runOffThread(QObject* context, std::function<bool()> fn, std::function<void(bool)> done) {
  QPointer<QObject> guard(context);
  std::thread([guard, fn = std::move(fn), done = std::move(done)]() mutable {
    const bool ok = fn();
    QObject* target = guard.data();
    if (!target) return;
    QMetaObject::invokeMethod(
        target, [guard, done = std::move(done), ok] {
          if (guard) done(ok);
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace

QString currentUserName() {
  const struct passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool checkPasswordWithPam(const QString& user, const QString& password, const QString& service) {
  if (user.isEmpty() || password.isEmpty()) return false;
  QByteArray secret = password.toUtf8();
  if (secret.contains('\0')) {
    OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
    return false;
  }
  const QByteArray userName = user.toLocal8Bit();
  const QByteArray serviceName = service.toUtf8();
  Conversation data{secret.constData()};
  const struct pam_conv conv{&converse, &data};
  pam_handle_t* handle = nullptr;
  bool ok = false;
  if (pam_start(serviceName.constData(), userName.constData(), &conv, &handle) == PAM_SUCCESS) {
    int rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    ok = rc == PAM_SUCCESS;
    pam_end(handle, rc);
  }
  OPENSSL_cleanse(secret.data(), std::size_t(secret.size()));
  return ok;
}

bool verifyOwnerPassword(const QString& password) { return checkPasswordWithPam(currentUserName(), password); }

void verifyOwnerPasswordAsync(const QString& password, QObject* context, std::function<void(bool)> done) {
  runOffThread(context, [password] { return verifyOwnerPassword(password); }, std::move(done));
}

// ---- Password dialog ---------------------------------------------------------

PasswordDialogOwnerAuthentication::PasswordDialogOwnerAuthentication(QString pamService)
    : service_(std::move(pamService)) {}

void PasswordDialogOwnerAuthentication::authenticate(const QString& reason, Completion done) {
  auto finish = std::make_shared<Completion>(std::move(done));
  auto answer = [finish](OwnerAuthenticationOutcome outcome) {
    if (!*finish) return;
    auto fn = std::move(*finish);
    *finish = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
      fn(outcome);  // no event loop to defer to
      return;
    }
    QMetaObject::invokeMethod(app, [fn = std::move(fn), outcome] { fn(outcome); }, Qt::QueuedConnection);
  };
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || currentUserName().isEmpty()) {
    answer(OwnerAuthenticationOutcome::unavailable);
    return;
  }

  auto* dialog = new QDialog;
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

  auto attempts = std::make_shared<int>(0);
  const QString service = service_;
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [=] {
    const QString password = field->text();
    field->clear();
    if (password.isEmpty()) return;
    field->setEnabled(false);
    confirm->setEnabled(false);
    status->setText(QStringLiteral("Verificando…"));
    runOffThread(
        dialog, [service, password] { return checkPasswordWithPam(currentUserName(), password, service); },
        [=](bool ok) {
          if (ok) {
            answer(OwnerAuthenticationOutcome::approved);
            dialog->done(QDialog::Accepted);
            return;
          }
          if (++*attempts >= 3) {
            answer(OwnerAuthenticationOutcome::denied);
            dialog->done(QDialog::Rejected);
            return;
          }
          status->setText(QStringLiteral("Senha incorreta. Tente de novo."));
          field->setEnabled(true);
          confirm->setEnabled(true);
          field->setFocus();
        });
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [=] { dialog->reject(); });
  // Closing the window any other way is a cancellation.
  QObject::connect(dialog, &QDialog::finished, dialog, [=](int) { answer(OwnerAuthenticationOutcome::cancelled); });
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
    held.swap(held_);
    holding_ = false;
  }
  for (auto& [fn, outcome] : held)
    QMetaObject::invokeMethod(QCoreApplication::instance(), [fn, o = outcome] { fn(o); }, Qt::QueuedConnection);
}

void ScriptedOwnerAuthentication::authenticate(const QString& reason, Completion done) {
  OwnerAuthenticationOutcome outcome = OwnerAuthenticationOutcome::denied;
  {
    std::lock_guard lock(mutex_);
    reasons_.push_back(reason);
    if (!script_.empty()) {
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
  return int(reasons_.size());
}

}  // namespace zazur::platform
