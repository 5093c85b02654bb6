/*
 * Checks device listing, volume and mute handling, and the overlay events that follow from them,
 * against a simulated audio system. A test changes the simulation, lets queued work run, then
 * compares return values or the collected events. The volume control tests also move a manual
 * clock, because a level just written counts for more than the device's own report for about a
 * second.
 */
#include "Zazur/audio/AudioOutputMonitor.h"
#include "Zazur/audio/VolumeControl.h"
#include "Zazur/audio/VolumeMonitor.h"

#include "support/TempHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {
constexpr AudioObjectID speakers = SimulatedCoreAudio::builtInSpeakers;

// The uid is simply the name, so two devices made with the same name would share it. Fields not
// set here keep the simulation's defaults.
SimulatedCoreAudio::Device device(AudioObjectID id, const QString& name, std::uint32_t transport) {
  SimulatedCoreAudio::Device d;
  d.id = id;
  d.name = name;
  d.uid = name;
  d.transport = transport;
  return d;
}
// Several passes, because handling one event may post another. It also gives an unwanted event the
// chance to show up before a test claims there was none.
void drain() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}
}  // namespace

TEST(CoreAudioOutput, DeviceListAndSymbols) {
  auto audio = std::make_shared<SimulatedCoreAudio>();
  auto unnamed = device(50, QString(), audio::transportUSB);
  audio->addDevice(unnamed);
  audio->addDevice(device(51, "AirPods Max", audio::transportBluetooth));
  CoreAudioOutput output(audio);
  const auto devices = output.outputDevices();
  ASSERT_EQ(devices.size(), 2u);  // no microphone, no nameless device
  EXPECT_EQ(devices[0], (AudioOutputDevice{speakers, "Alto-falantes do MacBook Pro", audio::transportBuiltIn, true,
                                           "laptopcomputer"}));
  EXPECT_EQ(devices[1].symbolName, "airpodsmax");
  EXPECT_FALSE(devices[1].isDefault);

  struct Case {
    const char* name;
    std::uint32_t transport;
    const char* symbol;
  };
  // The name is weighed before the transport: AirPods Max keeps its own symbol even over USB,
  // while JBL Flip, with no symbol of its own, gets the general one for Bluetooth.
  const Case cases[] = {{"AirPods Max", audio::transportUSB, "airpodsmax"},
                        {"Beats Studio Buds", audio::transportBluetooth, "beats.headphones"},
                        {"External Headphones", audio::transportBuiltIn, "headphones"},
                        {"HomePod mini", audio::transportAirPlay, "homepodmini.fill"},
                        {"Living Room", audio::transportAirPlay, "airplayaudio"},
                        {"MacBook Pro Speakers", audio::transportBuiltIn, "laptopcomputer"},
                        {"LG UltraFine", audio::transportHDMI, "tv"},
                        {"JBL Flip", audio::transportBluetooth, "headphones"},
                        {"Scarlett 2i2", audio::transportUSB, "hifispeaker.fill"}};
  for (const auto& c : cases) EXPECT_EQ(CoreAudioOutput::symbolName(c.name, c.transport), c.symbol) << c.name;

  audio->setDeviceListFails(true);
  EXPECT_TRUE(output.outputDevices().empty());
  // Only the first process counts: 201 has no bundle identifier and 202 an empty one. The device
  // list is still failing here, so the process list must not depend on it.
  audio->setProcesses({{200, QString("com.apple.Music")}, {201, std::nullopt}, {202, QString()}});
  ASSERT_EQ(CoreAudioQuery(audio).audioProcesses().size(), 1u);
  EXPECT_EQ(CoreAudioQuery(audio).audioProcesses()[0].bundleID, "com.apple.Music");
}

