// The pairing the user does: the code shown in display form, a new code, a
// code typed from the phone, and the notice when the code lasts only for this
// session; the settings window's iPhone pane hosts it.
#include "Zazur/phonelink/CatchPairingView.h"
#include "Zazur/shell/AppDelegate.h"
#include "core/phonelink/CatchKeys.h"

#include "support/DelegateOptions.h"
#include "support/TempHome.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zazur;


TEST(CatchPairingView, ShowsTheCodeMakesANewOneAndTakesATypedOne) {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  keychain->setPersistent(true);  // as the desktop's keyring
  keychain->setHeld(true);  // the keyring asks for its password
  CatchPairingCode source(keychain);
  CatchPairingView view(source);
  EXPECT_EQ(view.codeLabel()->text(), CatchPairingView::waitingText());
  EXPECT_FALSE(view.copyButton()->isEnabled());
  keychain->setHeld(false);
  ASSERT_TRUE(test::waitUntil([&] { return view.codeLabel()->text() == CatchPairingView::noCodeText(); }));
  EXPECT_FALSE(view.copyButton()->isEnabled());
  EXPECT_TRUE(view.sessionOnlyNotice()->isHidden());

  view.newCodeButton()->click();
  const auto first = source.code.value();
  ASSERT_TRUE(first);
  EXPECT_EQ(view.codeLabel()->text(), *first);
  EXPECT_EQ(CatchKeys::displayForm(*first), first) << "shown in display form";
  view.newCodeButton()->click();
  EXPECT_NE(source.code.value(), first);
  EXPECT_EQ(view.codeLabel()->text(), *source.code.value());

  // A code typed from the phone, in any accepted spelling.
  view.typedCodeField()->setText(QStringLiteral("7k3m q9xd 2vbn h4tr 8wzc"));
  ASSERT_TRUE(view.useTypedCodeButton()->isEnabled());
  view.useTypedCodeButton()->click();
  EXPECT_EQ(source.code.value(), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
  EXPECT_EQ(view.codeLabel()->text(), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
  EXPECT_TRUE(view.typedCodeField()->text().isEmpty());

  // A code that does not normalize changes nothing and says why.
  for (const QString& typed : {QStringLiteral("1234"), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZU"),
                              QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC-0")}) {
    view.typedCodeField()->setText(typed);
    emit view.typedCodeField()->returnPressed();
    EXPECT_EQ(source.code.value(), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC")) << typed.toStdString();
    EXPECT_FALSE(view.typedCodeMessage()->isHidden());
    EXPECT_EQ(view.typedCodeMessage()->text(), CatchPairingView::invalidCodeText());
  }
  // Editing clears the message.
  view.typedCodeField()->setText(QStringLiteral("7"));
  EXPECT_TRUE(view.typedCodeMessage()->isHidden());
}

TEST(CatchPairingView, SaysWhenTheCodeLastsOnlyForThisSession) {
  CatchPairingCode source(std::make_shared<platform::InMemoryKeychain>());
  source.ensureCode();
  auto factory = catchPairingViewFactory(source);
  QWidget host;
  auto* view = qobject_cast<CatchPairingView*>(factory(&host));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->parent(), &host);
  EXPECT_FALSE(view->sessionOnlyNotice()->isHidden());
  EXPECT_EQ(view->sessionOnlyNotice()->text(), CatchPairingView::sessionOnlyText());
  EXPECT_EQ(view->codeLabel()->text(), *source.code.value());
}

TEST(CatchPairingView, TheSettingsWindowsIPhonePaneHostsIt) {
  test::TempHome home;
  ManualClock clock;
  auto system = platform::System::inMemory();
  system.defaults->set("catchEnabled", true);
  AppDelegate delegate(std::move(system), test::quietDelegateOptions(clock, QStringLiteral("2.5")));
  delegate.startFeatures();
  const auto factory = delegate.settingsServices().pairingView;
  ASSERT_TRUE(factory);
  QWidget pane;
  auto* view = qobject_cast<CatchPairingView*>(factory(&pane));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->codeLabel()->text(), *delegate.pairingCode()->code.value());
  view->newCodeButton()->click();
  EXPECT_EQ(view->codeLabel()->text(), *delegate.pairingCode()->code.value());
  delegate.applicationWillTerminate();
}
