// The notch in the running application: the delegate shows the pill, the
// pointer expands and collapses it, and a volume change made elsewhere
// shows the in-notch slider.

#include "Zazur/notch/NotchRootView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchWindowController.h"
#include "Zazur/shell/AppDelegate.h"
#include "platform/CoreAudio.h"
#include "support/FakeUpdateFramework.h"
#include "support/TempHome.h"

#include <QCoreApplication>

#include "support/DelegateOptions.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(NotchEndToEnd, PillHoverAndVolumeSlider) {
  test::TempHome home;
  ManualClock clock;
  platform::System system = platform::System::inMemory();
  system.defaults->set(QStringLiteral("hudStyle"), QStringLiteral("notch"));
  system.updateFramework = [](const QVariant&, const QString&) { return std::make_unique<test::FakeUpdateFramework>(); };
  auto* audio = static_cast<platform::SimulatedCoreAudio*>(system.coreAudio.get());
  auto* windowing = static_cast<platform::SimulatedNotchWindowing*>(system.notchWindowing.get());
  windowing->setPointer(QPointF(100, 100));
  auto options = test::quietDelegateOptions(clock);
  AppDelegate delegate(std::move(system), std::move(options));
  delegate.applicationDidFinishLaunching();
  QCoreApplication::processEvents();

  NotchWindowController* window = delegate.notchWindow();
  ASSERT_TRUE(window);
  ASSERT_EQ(window->panels().size(), 1u);
  const auto& entry = window->panels().begin()->second;
  EXPECT_TRUE(entry.panel->isVisible());
  // The built-in display is 1512 points wide: the pill is centred on it.
  EXPECT_EQ(entry.panel->geometry().center().x(), 755);
  EXPECT_EQ(entry.root->layout().content, NotchContent::collapsed);

  // Hover expands, leaving collapses.
  windowing->setPointer(QPointF(756, 980));
  window->samplePointer();
  QCoreApplication::processEvents();
  EXPECT_TRUE(delegate.viewModel()->isExpanded());
  EXPECT_EQ(entry.root->layout().content, NotchContent::expanded);
  windowing->setPointer(QPointF(100, 100));
  window->samplePointer();
  QCoreApplication::processEvents();
  EXPECT_FALSE(delegate.viewModel()->isExpanded());

  // A volume change made elsewhere shows the slider, then goes away.
  audio->setVolume(platform::SimulatedCoreAudio::builtInSpeakers, 0.75f);
  // The monitor reads the device on its own queue and hands the event over.
  ASSERT_TRUE(test::waitUntil([&] { return delegate.viewModel()->activeOverlay().has_value(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(entry.root->layout().content, NotchContent::slider);
  EXPECT_EQ(entry.root->layout().pillSize.width(), std::max(entry.root->screen().notchSize.width() + 128, 320.0));
  clock.advance(2.0);
  QCoreApplication::processEvents();
  EXPECT_EQ(entry.root->layout().content, NotchContent::collapsed);
  delegate.applicationWillTerminate();
}

// AirPods that are already the default output when the app starts are the
// notch's headphones in use.
TEST(NotchEndToEnd, DefaultOutputAtStartIsTheHeadphoneInUse) {
  test::TempHome home;
  ManualClock clock;
  platform::System system = platform::System::inMemory();
  system.updateFramework = [](const QVariant&, const QString&) { return std::make_unique<test::FakeUpdateFramework>(); };
  auto* audio = static_cast<platform::SimulatedCoreAudio*>(system.coreAudio.get());
  platform::SimulatedCoreAudio::Device airpods;
  airpods.id = 77;
  airpods.name = QStringLiteral("AirPods Pro de Ana");
  airpods.uid = QStringLiteral("airpods-77");
  airpods.transport = platform::audio::transportBluetooth;
  audio->addDevice(airpods);
  audio->setDefaultOutput(77);
  AppDelegate delegate(std::move(system), test::quietDelegateOptions(clock));
  delegate.applicationDidFinishLaunching();
  ASSERT_TRUE(delegate.viewModel());
  EXPECT_EQ(delegate.viewModel()->headphoneInUse(), HeadphoneModel::airPodsPro);
}
