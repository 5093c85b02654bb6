/*
 * Posts simulated media keys to a MediaKeyInterceptor and checks who ends up handling them. The
 * fixture builds the interceptor on simulated taps, audio, display and session, and the tests
 * change those doubles while it runs. postMediaKey answers with no value when the tap swallowed
 * the key and with a value when the key went on to the system. A swallowed key steps the volume or
 * brightness at once, but its event reaches the callback later, so tests wait before they read
 * presented. Starting and stopping also finish later than the call, hence the waits on the tap
 * counts.
 */
#include "Zazur/system/MediaKeyInterceptor.h"
#include "Zazur/system/SessionLockObserver.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Key codes as postMediaKey takes them in its first argument.
constexpr int soundUp = 0, soundDown = 1, brightnessUp = 2, muteKey = 7;
constexpr AudioObjectID speakers = SimulatedCoreAudio::builtInSpeakers;

class InterceptorFixture : public ::testing::Test {
 protected:
  // Starts at 0.5 because sixteenths and sixty-fourths added to it are exact in a float, so the
  // expected levels below carry no rounding.
  void SetUp() override {
    audio->setVolume(speakers, 0.5f);
    // The lock and trust answers are callbacks, not values, so a test can lock the session or
    // withdraw trust after the interceptor has been built.
    interceptor = std::make_unique<MediaKeyInterceptor>(
        taps, std::make_unique<VolumeControl>(audio), brightness, [this] { return SessionState::isScreenLocked(*session); },
        [this] { return trusted.load(); });
  }
  // Returns only once the tap is enabled; a key posted earlier could still pass to the system. The
  // ASSERT leaves only this helper when it fails, not the calling test.
  void startTakingOver(OverlayKindSet kinds) {
    interceptor->setTakenOverHUDs(std::move(kinds));
    interceptor->start(sink());
    ASSERT_TRUE(test::waitUntil([&] { return taps->enabledTapCount() == 1; }));
  }
  OverlayEventSource::Callback sink() {
    return [this](const OverlayEvent& e) { presented.push_back(e); };
  }
  // Waits for at least n events, so a surplus event does not fail here but shows up in later
  // indexes.
  bool waitForPresented(std::size_t n) {
    return test::waitUntil([&] { return presented.size() >= n; });
  }
  float volume() { return *audio->device(speakers)->volume; }

  std::shared_ptr<SimulatedEventTaps> taps = std::make_shared<SimulatedEventTaps>();
  std::shared_ptr<SimulatedCoreAudio> audio = std::make_shared<SimulatedCoreAudio>();
  std::shared_ptr<SimulatedDisplayServices> display = std::make_shared<SimulatedDisplayServices>();
  DisplayBrightness brightness{display};
  std::shared_ptr<SimulatedSession> session = std::make_shared<SimulatedSession>();
  // Atomic, so the trust callback may read it on a thread other than the test's.
  std::atomic<bool> trusted{true};
  std::unique_ptr<MediaKeyInterceptor> interceptor;
  std::vector<OverlayEvent> presented;
};

}  // namespace

TEST_F(InterceptorFixture, VolumeUpStepsSwallowsAndPresents) {
  startTakingOver({OverlayKind::volume});
  EXPECT_EQ(taps->postMediaKey(soundUp, true), std::nullopt);  // swallowed
  EXPECT_EQ(taps->postMediaKey(soundUp, false), std::nullopt);  // its key-up too
  // One step is a sixteenth: 0.5 + 0.0625 = 0.5625. The key-up was swallowed without stepping
  // again.
  EXPECT_FLOAT_EQ(volume(), 0.5625f);
  ASSERT_TRUE(waitForPresented(1));
  EXPECT_EQ(presented[0], OverlayEvent(OverlayEvent::Volume{0.5625, false}));
  // Holding the key: every auto-repeat is one more step and one more event.
  taps->postMediaKey(soundUp, true, false, false, true);
  taps->postMediaKey(soundUp, true, false, false, true);
  // Two repeats add two sixteenths: 0.5625 + 0.125 = 0.6875.
  EXPECT_FLOAT_EQ(volume(), 0.6875f);
  ASSERT_TRUE(waitForPresented(3));
  // Brightness is not taken over: the system gets the key and shows its display.
  EXPECT_TRUE(taps->postMediaKey(brightnessUp, true).has_value());
  EXPECT_EQ(display->brightness(1), 0.5f);
  // Only the brightness key is counted; the four volume key events posted before it were
  // swallowed.
  EXPECT_EQ(taps->systemReceived().size(), 1u);
  EXPECT_EQ(taps->postMediaKey(muteKey, true), std::nullopt);
  ASSERT_TRUE(waitForPresented(4));
  // Index 3 is the mute: the first press gave event 0 and the two repeats gave events 1 and 2.
  EXPECT_TRUE(presented[3].as<OverlayEvent::Volume>()->isMuted);
}

