/*
 * Covers the menu that picks the audio output: how its entries are built, how the AirPlay button
 * is found in a widget tree, and what choosing an entry does. A device entry switches the default
 * output of a simulated audio system. The AirPlay entry opens a route popover through a bridge,
 * and its open state travels on to the notch's view model. That path is spread over several event
 * loop turns, which the tests run one by one with turn().
 */
#include "Zazur/nowplaying/OutputDeviceMenuButton.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/nowplaying/PlayerPageView.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;
using Entry = OutputMenuEntry;
namespace audio = platform::audio;

namespace {
void turn() { QCoreApplication::processEvents(); }

// The flag belongs to the class and not to one picker, so it outlives a test; the destructor
// clears it, and the later test that expects the popover to close by itself depends on that.
struct HoldPopover {
  HoldPopover() { platform::RoutePickerView::setHoldsPopoverForTesting(true); }
  ~HoldPopover() { platform::RoutePickerView::setHoldsPopoverForTesting(false); }
};
}  // namespace

TEST(OutputMenuEntry, DevicesDividerAndAirPlay) {
  // The second argument says whether a route exists. The AirPlay entry carries device ID 0 and is
  // unchecked.
  EXPECT_EQ(Entry::make({}, true), (std::vector<Entry>{{Entry::Kind::airPlay, 0, QStringLiteral("AirPlay…"),
                                                        QStringLiteral("airplayaudio"), false}}))
      << "no divider without devices";
  const std::vector<AudioOutputDevice> devices{
      {40, QStringLiteral("Alto-falantes"), audio::transportBuiltIn, true, QStringLiteral("laptopcomputer")},
      {50, QStringLiteral("AirPods Max"), audio::transportBluetooth, false, QStringLiteral("airpodsmax")}};
  const auto entries = Entry::make(devices, true);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].isChecked);
  EXPECT_EQ(entries[1].deviceID, 50u);
  EXPECT_FALSE(entries[1].isChecked);
  EXPECT_EQ(entries[2].kind, Entry::Kind::divider);
  EXPECT_EQ(entries[3].kind, Entry::Kind::airPlay);

  // Where no route exists the devices stand alone.
  const auto alone = Entry::make(devices, false);
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[1].kind, Entry::Kind::device);
  EXPECT_TRUE(Entry::make({}, false).empty());
}

TEST(AirPlayTrigger, FindsTheFirstButtonDepthFirst) {
  QWidget root;
  auto* inner = new QWidget(&root);
  auto* deep = new QPushButton(inner);
  // Added to root after inner, at a shallower level: a breadth-first search would return this one,
  // while depth-first goes into inner before it.
  new QPushButton(&root);
  EXPECT_EQ(AirPlayTrigger::findButton(&root), deep);
  QWidget empty;
  EXPECT_EQ(AirPlayTrigger::findButton(&empty), nullptr);
  EXPECT_EQ(AirPlayTrigger::findButton(nullptr), nullptr);
  QPushButton self;
  EXPECT_EQ(AirPlayTrigger::findButton(&self), &self);
}

TEST(OutputDeviceMenuButton, ChoosingSwitchesTheDefaultOutput) {
  auto sim = std::make_shared<platform::SimulatedCoreAudio>();
  sim->addDevice({.id = 50, .name = QStringLiteral("AirPods Max"), .uid = QStringLiteral("am"),
                  .transport = audio::transportBluetooth});
  OutputDeviceMenuButton button(sim, 13, 32, {});
  EXPECT_EQ(button.size(), QSize(32, 32));
  EXPECT_EQ(button.model().currentSymbol(), QStringLiteral("laptopcomputer"));
  auto entries = button.entries();
  ASSERT_EQ(entries.size(), 2u);  // speakers, AirPods (the microphone is left out; no routes here)

  const int writes = sim->writeCount();
  button.choose(entries[0]);  // already the default: written again, still checked
  EXPECT_EQ(sim->writeCount(), writes + 1);
  EXPECT_TRUE(button.entries()[0].isChecked);

  // entries is the list read before the switch; the checks below read the menu anew, because the
  // check mark follows the default output.
  button.choose(entries[1]);
  EXPECT_EQ(sim->defaultOutput(), 50u);
  EXPECT_EQ(button.model().currentSymbol(), QStringLiteral("airpodsmax"));
  EXPECT_TRUE(button.entries()[1].isChecked);
  EXPECT_FALSE(button.entries()[0].isChecked);
}

TEST(OutputDeviceMenuButton, AirPlayPopoverHoldsTheNotchOpen) {
  // Must be set before the popover opens, which then stays up until dismissRoutes.
  HoldPopover hold;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings(defaults);
  NotchViewModel vm(NotchViewModel::Dependencies{.settings = settings});
  auto sim = std::make_shared<platform::SimulatedCoreAudio>();
  PlayerPageView page(vm, {}, OutputDeviceMenuButton::maker(sim));
  auto* button = dynamic_cast<OutputDeviceMenuButton*>(page.controls()->outputMenu());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Saída de áudio"));
  const auto airPlay = button->entries().back();
  ASSERT_EQ(airPlay.kind, Entry::Kind::airPlay);

  // Turn one carries out the click and shows the routes, turn two passes the news to the view
  // model. Closing is reported a turn late too, so the flag still holds right after dismissRoutes.
  button->choose(airPlay);
  EXPECT_FALSE(button->bridge()->pickerView()->isPresentingRoutes()) << "the click waits a turn";
  turn();
  EXPECT_TRUE(button->bridge()->pickerView()->isPresentingRoutes());
  EXPECT_FALSE(vm.isAirPlayPopoverOpen) << "the report waits a turn";
  turn();
  EXPECT_TRUE(vm.isAirPlayPopoverOpen);

  button->bridge()->pickerView()->dismissRoutes();
  EXPECT_TRUE(vm.isAirPlayPopoverOpen);
  turn();
  EXPECT_FALSE(vm.isAirPlayPopoverOpen);
}

TEST(OutputDeviceMenuButton, StandInPopoverEndsByItself) {
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings(defaults);
  NotchViewModel vm(NotchViewModel::Dependencies{.settings = settings});
  PlayerPageView page(vm, {}, OutputDeviceMenuButton::maker(std::make_shared<platform::SimulatedCoreAudio>()));
  auto* button = dynamic_cast<OutputDeviceMenuButton*>(page.controls()->outputMenu());
  button->openAirPlay();
  // No hold here, so the popover closes unprompted. Five turns leave room for opening, closing and
  // both reports.
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_FALSE(vm.isAirPlayPopoverOpen);
  EXPECT_FALSE(button->bridge()->pickerView()->isPresentingRoutes());
}
