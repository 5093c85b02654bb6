/*
 * Checks the system monitors one by one against simulated services: brightness, power, session
 * lock, headsets, peripherals, file drags and scrolling. A typical test starts a monitor with a
 * callback that collects into a list, changes the simulated service, and counts what was raised.
 * Polls and delayed looks run on a ManualClock, so nothing happens until a test advances it, and
 * the steps place a check just before and just after a deadline. Session notifications also need
 * the Qt event loop, which drain runs. Several tests end with stop and then provoke the source
 * again to show that it stays silent.
 */
#include "Zazur/system/AirPodsMonitor.h"
#include "Zazur/system/BrightnessMonitor.h"
#include "Zazur/system/DragSessionMonitor.h"
#include "Zazur/system/MagicPeripheralMonitor.h"
#include "Zazur/system/PowerSourceMonitor.h"
#include "Zazur/system/ScrollGestureMonitor.h"
#include "Zazur/system/SessionLockObserver.h"

#include "support/TempHome.h"

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {
// The callback keeps a pointer to this object, so it must stay in place while a monitor can still
// call it.
struct Events {
  std::vector<OverlayEvent> list;
  OverlayEventSource::Callback sink() {
    return [this](const OverlayEvent& e) { list.push_back(e); };
  }
};
// Several passes, so that events posted while an earlier pass is being handled are processed too.
void drain() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}
}  // namespace

TEST(BrightnessMonitor, RaisesOnlyMovesOfTwoHundredthsAgainstThePreviousPoll) {
  ManualClock clock;
  auto services = std::make_shared<SimulatedDisplayServices>();
  services->setBrightnessExternally(1, 0.50f);
  DisplayBrightness display(services);
  BrightnessMonitor monitor(display, clock);
  Events events;
  monitor.start(events.sink());
  // The first poll is due with no delay, so advancing by zero runs it. It gives the next poll a
  // level to compare with, here 0.50.
  clock.advance(0);  // the first poll only records
  services->setBrightnessExternally(1, 0.51f);
  clock.advance(0.25);
  // 0.50 to 0.51 is a move of 0.01, under the two hundredths needed, yet 0.51 becomes the new
  // level to compare with.
  EXPECT_TRUE(events.list.empty());
  services->setBrightnessExternally(1, 0.54f);  // 0.03 from the previous poll
  clock.advance(0.25);
  ASSERT_EQ(events.list.size(), 1u);
  EXPECT_DOUBLE_EQ(events.list[0].as<OverlayEvent::Brightness>()->level, double(0.54f));
  // A failed read leaves the last level alone.
  services->setReadFails(1, true);
  clock.advance(0.25);
  services->setReadFails(1, false);
  services->setBrightnessExternally(1, 0.60f);
  clock.advance(0.25);
  // 0.60 is compared with 0.54, from before the failed read. Had the failure cleared that level,
  // this poll would only have recorded 0.60 and raised nothing.
  EXPECT_EQ(events.list.size(), 2u);
  monitor.stop();
  services->setBrightnessExternally(1, 0.9f);
  // A full second covers four poll periods, so a poll that survived stop would have reported 0.9.
  clock.advance(1);
  EXPECT_EQ(events.list.size(), 2u);
}

TEST(BrightnessMonitor, DoesNotPollALevelOnlyTheApplicationMoves) {
  ManualClock clock;
  auto services = std::make_shared<SimulatedDisplayServices>();
  // Says that the level moves only through the application, so polling would find nothing new and
  // start leaves the clock empty.
  services->setChangesExternally(false);
  DisplayBrightness display(services);
  BrightnessMonitor monitor(display, clock);
  Events events;
  monitor.start(events.sink());
  EXPECT_EQ(clock.pendingCount(), 0u) << "no poll is scheduled";
}

TEST(BrightnessMonitor, SilentWithoutTheFramework) {
  ManualClock clock;
  auto services = std::make_shared<SimulatedDisplayServices>();
  services->setFunctionsAvailable(false, false);
  DisplayBrightness display(services);
  BrightnessMonitor monitor(display, clock);
  Events events;
  monitor.start(events.sink());
  EXPECT_EQ(clock.pendingCount(), 0u);
  // Without the functions an adjustment gives no level at all, rather than a made-up one.
  EXPECT_EQ(display.adjust(0.1f), std::nullopt);
}

