/*
 * Runs the application delegate on in-memory system services and follows volume changes up to the
 * overlay in the view model. There are two routes: a key swallowed by the interceptor, which needs
 * accessibility trust, and a change made elsewhere, which a monitor picks up without it. SetUp
 * takes the simulators out of the System, and launch hands that same System to the delegate, so
 * what a test changes is what the application sees. Trust has to be set before launch.
 */
#include "Zazur/shell/AppDelegate.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// The whole road of a volume key: the simulated system presses it, the
// interceptor's tap swallows it and steps the simulated output, and the
// slider reaches the notch through NotchViewModel.present.
class MediaKeyRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    system = System::inMemory();
    taps = std::dynamic_pointer_cast<SimulatedEventTaps>(system.eventTaps);
    audio = std::dynamic_pointer_cast<SimulatedCoreAudio>(system.coreAudio);
    trust = std::dynamic_pointer_cast<SimulatedAccessibilityTrust>(system.accessibilityTrust);
    // The casts give null if the System holds another implementation; stopping here avoids a null
    // dereference on the next line.
    ASSERT_TRUE(taps && audio && trust);
    audio->setVolume(SimulatedCoreAudio::builtInSpeakers, 0.5f);
  }
  void TearDown() override {
    // The delegate is null when SetUp failed or the test never launched. Termination runs before
    // destruction, while the delegate is still whole.
    if (delegate) delegate->applicationWillTerminate();
    delegate.reset();
  }
  void launch() {
    AppDelegate::Options options;
    options.info = QVariantMap{};
    options.terminate = [] {};
    options.version = [] { return QStringLiteral("1.0.0"); };
    delegate = std::make_unique<AppDelegate>(system, options);
    delegate->applicationDidFinishLaunching();
  }
  float volume() const { return *audio->device(SimulatedCoreAudio::builtInSpeakers)->volume; }

  // Declared first and so destroyed last, after the delegate and the system.
  test::TempHome home;
  System system;
  std::shared_ptr<SimulatedEventTaps> taps;
  std::shared_ptr<SimulatedCoreAudio> audio;
  std::shared_ptr<SimulatedAccessibilityTrust> trust;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace

TEST_F(MediaKeyRoad, VolumeUpStepsTheOutputIsSwallowedAndShowsTheSliderAtTheNotch) {
  trust->trusted = true;
  launch();
  ASSERT_TRUE(delegate->mediaKeys().isRunning());
  // isRunning is already true while the tap is still being made, so a key posted without this wait
  // could slip past it.
  ASSERT_TRUE(test::waitUntil([&] { return taps->enabledTapCount() == 1; }));
  EXPECT_EQ(taps->postMediaKey(0, true), std::nullopt);  // swallowed: the system shows nothing
  EXPECT_FLOAT_EQ(volume(), 0.5625f);
  ASSERT_TRUE(test::waitUntil([&] { return delegate->viewModel()->activeOverlay().has_value(); }));
  const auto* slider = delegate->viewModel()->activeOverlay()->as<OverlayEvent::Volume>();
  ASSERT_TRUE(slider);
  EXPECT_DOUBLE_EQ(slider->level, 0.5625);

  // Replacing the volume display switched off: the key goes to the system.
  delegate->settings().replaceSystemHUD = false;
  // The setting takes effect during the assignment. Brightness is still taken over, so the
  // interceptor keeps running and merely lets volume keys through.
  EXPECT_EQ(delegate->mediaKeys().takenOverHUDs(), OverlayKindSet{OverlayKind::brightness});
  EXPECT_TRUE(taps->postMediaKey(0, true).has_value());
  delegate->settings().replaceBrightnessHUD = false;
  // With the last kind given up there is nothing left to take over, so the interceptor stops and
  // its tap is removed.
  EXPECT_FALSE(delegate->mediaKeys().isRunning());
  ASSERT_TRUE(test::waitUntil([&] { return taps->liveTapCount() == 0; }));
}

TEST_F(MediaKeyRoad, WithoutAccessibilityTheSystemKeepsItsDisplays) {
  launch();
  // Trust was not granted before launch, so the interceptor never starts and the key leaves the
  // volume at 0.5.
  EXPECT_FALSE(delegate->mediaKeys().isRunning());
  EXPECT_TRUE(taps->postMediaKey(0, true).has_value());
  EXPECT_FLOAT_EQ(volume(), 0.5f);
}

TEST_F(MediaKeyRoad, AVolumeChangeMadeElsewhereReachesTheNotchThroughThePolicy) {
  launch();
  ASSERT_EQ(delegate->overlaySources().size(), 9u);
  // Let the volume monitor attach to the default device on its queue.
  ASSERT_TRUE(test::waitUntil([&] { return audio->listenerCount() >= 5; }));
  // Made only after the listeners are attached; an earlier change could go unnoticed and leave the
  // next wait to time out.
  audio->setVolume(SimulatedCoreAudio::builtInSpeakers, 0.25f);
  ASSERT_TRUE(test::waitUntil([&] { return delegate->viewModel()->activeOverlay().has_value(); }));
  EXPECT_EQ(*delegate->viewModel()->activeOverlay(), OverlayEvent(OverlayEvent::Volume{0.25, false}));
}