TEST(OutputDevices, MenuModelAndMonitorFollowTheDefaultDevice) {
  auto audio = std::make_shared<SimulatedCoreAudio>();
  OutputDeviceMenuModel menu(audio);
  EXPECT_EQ(menu.currentSymbol(), "laptopcomputer");
  AudioOutputMonitor monitor(audio);
  std::vector<OverlayEvent> events;
  monitor.start([&](const OverlayEvent& e) { events.push_back(e); });
  audio->addDevice(device(60, "AirPods Pro de Ana", audio::transportBluetooth));
  drain();
  EXPECT_TRUE(events.empty());  // a new device that is not the default
  EXPECT_EQ(menu.devices().size(), 2u);
  EXPECT_TRUE(menu.select(60));
  EXPECT_EQ(menu.currentSymbol(), "airpodspro");
  // Lets the first switch be reported before the next one, so that two separate events can be
  // expected.
  drain();
  audio->setDefaultOutput(speakers);
  drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], OverlayEvent(OverlayEvent::AudioOutput{"AirPods Pro de Ana", "airpodspro"}));
  EXPECT_EQ(events[1].as<OverlayEvent::AudioOutput>()->symbolName, "laptopcomputer");
  // Device 0 means there is no default output. The menu falls back to a generic speaker, and the
  // monitor reports nothing.
  audio->setDefaultOutput(0);
  drain();
  EXPECT_EQ(menu.currentSymbol(), "hifispeaker.fill");
  EXPECT_EQ(events.size(), 2u);
  monitor.stop();
  audio->setDefaultOutput(60);
  drain();
  EXPECT_EQ(events.size(), 2u);
}

TEST(VolumeControl, QuickPressesBuildOnTheWrittenLevel) {
  ManualClock clock;
  auto audio = std::make_shared<SimulatedCoreAudio>();
  audio->setVolume(speakers, 0.5f);
  // The device keeps reporting an old level after a write. A second press that trusted it would
  // compute 0.5 + 0.0625 = 0.5625 again instead of 0.625.
  audio->setReportsLag(true);
  VolumeControl volume(audio, clock);
  EXPECT_EQ(volume.adjust(0.0625f), (VolumeControl::Result{0.5625f, false}));
  clock.advance(0.2);
  EXPECT_EQ(volume.adjust(0.0625f), (VolumeControl::Result{0.625f, false}));
  // More than a second later the device's report counts again.
  audio->setVolume(speakers, 0.3f);
  clock.advance(1.0);
  // 0.3 + 0.0625 = 0.3625. Building on the written 0.625 would have given 0.6875.
  EXPECT_EQ(volume.adjust(0.0625f)->level, 0.3625f);
  audio->settle();
  // No time has passed since the last press, so this one builds on its result: 0.3625 + 0.5 =
  // 0.8625.
  EXPECT_EQ(volume.adjust(0.5f)->level, 0.8625f);
  clock.advance(2);
  audio->setVolume(speakers, 0.8f);
  // 0.8 + 0.5 = 1.3 is capped at 1, just as 0.2 − 0.5 below stops at 0.
  EXPECT_EQ(volume.adjust(0.5f)->level, 1.0f);
  clock.advance(2);
  audio->setVolume(speakers, 0.2f);
  EXPECT_EQ(volume.adjust(-0.5f)->level, 0.0f);
}

TEST(VolumeControl, RaisingUnmutesAndLoweringToZeroDoesNotMute) {
  ManualClock clock;
  auto audio = std::make_shared<SimulatedCoreAudio>();
  audio->setVolume(speakers, 0);
  audio->setMuted(speakers, true);
  VolumeControl volume(audio, clock);
  EXPECT_EQ(volume.adjust(0.0625f), (VolumeControl::Result{0.0625f, false}));
  EXPECT_FALSE(*audio->device(speakers)->mute);
  clock.advance(2);
  // A level of zero and the muted state are kept apart: the volume bottoms out while the flag
  // stays false.
  EXPECT_EQ(volume.adjust(-0.5f), (VolumeControl::Result{0, false}));
  clock.advance(2);
  EXPECT_EQ(volume.toggleMute(), (VolumeControl::Result{0, true}));
  EXPECT_TRUE(*audio->device(speakers)->mute);
  EXPECT_EQ(volume.toggleMute(), (VolumeControl::Result{0, false}));  // builds on the remembered mute
}