TEST(DisplayBrightness, AdjustsAndFollowsScreenChanges) {
  auto services = std::make_shared<SimulatedDisplayServices>();
  services->setBrightnessExternally(1, 0.98f);
  DisplayBrightness display(services);
  // 0.98 + 0.0625 would be 1.0425; the result is held at 1.0, and that is also what gets written
  // to the display.
  EXPECT_EQ(display.adjust(0.0625f), 1.0f);
  EXPECT_EQ(services->brightness(1), 1.0f);
  // The only display left is not built in, so there is nothing to read or adjust. The same
  // DisplayBrightness object notices the change.
  services->setDisplays({SimulatedDisplayServices::Display{7, false, 0.3f}});
  EXPECT_EQ(display.current(), std::nullopt);
  EXPECT_EQ(display.adjust(-0.1f), std::nullopt);
  services->setDisplays({{7, false, 0.3f}, {2, true, 0.4f}});
  // The built-in flag decides, not the position: display 2 is chosen although 7 is listed first.
  // Then 0.4 - 0.0625 = 0.3375.
  EXPECT_EQ(display.builtInDisplay(), 2u);
  EXPECT_FLOAT_EQ(*display.adjust(-0.0625f), 0.3375f);
}

TEST(PowerSourceMonitor, ReadsTheInternalBattery) {
  SimulatedPowerManagement power;
  // Takes the capacities as QVariant so that a test can also pass a value of the wrong type.
  auto battery = [](QVariant cur, QVariant max) {
    auto d = SimulatedPowerManagement::internalBattery(0, 1, false, true);
    d["Current Capacity"] = cur;
    d["Max Capacity"] = max;
    return d;
  };
  power.setPowerSources(QVariantList{battery(73, 100)});
  EXPECT_EQ(PowerSourceMonitor::readStatus(power), (PowerStatus{73, false, true}));
  power.setPowerSources(QVariantList{battery(3000, 4000)});
  // The percentage is current over maximum: 3000 / 4000 gives 75, so capacities need not be on a
  // scale of 100.
  EXPECT_EQ(PowerSourceMonitor::readStatus(power)->percentage, 75);
  auto ups = battery(50, 100);
  ups["Type"] = "UPS";
  // The first usable internal battery wins. The UPS is skipped for its type, the next for a
  // maximum of 0, which cannot be divided by, and the third for a capacity given as text. That
  // leaves 20 / 40 = 50.
  power.setPowerSources(QVariantList{ups, battery(10, 0), battery("7", 100), battery(20, 40)});
  EXPECT_EQ(PowerSourceMonitor::readStatus(power)->percentage, 50);
  // The UPS would give 50 as well, so only this check, with the UPS alone, proves that it was
  // skipped above.
  power.setPowerSources(QVariantList{ups});
  EXPECT_EQ(PowerSourceMonitor::readStatus(power), std::nullopt);
  power.setPowerSources(std::nullopt);
  EXPECT_EQ(PowerSourceMonitor::readStatus(power), std::nullopt);
  auto odd = battery(50, 100);
  // A charging flag of the wrong type and a missing power source state both read as false; they do
  // not discard the percentage.
  odd["Is Charging"] = "yes";
  odd.remove("Power Source State");
  power.setPowerSources(QVariantList{odd});
  EXPECT_EQ(PowerSourceMonitor::readStatus(power), (PowerStatus{50, false, false}));
}

