// The delegate's portal wiring: the three settings reach the receiver and
// the overlay together; a phone's gesture over the loopback link plays the
// overlay; the status menu's demo plays on its own overlay.
#include "Zazur/shell/AppDelegate.h"
#include "platform/phonelink/CatchClient.h"

#include "support/DelegateOptions.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <future>

using namespace zazur;
using namespace zazur::platform;

TEST(PortalWiring, SettingsReachTheOverlayAndAPhoneGesturePlaysIt) {
  test::TempHome home;
  ManualClock clock;
  System system = System::inMemory();
  // The defaults are written before the delegate is built because the system is moved into it and
  // must not be used here afterwards.
  system.defaults->set("catchEnabled", true);
  system.defaults->set("portalStyle", QStringLiteral("rainbow"));
  AppDelegate delegate(std::move(system), test::quietDelegateOptions(clock));
  delegate.startFeatures();
  PortalOverlayController* overlay = delegate.portalOverlay();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->style, PortalStyle::rainbow);
  EXPECT_TRUE(overlay->showsEffect);
  // The overlay is read straight after each assignment, with no wait, so a changed setting has to
  // reach it synchronously.
  delegate.settings().portalEffectOnMac = false;
  EXPECT_FALSE(overlay->showsEffect);
  EXPECT_FALSE(overlay->model().showsEffect);
  delegate.settings().catchSaveFolder = home.file("Recebidos");
  EXPECT_EQ(overlay->readableFolder, home.file("Recebidos"));

  // The endpoint below needs the receiver's port, so the test first waits until it is listening.
  ASSERT_TRUE(test::waitUntil([&] { return delegate.catchReceiver()->isListening.value(); }));
  const QString code = *delegate.pairingCode()->code.value();
  const CatchEndpoint to{QStringLiteral("127.0.0.1"), delegate.catchReceiver()->listeningPort().value_or(0), {}};
  const CatchHello phone{QStringLiteral("phone-1"), QStringLiteral("iPhone da Ana"), QStringLiteral("3.0")};
  // The phone's side runs on its own thread so that this one stays free to wait on the overlay.
  // Everything is captured by value, so the threads share none of these locals, and a link that
  // fails to open comes back as an empty optional.
  auto future = std::async(std::launch::async, [=]() -> std::optional<QString> {
    auto link = CatchPortalLink::open(to, code, phone);
    if (!link) return std::nullopt;
    const auto style = (*link)->portalStyle();
    (*link)->begin(CatchPortalCard{std::nullopt, 0.75, 1});
    // Eleven moves take the second argument from 0 to 10 / 10.0, exactly 1.0, which is the cross
    // expected of the model below.
    for (int i = 0; i <= 10; ++i) (*link)->move(0.4, i / 10.0);
    (*link)->cancel();
    return style;
  });
  // The gesture's end is awaited before future.get(), which would otherwise block this thread
  // while the gesture is still being played.
  ASSERT_TRUE(test::waitUntil([&] { return overlay->model().leftAt.has_value(); }, 15'000));
  const auto style = future.get();
  ASSERT_TRUE(style);
  EXPECT_EQ(*style, QStringLiteral("rainbow"));
  EXPECT_EQ(overlay->state.deviceName(), QStringLiteral("iPhone da Ana"));
  EXPECT_DOUBLE_EQ(overlay->model().cross, 1.0);
  EXPECT_TRUE(overlay->isShown());
  clock.advance(0.45);
  EXPECT_FALSE(overlay->isShown());

  // The demo from the status menu uses a controller of its own.
  delegate.statusItem()->playPortalDemo(PortalStyle::goal, home.file("Recebidos"), 0.4);
  EXPECT_TRUE(delegate.portalDemo().isBusy());
  // The demo was asked for with a delay of 0.4, so 0.5 on the manual clock is 0.1 past its start.
  clock.advance(0.5);
  EXPECT_TRUE(delegate.portalDemo().overlay().isShown());
  EXPECT_FALSE(overlay->isShown());
  clock.advance(0.4 + 5.8);
  EXPECT_FALSE(delegate.portalDemo().isBusy());
  // Its outcome reached the live region assistive technology reads.
  EXPECT_TRUE(delegate.accessibleAnnouncer().lastText().startsWith(QStringLiteral("Recebido do ")))
      << delegate.accessibleAnnouncer().lastText().toStdString();
  EXPECT_FALSE(delegate.portalDemo().overlay().isShown());
  delegate.applicationWillTerminate();
}

#include "Zazur/portal/PortalEffectPicker.h"

#include <QPushButton>

TEST(PortalWiring, TheSettingsPaneHostsTheEffectPicker) {
  test::TempHome home;
  ManualClock clock;
  AppDelegate delegate(System::inMemory(), test::quietDelegateOptions(clock));
  delegate.startFeatures();
  const auto factory = delegate.settingsServices().portalEffectPicker;
  ASSERT_TRUE(factory);
  QWidget host;
  // The factory hands back a plain widget, so the cast also checks its type. The host is its
  // parent and deletes it at the end of the test.
  auto* picker = qobject_cast<PortalEffectPicker*>(factory(&host));
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->parentWidget(), &host);
  EXPECT_EQ(picker->tiles().size(), 8u);
  delegate.settings().portalStyle = PortalStyle::meteor;
  // The picker was built before the setting changed, so the tile has to follow the change. The
  // index ties the test to the tiles' order, with meteor seventh.
  EXPECT_TRUE(picker->tiles()[6]->isSelected());
}