TEST(VolumeControl, SoftMuteOnDevicesWithoutMute) {
  ManualClock clock;
  auto audio = std::make_shared<SimulatedCoreAudio>();
  auto a = device(70, "USB", audio::transportUSB);
  a.volume = 0.5f;
  // The two devices lack mute in different ways: this one has no such property, the other has one
  // that cannot be set. Both need the volume itself lowered to zero instead.
  a.mute.reset();
  auto b = device(71, "USB 2", audio::transportUSB);
  b.volume = 0.4f;
  b.muteSettable = false;
  audio->addDevice(a);
  audio->addDevice(b);
  audio->setDefaultOutput(70);
  VolumeControl volume(audio, clock);
  EXPECT_EQ(volume.toggleMute(), (VolumeControl::Result{0, true}));
  EXPECT_EQ(volume.toggleMute(), (VolumeControl::Result{0.5f, false}));
  // Toggle, a volume key, toggle: the second toggle mutes again.
  clock.advance(2);
  EXPECT_EQ(volume.toggleMute(), (VolumeControl::Result{0, true}));
  // The key starts from the muted level, 0 + 0.0625, not from the 0.5 held before. It also ends
  // the soft mute, or the next toggle would restore 0.5 instead of muting.
  EXPECT_EQ(volume.adjust(0.0625f)->level, 0.0625f);
  EXPECT_EQ(volume.toggleMute(), (VolumeControl::Result{0, true}));
  // A soft mute of one device does not restore on another.
  audio->setDefaultOutput(71);
  clock.advance(2);
  audio->setVolume(71, 0);
  // This device is already at zero with nothing remembered for it, so the toggle must not bring
  // back a level from the other one.
  EXPECT_EQ(volume.toggleMute(), (VolumeControl::Result{0, true}));
  EXPECT_EQ(audio->device(71)->volume, 0.0f);

  audio->setDefaultOutput(0);
  EXPECT_EQ(volume.adjust(0.1f), std::nullopt);
  EXPECT_EQ(volume.toggleMute(), std::nullopt);
  EXPECT_FALSE(volume.canAdjust());
}

TEST(VolumeMonitor, ReportsEveryChangeOfTheDefaultDevice) {
  auto audio = std::make_shared<SimulatedCoreAudio>();
  audio->addDevice(device(80, "Fones", audio::transportBluetooth));
  VolumeMonitor monitor(audio);
  std::vector<OverlayEvent> events;
  monitor.start([&](const OverlayEvent& e) { events.push_back(e); });
  // The monitor attaches its listeners on a queue of its own, so a change made before that is done
  // could be missed.
  monitor.waitForQueue();
  EXPECT_EQ(monitor.followedDevice(), speakers);
  audio->setVolume(speakers, 0.25f);
  ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 1; }));
  audio->setMuted(speakers, true);
  audio->setVolume(80, 0.9f);  // not followed
  ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events[0], OverlayEvent(OverlayEvent::Volume{0.25, false}));
  // A mute change carries the current volume along, still 0.25.
  EXPECT_EQ(events[1], OverlayEvent(OverlayEvent::Volume{0.25, true}));
  audio->setDefaultOutput(80);
  monitor.waitForQueue();
  EXPECT_EQ(monitor.followedDevice(), 80u);
  // The former default is changed first. Were it still followed, the third event would carry 0.5
  // instead of 0.75.
  audio->setVolume(speakers, 0.5f);
  audio->setVolume(80, 0.75f);
  ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 3; }));
  EXPECT_EQ(events[2], OverlayEvent(OverlayEvent::Volume{0.75, false}));
  audio->setDefaultOutput(0);
  monitor.waitForQueue();
  EXPECT_EQ(monitor.followedDevice(), 0u);
  monitor.stop();
  audio->setDefaultOutput(80);
  audio->setVolume(80, 0.1f);
  drain();
  EXPECT_EQ(events.size(), 3u);
  // Stopping must remove the listeners on the device as well as those that watch for a new
  // default.
  EXPECT_EQ(audio->listenerCount(), 0);
}