TEST(PowerSourceMonitor, RaisesOnAdapterChangesOnly) {
  auto power = std::make_shared<SimulatedPowerManagement>();
  power->setBattery(50, false, false);
  PowerSourceMonitor monitor(power);
  Events events;
  monitor.start(events.sink());
  power->setBattery(50, false, false);  // first notification, unchanged
  EXPECT_TRUE(events.list.empty());
  power->setBattery(50, true, true);
  power->setBattery(51, true, true);
  power->setBattery(51, false, false);
  // Plugging in and unplugging raise one event each. The step from 50 to 51 in between changes
  // only the percentage and is left out.
  ASSERT_EQ(events.list.size(), 2u);
  EXPECT_TRUE(events.list[0].as<OverlayEvent::Battery>()->status.isPluggedIn);
  EXPECT_FALSE(events.list[1].as<OverlayEvent::Battery>()->status.isPluggedIn);
  monitor.stop();
  power->setBattery(51, true, true);
  EXPECT_EQ(events.list.size(), 2u);
}

TEST(LowPowerModeMonitor, RaisesOnChangesOnly) {
  auto power = std::make_shared<SimulatedPowerManagement>();
  power->setLowPowerMode(true);
  LowPowerModeMonitor monitor(power);
  Events events;
  monitor.start(events.sink());
  EXPECT_TRUE(monitor.isEnabled());
  // A notification that carries no change: the mode is still on, as it was at start, so nothing is
  // raised until it is switched off.
  power->postPowerStateChanged();
  power->setLowPowerMode(false);
  ASSERT_EQ(events.list.size(), 1u);
  EXPECT_EQ(events.list[0], OverlayEvent(OverlayEvent::LowPower{false}));
}

TEST(SessionLockObserver, UnlockNotificationWinsAndTheCheckRepairs) {
  ManualClock clock;
  auto session = std::make_shared<SimulatedSession>();
  SessionLockObserver observer(session, clock);
  std::vector<bool> seen;
  // Subscribing delivers the current value first; skipping it leaves only real changes in seen.
  auto sub = observer.isLocked.subscribe(skipFirst<bool>([&](const bool& v) { seen.push_back(v); }));
  observer.start();
  // A locked notification before the dictionary agrees leaves it unlocked…
  session->post(SimulatedSession::lockedNotification);
  // The notification is handled through the event loop, so without this the check below would pass
  // before anything had been processed.
  drain();
  EXPECT_FALSE(observer.isLocked());
  // …until the one-second check sees the dictionary.
  session->setDictionaryLocked(true);
  clock.advance(1);
  EXPECT_TRUE(observer.isLocked());
  clock.advance(1);  // equal reading: nothing published
  // The unlocked notification ends the locked state at once, even while the
  // dictionary still says locked; the next check locks again.
  session->post(SimulatedSession::unlockedNotification);
  drain();
  EXPECT_FALSE(observer.isLocked());
  clock.advance(1);
  EXPECT_TRUE(observer.isLocked());
  session->unlock();
  drain();
  // In order: the check locks, the unlocked notification unlocks, the next check locks again, and
  // unlock ends it. The early locked notification and the equal reading added nothing.
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
  session->setDictionary(std::nullopt);
  // No session dictionary counts as unlocked.
  EXPECT_FALSE(SessionState::isScreenLocked(*session));
  // The integer 1 is not accepted as the locked flag.
  session->setDictionary(QVariantMap{{"CGSSessionScreenIsLocked", 1}});
  EXPECT_FALSE(SessionState::isScreenLocked(*session));
}

