// The delegate's phone-link wiring: settings to the receiver and the sender,
// the receiver started last and stopped at termination.
#include "Zazur/shell/AppDelegate.h"
#include "core/phonelink/CatchKeys.h"

#include "support/TempHome.h"

#include "support/DelegateOptions.h"

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

// Builds a delegate over an in-memory system and follows phone receiving and sending as settings
// change. The settings are stored before the delegate is constructed, and the service directory is
// taken out of the system before the system is moved into it. Once the features start, the
// receiver begins listening after a delay, so the test waits before it expects exactly one
// advertised service whose text record matches the pairing code. Switching receiving off is
// checked without a wait, while switching it on again needs one. Termination comes last, with
// receiving still enabled, so only the shutdown can explain the stop.
TEST(PhoneLinkWiring, ReceiverFollowsTheSettingsAndStartsLast) {
  test::TempHome home;
  ManualClock clock;
  System system = System::inMemory();
  auto defaults = system.defaults;
  auto directory = std::static_pointer_cast<InProcessServiceDirectory>(system.serviceDirectory);
  defaults->set("catchEnabled", true);
  defaults->set("portalStyle", QStringLiteral("meteor"));
  auto options = test::quietDelegateOptions(clock, QStringLiteral("2.5"));
  AppDelegate delegate(std::move(system), std::move(options));
  delegate.startFeatures();

  ASSERT_TRUE(delegate.catchReceiver());
  ASSERT_TRUE(delegate.pairingCode()->code.value());  // made when receiving is on
  EXPECT_EQ(delegate.deviceIdentity().appVersion, QStringLiteral("2.5"));
  ASSERT_TRUE(test::waitUntil([&] { return delegate.catchReceiver()->isListening.value(); }));
  const auto services = directory->services(QString::fromLatin1(CatchKeys::serviceType));
  ASSERT_EQ(services.size(), 1);
  EXPECT_EQ(services[0].txt, *CatchKeys::txt(*delegate.pairingCode()->code.value(), CatchRole::mac));
  EXPECT_TRUE(delegate.phoneSender()->isEnabled());

  delegate.settings().portalSendEnabled = false;
  EXPECT_FALSE(delegate.phoneSender()->isEnabled());
  delegate.settings().catchEnabled = false;
  EXPECT_FALSE(delegate.catchReceiver()->isListening.value());
  delegate.settings().catchEnabled = true;
  ASSERT_TRUE(test::waitUntil([&] { return delegate.catchReceiver()->isListening.value(); }));
  delegate.settings().catchSaveFolder = home.file("Recebidos");
  EXPECT_EQ(delegate.catchReceiver()->saveFolder(), home.file("Recebidos"));

  delegate.applicationWillTerminate();
  EXPECT_FALSE(delegate.catchReceiver()->isListening.value());
}
