// The owner's password dialog against real PAM, made to accept, refuse or
// fail by the services of tests/data/pam. Run apart under PAM's test wrapper
// (ctest "app.pam-wrapped").

#include "platform/OwnerAuthentication.h"

#include "support/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <optional>

#include <gtest/gtest.h>

using namespace zazur::platform;

namespace {

// The dialog on screen, with its field, its status line and "Confirmar".
struct OpenDialog {
  QPointer<QDialog> dialog;  // it deletes itself when it closes
  QLineEdit* field = nullptr;
  QLabel* status = nullptr;
  QPushButton* confirm = nullptr;

  static OpenDialog find() {
    OpenDialog d;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) d.dialog = dialog;
    if (!d.dialog) return d;
    d.field = d.dialog->findChild<QLineEdit*>();
    const auto labels = d.dialog->findChildren<QLabel*>();
    if (!labels.isEmpty()) d.status = labels.back();  // the one under the field
    for (auto* b : d.dialog->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("Confirmar")) d.confirm = b;
    return d;
  }
  // Types `password`, confirms and waits for the check to end.
  bool submit(const QString& password) {
    field->setText(password);
    confirm->click();
    return zazur::test::waitUntil([&] { return !dialog || !dialog->isVisible() || field->isEnabled(); });
  }
};

// The dialog of one request through the PAM service `service`.
struct Asking {
  explicit Asking(const char* service) : auth(QString::fromLatin1(service)) {
    auth.authenticate(QStringLiteral("ver a senha"), [this](auto o) { outcome = o; });
    d = OpenDialog::find();
  }
  bool shows() const { return d.dialog && d.field && d.status && d.confirm; }
  bool answered() {
    return zazur::test::waitUntil([this] { return outcome.has_value(); });
  }

  PasswordDialogOwnerAuthentication auth;
  std::optional<OwnerAuthenticationOutcome> outcome;
  OpenDialog d;
};

}  // namespace

TEST(PamWrapped, TheOwnersDialogTellsAPasswordItCouldNotCheckFromAWrongOne) {
  ASSERT_EQ(qgetenv("PAM_WRAPPER"), "1") << "runs under PAM's test wrapper only (ctest app.pam-wrapped)";
  ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()));

  // A module that does not load: the dialog stays, says so, and the attempt
  // is not counted as a wrong password.
  {
    Asking a("zazur-broken-module");
    ASSERT_TRUE(a.shows());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.d.submit(QStringLiteral("qualquer")));
      EXPECT_TRUE(a.d.dialog->isVisible());
      EXPECT_EQ(a.d.status->text(), QStringLiteral("Não foi possível verificar a senha. Tente de novo."));
    }
    EXPECT_FALSE(a.outcome.has_value());
    a.d.dialog->reject();
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.outcome, OwnerAuthenticationOutcome::cancelled);
  }
  // Refused three times: denied.
  {
    Asking a("zazur-deny");
    ASSERT_TRUE(a.shows());
    ASSERT_TRUE(a.d.submit(QStringLiteral("errada")));
    EXPECT_EQ(a.d.status->text(), QStringLiteral("Senha incorreta. Tente de novo."));
    ASSERT_TRUE(a.d.submit(QStringLiteral("errada")));
    ASSERT_TRUE(a.d.submit(QStringLiteral("errada")));
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.outcome, OwnerAuthenticationOutcome::denied);
  }
  // Accepted: approved.
  {
    Asking a("zazur-permit");
    ASSERT_TRUE(a.shows());
    ASSERT_TRUE(a.d.submit(QStringLiteral("certa")));
    ASSERT_TRUE(a.answered());
    EXPECT_EQ(a.outcome, OwnerAuthenticationOutcome::approved);
  }
}