TEST(SessionLockObserver, SoundsAndAssertions) {
  SimulatedSystemSounds sounds;
  playLockSound(sounds, LockSound::lock, 0);
  playLockSound(sounds, LockSound::unlock, 0.4f);
  playLockSound(sounds, LockSound::lock, 1.0f);
  // The call at volume 0 plays nothing, so two entries remain, each with the volume it was given.
  EXPECT_EQ(sounds.played(), (std::vector<SimulatedSystemSounds::Played>{{"Glass", 0.4f}, {"Pop", 1.0f}}));

  auto power = std::make_shared<SimulatedPowerManagement>();
  {
    // The inner scope ends this object's life early, so the release on destruction can be checked
    // while power still exists.
    DisplayAwakeAssertion a(power);
    a.setEnabled(false);
    a.setEnabled(true);
    a.setEnabled(true);
    EXPECT_TRUE(a.isHeld());
    // Disabling without a held assertion does nothing, and enabling twice creates one assertion,
    // so a single release is enough.
    EXPECT_EQ(power->assertionsCreated(), 1);
    ASSERT_EQ(power->heldAssertions().size(), 1u);
    EXPECT_EQ(power->heldAssertions().begin()->second.type, "PreventUserIdleDisplaySleep");
    EXPECT_EQ(power->heldAssertions().begin()->second.name, "Zazur: manter a tela ligada");
    EXPECT_EQ(power->heldAssertions().begin()->second.level, 255);
  }
  EXPECT_TRUE(power->heldAssertions().empty());  // released when it goes away
  power->setAssertionsFail(true);
  DisplayAwakeAssertion b(power);
  b.setEnabled(true);
  EXPECT_FALSE(b.isHeld());
  power->setAssertionsFail(false);
  // A failed attempt is not remembered as enabled; otherwise this second call would be ignored as
  // a repeat.
  b.setEnabled(true);
  EXPECT_TRUE(b.isHeld());
}

TEST(AirPodsMonitor, ReadChainAfterConnection) {
  ManualClock clock;
  auto bt = std::make_shared<SimulatedBluetooth>();
  AirPodsMonitor monitor(bt, clock);
  Events events;
  monitor.start(events.sink());

  // Levels at once: one event at 1.5 s.
  auto pods = bt->addDevice(QStringLiteral("AirPods Pro de Ana"), QStringLiteral("aa"));
  // Only the right level is usable: here 0 means no reading, and 101 lies outside the percentage
  // range. One valid level is enough to raise the event.
  pods->setProperty("batteryPercentLeft", 0);
  pods->setProperty("batteryPercentRight", 80);
  pods->setProperty("batteryPercentCase", 101);
  bt->connect(pods);
  clock.advance(1.4);
  EXPECT_TRUE(events.list.empty());
  clock.advance(0.1);
  ASSERT_EQ(events.list.size(), 1u);
  const auto& b = events.list[0].as<OverlayEvent::AirPods>()->battery;
  EXPECT_EQ(b.left, std::nullopt);
  EXPECT_EQ(b.right, 80);
  EXPECT_EQ(b.caseLevel, std::nullopt);
  EXPECT_EQ(b.model, HeadphoneModel::airPodsPro);
  // Passes the second look at 4.0 s, which stays silent because the first one has already reported
  // this connection.
  clock.advance(10);
  EXPECT_EQ(events.list.size(), 1u);

  // Levels between the looks: the event comes at 4.0 s.
  auto later = bt->addDevice(std::nullopt, QStringLiteral("bb"));
  bt->connect(later);
  // The first look at 1.5 s has gone by without levels. The level set at 2.0 s waits for the
  // second look, so 3.9 s is still silent and 4.0 s reports.
  clock.advance(2);
  later->setProperty("batteryPercentSingle", 55);
  clock.advance(1.9);
  EXPECT_EQ(events.list.size(), 1u);
  clock.advance(0.1);
  ASSERT_EQ(events.list.size(), 2u);
  // A device without a name is reported under this default name.
  EXPECT_EQ(events.list[1].as<OverlayEvent::AirPods>()->battery.deviceName, "AirPods");
  EXPECT_EQ(events.list[1].as<OverlayEvent::AirPods>()->battery.single, 55);

  // Never any level: an event without levels right after the second look.
  auto silent = bt->addDevice(QStringLiteral("Fones"), QStringLiteral("cc"));
  bt->connect(silent);
  clock.advance(4);
  ASSERT_EQ(events.list.size(), 3u);
  EXPECT_FALSE(events.list[2].as<OverlayEvent::AirPods>()->battery.hasAnyReading());

  // Gone after a second, or not a headset: nothing.
  auto brief = bt->addDevice(QStringLiteral("AirPods"), QStringLiteral("dd"));
  brief->setProperty("batteryPercentLeft", 50);
  bt->connect(brief);
  clock.advance(1);
  // Disconnected at 1.0 s, before the first look at 1.5 s, so even its valid level is not
  // reported.
  bt->disconnect(brief);
  auto mouse = bt->addDevice(QStringLiteral("Mouse"), QStringLiteral("ee"), 5);
  mouse->setProperty("batteryPercentSingle", 50);
  bt->connect(mouse);
  clock.advance(10);
  EXPECT_EQ(events.list.size(), 3u);

  // After stop, a pending look finds no callback.
  auto last = bt->addDevice(QStringLiteral("AirPods Max"), QStringLiteral("ff"));
  last->setProperty("batteryPercentSingle", 50);
  bt->connect(last);
  // Stops between the connection and its first look, while that look is still waiting on the
  // clock.
  monitor.stop();
  clock.advance(10);
  EXPECT_EQ(events.list.size(), 3u);
}

