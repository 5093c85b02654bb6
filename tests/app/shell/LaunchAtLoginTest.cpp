/*
 * Checks that LaunchAtLogin takes its two flags from the status the login item reports and not
 * from what was asked for, also when approval is pending or the change fails.
 */
#include "Zazur/shell/LaunchAtLogin.h"

#include "support/LogCapture.h"


#include <gtest/gtest.h>

using namespace zazur;
using platform::LoginItemStatus;
using platform::SimulatedLoginItem;

TEST(LaunchAtLogin, FlagsMirrorTheStatusAfterEveryChange) {
  SimulatedLoginItem item;
  item.setStatus(LoginItemStatus::requiresApproval);
  LaunchAtLogin launch(item);
  EXPECT_FALSE(launch.isEnabled());
  EXPECT_TRUE(launch.needsApproval());

  item.setStatus(LoginItemStatus::notRegistered);
  // The status was changed directly on the item, so it has to be read again here.
  launch.refresh();
  EXPECT_FALSE(launch.needsApproval());

  int enabledDeliveries = 0;
  // skipFirst leaves out the value delivered on subscribing, so the count of 2 covers just the
  // switch on and the switch off.
  auto sub = launch.isEnabled.subscribe(skipFirst<bool>([&](const bool&) { ++enabledDeliveries; }));
  launch.setEnabled(true);
  EXPECT_TRUE(launch.isEnabled());
  launch.setEnabled(false);
  EXPECT_FALSE(launch.isEnabled());
  EXPECT_EQ(enabledDeliveries, 2);
  EXPECT_EQ(item.registerCalls(), 1);
  EXPECT_EQ(item.unregisterCalls(), 1);
}

TEST(LaunchAtLogin, RegisteringWhileApprovalIsRequiredLeavesItDisabledButWaiting) {
  SimulatedLoginItem item;
  item.setRequiresApproval(true);
  LaunchAtLogin launch(item);
  launch.setEnabled(true);
  // Registering leads to a status that still needs approval, so the request alone does not turn
  // the enabled flag on.
  EXPECT_FALSE(launch.isEnabled());
  EXPECT_TRUE(launch.needsApproval());
}

TEST(LaunchAtLogin, AFailedChangeIsLoggedAndTheFlagsShowTheRealStatus) {
  SimulatedLoginItem item;
  LaunchAtLogin launch(item);
  item.setFailure(QStringLiteral("Operação não permitida."));
  test::LogCapture logs;
  launch.setEnabled(true);
  EXPECT_FALSE(launch.isEnabled());
  EXPECT_EQ(logs.messages("LaunchAtLogin"), QStringList{"Launch at login change failed: Operação não permitida."});
}
