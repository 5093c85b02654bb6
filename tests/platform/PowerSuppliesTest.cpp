/*
 * Writes made-up supply directories, one small file per attribute, and checks the battery
 * description read from them. The first half reads the tree directly; the second follows it on a
 * clock the test moves by hand and counts the observer's calls.
 */
#include "platform/PowerManagement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {
// Each value ends in a newline, which the reader has to cope with; a second put() replaces the old
// value.
void put(const QString& dir, const QString& name, const QByteArray& value) {
  QDir().mkpath(dir);
  QFile f(dir + "/" + name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(value + "\n");
}
}  // namespace

TEST(PowerSupplies, ReadsTheMachinesBatteryAndAdapter) {
  QTemporaryDir root;
  const QString bat = root.filePath("BAT0"), ac = root.filePath("AC"), mouse = root.filePath("hid-mouse");
  put(mouse, "type", "Battery");
  put(mouse, "scope", "Device");
  put(mouse, "capacity", "12");
  EXPECT_EQ(SimulatedPowerManagement::readPowerSupplies(root.path()), QVariantList{});  // no battery of its own
  put(bat, "type", "Battery");
  put(bat, "capacity", "73");
  put(bat, "status", "Discharging");
  put(ac, "type", "Mains");
  put(ac, "online", "0");
  EXPECT_EQ(SimulatedPowerManagement::readPowerSupplies(root.path()),
            QVariantList{SimulatedPowerManagement::internalBattery(73, 100, false, false)});
  // A root that is not there gives no list at all, unlike the empty list above.
  EXPECT_EQ(SimulatedPowerManagement::readPowerSupplies(root.filePath("missing")), std::nullopt);

  ManualClock clock;
  SimulatedPowerManagement power;
  power.followPowerSupplies(root.path(), clock, 5);
  int changes = 0;
  auto token = power.observePowerSources([&] { ++changes; });
  clock.advance(5);
  EXPECT_EQ(changes, 0);  // unchanged
  put(ac, "online", "1");
  put(bat, "status", "Charging");
  clock.advance(5);
  // Two files changed before the first step, yet they count as one change; the second step finds
  // nothing new.
  clock.advance(5);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(power.powerSourceDescriptions(),
            QVariantList{SimulatedPowerManagement::internalBattery(73, 100, true, true)});
}