TEST(AirPodsMonitor, CurrentBatteryTakesTheFirstConnectedHeadsetWithLevels) {
  auto bt = std::make_shared<SimulatedBluetooth>();
  // Never started: currentBattery reads the connected devices directly, without callbacks or
  // timers.
  AirPodsMonitor monitor(bt);
  EXPECT_EQ(monitor.currentBattery(), std::nullopt);
  auto first = bt->addDevice(QStringLiteral("Beats"), QStringLiteral("1"));
  auto second = bt->addDevice(QStringLiteral("AirPods"), QStringLiteral("2"));
  second->setProperty("batteryPercentLeft", 40);
  // The product ID settles the model: the name says only AirPods, yet the result is airPodsPro.
  second->setProperty("productID", 0x2014);
  bt->connect(first);
  bt->connect(second);
  ASSERT_TRUE(monitor.currentBattery());
  // The first headset is connected but has no levels, so it is passed over rather than ending the
  // search with no result.
  EXPECT_EQ(monitor.currentBattery()->left, 40);
  EXPECT_EQ(monitor.currentBattery()->model, HeadphoneModel::airPodsPro);
  // Text is not converted to a level. The only headset with a level thus loses it, and there is no
  // battery to return.
  second->setProperty("batteryPercentLeft", QString("40"));  // not a number
  EXPECT_EQ(monitor.currentBattery(), std::nullopt);
}

TEST(MagicPeripheralMonitor, BaselineAnnouncementsAndChecks) {
  ManualClock clock;
  auto registry = std::make_shared<SimulatedPeripheralRegistry>();
  auto power = std::make_shared<SimulatedPowerManagement>();
  auto keyboard = registry->attach(SimulatedPeripheralRegistry::peripheral("Magic Keyboard", 15, "k1"));
  MagicPeripheralMonitor monitor(registry, power, clock);
  Events events;
  monitor.start(events.sink());
  // Runs the first periodic check, which finds the same 15 % as at the start. A peripheral already
  // attached is not announced as connected.
  clock.advance(300);  // present at start at 15 %: baseline only
  EXPECT_TRUE(events.list.empty());
  keyboard->setProperty("BatteryPercent", 10);
  // The next check, at 600 s, sees the drop from 15 to 10 and raises the low warning.
  clock.advance(300);
  ASSERT_EQ(events.list.size(), 1u);
  EXPECT_EQ(events.list[0].as<OverlayEvent::Peripheral>()->battery,
            (PeripheralBattery{"Magic Keyboard", PeripheralKind::keyboard, 10, PeripheralBattery::Reason::low}));

  // A new mouse reporting only after 4 s: announced at the second look (5 s).
  auto mouse = registry->attach(SimulatedPeripheralRegistry::peripheral("Magic Mouse", std::nullopt, "m1"));
  clock.advance(4);
  mouse->setProperty("BatteryPercent", 80);
  // Stops at 4.9 s after the connection, just short of the second look, although the level has
  // been there since 4 s.
  clock.advance(0.9);
  EXPECT_EQ(events.list.size(), 1u);
  clock.advance(0.1);
  ASSERT_EQ(events.list.size(), 2u);
  EXPECT_EQ(events.list[1].as<OverlayEvent::Peripheral>()->battery.reason, PeripheralBattery::Reason::connected);

  // Within 30 s of a wake connections are quiet; a device that never reports
  // gives nothing.
  power->wake();
  // Has a level from the outset and would normally be announced; only the recent wake keeps it
  // quiet. The wake must therefore come before the attachment.
  registry->attach(SimulatedPeripheralRegistry::peripheral("Magic Trackpad", 70, "t1"));
  registry->attach(SimulatedPeripheralRegistry::peripheral("Magic Trackpad 2", std::nullopt, "t2"));
  // Six seconds go past the second look at 5 s, so no connection look is still outstanding for
  // either trackpad.
  clock.advance(6);
  EXPECT_EQ(events.list.size(), 2u);

  monitor.stop();
  registry->attach(SimulatedPeripheralRegistry::peripheral("Outro Mouse", 50, "m2"));
  // Long enough for both connection looks and two periodic checks, had any outlived the stop.
  clock.advance(600);
  EXPECT_EQ(events.list.size(), 2u);
  EXPECT_EQ(registry->watcherCount(), 0);
}