TEST_F(InterceptorFixture, ModifiersLockAndUnadjustableDevices) {
  startTakingOver({OverlayKind::volume, OverlayKind::brightness});
  EXPECT_TRUE(taps->postMediaKey(soundUp, true, /*option*/ true).has_value());  // opens the system's settings
  EXPECT_FLOAT_EQ(volume(), 0.5f);
  // With the fourth argument true as well, the key is taken again, at a quarter of the usual step:
  // 0.5 - 0.015625 = 0.484375.
  EXPECT_EQ(taps->postMediaKey(soundDown, true, true, true), std::nullopt);
  EXPECT_FLOAT_EQ(volume(), 0.5f - 1.0f / 64);
  EXPECT_EQ(taps->postMediaKey(brightnessUp, true), std::nullopt);
  EXPECT_FLOAT_EQ(*display->brightness(1), 0.5625f);
  ASSERT_TRUE(waitForPresented(2));
  // The key passed on with option alone produced no event, so index 0 is the fine volume step and
  // index 1 the brightness.
  EXPECT_EQ(presented[1], OverlayEvent(OverlayEvent::Brightness{double(0.5625f)}));

  // While the session is locked all four keys pass through, although both kinds are still taken
  // over and the tap is still in place.
  session->setDictionaryLocked(true);
  for (int key : {soundUp, soundDown, brightnessUp, muteKey}) EXPECT_TRUE(taps->postMediaKey(key, true).has_value());
  // Unlocks first, so that the keys passed on below are explained by the device and not by the
  // lock.
  session->setDictionaryLocked(false);

  // An output without a settable main volume: volume and mute keys go to the system.
  SimulatedCoreAudio::Device fixed;
  fixed.id = 90;
  fixed.name = "HDMI";
  fixed.volumeSettable = false;
  audio->addDevice(fixed);
  audio->setDefaultOutput(90);
  EXPECT_TRUE(taps->postMediaKey(soundUp, true).has_value());
  EXPECT_TRUE(taps->postMediaKey(muteKey, true).has_value());
  // A key-up shares the fate of its key-down, so the system does not see half a press.
  EXPECT_TRUE(taps->postMediaKey(soundUp, false).has_value());  // its key-up too
  // Without a built-in display, brightness keys go to the system.
  display->setDisplays({{5, false, 0.5f}});
  EXPECT_TRUE(taps->postMediaKey(brightnessUp, true).has_value());
}

TEST_F(InterceptorFixture, StartingTwiceKeepsOneTapAndTheNewCallback) {
  startTakingOver({OverlayKind::volume});
  std::vector<OverlayEvent> second;
  // A second start on a running interceptor swaps the callback and keeps the tap. A second tap
  // would handle the same press twice.
  interceptor->start([&](const OverlayEvent& e) { second.push_back(e); });
  EXPECT_EQ(taps->liveTapCount(), 1);
  taps->postMediaKey(soundUp, true);
  ASSERT_TRUE(test::waitUntil([&] { return !second.empty(); }));
  EXPECT_TRUE(presented.empty());
  interceptor->stop();
  // isRunning turns false as soon as stop returns, while the tap itself goes away a little later,
  // so the next line has to wait.
  EXPECT_FALSE(interceptor->isRunning());
  ASSERT_TRUE(test::waitUntil([&] { return taps->liveTapCount() == 0; }));
  EXPECT_TRUE(taps->postMediaKey(soundUp, true).has_value());
}

TEST_F(InterceptorFixture, StopRightAfterStartLeavesNoTap) {
  interceptor->setTakenOverHUDs({OverlayKind::volume});
  // Each stop may arrive while the tap of the preceding start is still being set up. Repeating the
  // pair makes it likelier that a tap left behind by that overlap is seen.
  for (int i = 0; i < 20; ++i) {
    interceptor->start(sink());
    interceptor->stop();
  }
  ASSERT_TRUE(test::waitUntil([&] { return taps->liveTapCount() == 0; }));
  EXPECT_EQ(taps->enabledTapCount(), 0);
}

TEST_F(InterceptorFixture, NoTapWithoutTrustOrDecodingAndRetryAfterAFailure) {
  trusted = false;
  interceptor->start(sink());
  // Missing trust is found inside start itself, so no wait is needed here, unlike the refused tap
  // below.
  EXPECT_FALSE(interceptor->isRunning());
  trusted = true;
  taps->setRefusesTaps(true);
  interceptor->start(sink());
  EXPECT_TRUE(interceptor->isRunning());  // starting
  ASSERT_TRUE(test::waitUntil([&] { return !interceptor->isRunning(); }));
  taps->setRefusesTaps(false);
  // The same object can be started again after a refused tap, with no stop in between.
  startTakingOver({OverlayKind::volume});
  // The system switches the tap off; it is enabled again at once.
  taps->disableTaps(kEventTapDisabledByTimeout);
  ASSERT_TRUE(test::waitUntil([&] { return taps->enabledTapCount() == 1; }));
  EXPECT_EQ(taps->postMediaKey(soundUp, true), std::nullopt);

  auto other = std::make_shared<SimulatedEventTaps>();
  other->setBuildsSystemDefinedEvents(false);
  // Reports an unlocked session and granted trust, which leaves the failed decoding as the reason
  // for start to refuse.
  MediaKeyInterceptor undecodable(other, std::make_unique<VolumeControl>(audio), brightness, [] { return false; },
                                  [] { return true; });
  undecodable.setTakenOverHUDs({OverlayKind::volume});
  undecodable.start(sink());
  EXPECT_FALSE(undecodable.isRunning());
  EXPECT_FALSE(undecodable.decodesLikeAppKit());
}