TEST(MagicPeripheralMonitor, ReadingsAndRefusals) {
  SimulatedRegistryService s({{"Product", "Magic Mouse"}, {"BatteryPercent", 0}, {"SerialNumber", "S"}});
  EXPECT_EQ(MagicPeripheralMonitor::reading(s)->id, "S");
  // Unlike with the headsets, 0 is a real level here; 101 is still refused.
  EXPECT_EQ(MagicPeripheralMonitor::reading(s)->level, 0);
  s.setProperty("BatteryPercent", 101);
  EXPECT_FALSE(MagicPeripheralMonitor::reading(s));
  SimulatedRegistryService internal({{"Product", "Internal Keyboard"}, {"BatteryPercent", 50}});
  // Refused because of the product, since its level of 50 is valid.
  EXPECT_FALSE(MagicPeripheralMonitor::reading(internal));
  SimulatedRegistryService bare({{"Product", "Magic Mouse"}, {"BatteryPercent", 50}});
  // Without a serial number the product name serves as the id, so two such devices with the same
  // name share one.
  EXPECT_EQ(MagicPeripheralMonitor::reading(bare)->id, "Magic Mouse");

  ManualClock clock;
  auto registry = std::make_shared<SimulatedPeripheralRegistry>();
  registry->setRegistrationStatus(-536870201);
  MagicPeripheralMonitor monitor(registry, std::make_shared<SimulatedPowerManagement>(), clock);
  monitor.start([](const OverlayEvent&) {});
  // A registration that did not succeed makes start give up before it schedules anything.
  EXPECT_EQ(clock.pendingCount(), 0u);  // no timer
}

TEST(DragSessionMonitor, FollowsFileDragsOnly) {
  ManualClock clock;
  auto monitors = std::make_shared<SimulatedEventMonitors>();
  DragSessionMonitor drag(monitors, clock);
  std::vector<QPointF> moves;
  int ended = 0;
  drag.start([&](QPointF p) { moves.push_back(p); }, [&] { ++ended; });
  drag.start([&](QPointF p) { moves.push_back(p); }, [&] { ++ended; });
  // The second start adds no further monitors; doubled ones would report each move twice.
  EXPECT_EQ(monitors->monitorCount(), 2);

  // Text dragged in another application.
  monitors->mouseDown({10, 10});
  monitors->writeDragPasteboard({"public.utf8-plain-text"});
  monitors->drag({20, 20});
  monitors->mouseUp();
  clock.advance(1);
  EXPECT_TRUE(moves.empty());

  // A pasteboard filled before the mouse-down does not count.
  monitors->writeDragPasteboard({EventMonitors::fileURLType});
  // The mouse-down marks the state of the pasteboard, and only what is written after it belongs to
  // this drag. The loop below differs in just that order.
  monitors->mouseDown({10, 10});
  monitors->drag({20, 20});
  EXPECT_TRUE(moves.empty());
  monitors->mouseUp();

  // The second round repeats the same steps to show that a finished drag leaves nothing behind
  // that blocks or alters the next.
  for (int round = 0; round < 2; ++round) {
    moves.clear();
    ended = 0;
    monitors->mouseDown({100, 100});
    monitors->writeDragPasteboard({EventMonitors::fileURLType});
    monitors->drag({110, 100});
    monitors->drag({120, 100});  // ignored while followed
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], QPointF(110, 100));
    // Moves the pointer without a drag event. While a drag is followed, the position is read every
    // 0.05 s, so two ticks bring the count from 1 to 3.
    monitors->moveTo({130, 90});
    clock.advance(0.05);
    clock.advance(0.05);
    EXPECT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves.back(), QPointF(130, 90));
    monitors->mouseUp();
    // This tick notices the released button and reports the end without another move. The half
    // second after it shows that the polling is over and the end comes once.
    clock.advance(0.05);
    clock.advance(0.5);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(moves.size(), 3u);
  }

  monitors->mouseDown({100, 100});
  monitors->writeDragPasteboard({EventMonitors::fileURLType});
  monitors->drag({110, 100});
  drag.stop();
  clock.advance(1);
  // Still the 1 from the last round: stopping in mid-drag drops the polling without calling the
  // end handler.
  EXPECT_EQ(ended, 1);  // a stop reports no end
  EXPECT_EQ(monitors->monitorCount(), 0);
}

TEST(ScrollGestureMonitor, GlobalAndLocalScrolls) {
  auto monitors = std::make_shared<SimulatedEventMonitors>();
  ScrollGestureMonitor scroll(monitors);
  std::vector<ScrollPhase> phases;
  scroll.start([&](const InputEvent& e) { phases.push_back(scrollPhase(e)); });
  scroll.start([&](const InputEvent& e) { phases.push_back(scrollPhase(e)); });
  // One monitor serves scrolls elsewhere and one serves the application's own windows. Starting
  // again does not add to them, so phases gets one entry per scroll.
  EXPECT_EQ(monitors->monitorCount(), 2);
  InputEvent e;
  e.phase = InputEvent::phaseBegan;
  monitors->scrollElsewhere(e);
  e.phase = InputEvent::phaseNone;
  e.momentumPhase = InputEvent::phaseChanged;
  const auto delivered = monitors->scrollInOwnWindow(e);
  ASSERT_TRUE(delivered);
  // The handler only observes: the event comes back unchanged, so the window can still scroll.
  EXPECT_EQ(*delivered, e);
  // The second event has no phase of its own, so its momentum phase decides and it counts as
  // momentum.
  EXPECT_EQ(phases, (std::vector<ScrollPhase>{ScrollPhase::began, ScrollPhase::momentum}));
  scroll.stop();
  EXPECT_EQ(monitors->monitorCount(), 0);
}

TEST(ScrollGestureMonitor, OwnWindowsWheelEventsReachTheHandlerAndTheWindow) {
  auto monitors = std::make_shared<SimulatedEventMonitors>();
  ScrollGestureMonitor scroll(monitors);
  std::vector<InputEvent> seen;
  scroll.start([&](const InputEvent& e) { seen.push_back(e); });
  // Counts wheel events that really arrive, to show that watching them does not consume them.
  struct Window : QWindow {
    int wheels = 0;
    void wheelEvent(QWheelEvent*) override { ++wheels; }
  } window;
  // Carries both a pixel delta of 12 and an angle delta of 120. The pixel delta is the one used,
  // which gives the 12 below and marks the deltas as precise.
  QWheelEvent wheel(QPointF(5, 5), QPointF(100, 100), QPoint(0, 12), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::ScrollUpdate, false);
  QCoreApplication::sendEvent(&window, &wheel);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(scrollPhase(seen[0]), ScrollPhase::changed);
  EXPECT_TRUE(seen[0].hasPreciseScrollingDeltas);
  EXPECT_EQ(seen[0].scrollingDeltaY, 12);
  EXPECT_EQ(window.wheels, 1);  // still delivered to the window
  scroll.stop();
  // The same event sent again after stop no longer reaches the handler.
  QCoreApplication::sendEvent(&window, &wheel);
  EXPECT_EQ(seen.size(), 1u);
}
