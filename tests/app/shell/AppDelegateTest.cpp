/*
 * Drives an AppDelegate through launch, settings changes, system events and termination, with
 * simulated platform services behind it. Tests usually build the delegate with the fixture's
 * make(), which keeps raw pointers to the simulated parts and then moves the System that holds
 * them into the delegate. Those pointers are therefore good only while that delegate lives. Time
 * passes only when the manual clock is advanced, and effects posted to the event loop appear after
 * processEvents().
 */
#include "Zazur/shell/AppDelegate.h"

#include "support/FakeUpdateFramework.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;
using Framework = zazur::test::FakeUpdateFramework;

namespace {


// The fixture's members outlive the delegate, which each test holds as a local; the lambdas that
// capture `this` and the shared clock depend on that.
class AppDelegateTest : public ::testing::Test {
 protected:
  // With withFeed the info map carries SUFeedURL and the delegate gets an updater; without it
  // updater() is null. A second call points defaults, statusBar and power at the newer System.
  std::unique_ptr<AppDelegate> make(bool withFeed) {
    System system = System::inMemory();
    defaults = system.defaults;
    system.updateFramework = [this](const QVariant&, const QString&) {
      auto f = std::make_unique<Framework>();
      // The raw pointer has to be taken here, as ownership leaves with the return value.
      framework = f.get();
      return f;
    };
    // Read before the std::move below, after which `system` no longer holds these objects; the
    // objects themselves keep their address.
    statusBar = static_cast<SimulatedStatusBar*>(system.statusBar.get());
    power = static_cast<SimulatedPowerManagement*>(system.power.get());
    AppDelegate::Options options{clock};
    options.info = withFeed ? QVariantMap{{"SUFeedURL", "https://updates.example/feed.json"}} : QVariantMap{};
    // Quitting is only counted, so the test process keeps running.
    options.terminate = [this] { ++quits; };
    options.version = [] { return QStringLiteral("1.0"); };
    options.changelogPath = [] { return std::optional<QString>(); };
    return std::make_unique<AppDelegate>(std::move(system), std::move(options));
  }
  // Opens the menu of the first status item and collects its titles in order, without separators.
  // A status item must exist, so call this after launch.
  QStringList menuTitles() {
    QStringList out;
    for (const auto& e : statusBar->items.at(0)->open())
      if (!e.isSeparator) out << e.title;
    return out;
  }

  test::TempHome home;  // the tray folder and other Application Support files
  ManualClock clock;
  std::shared_ptr<UserDefaults> defaults;
  SimulatedStatusBar* statusBar = nullptr;
  SimulatedPowerManagement* power = nullptr;
  Framework* framework = nullptr;
  int quits = 0;
};

}  // namespace

// applicationWillTerminate() is called three times here, yet the count ends at 1: the call before
// launch and the repeated one at the end are not counted.
TEST_F(AppDelegateTest, StartsOnceAndStopsOnceOnlyAfterStarting) {
  auto d = make(false);
  d->applicationWillTerminate();
  EXPECT_EQ(d->terminations(), 0) << "a termination before start stops nothing";
  d->showSettings();
  EXPECT_FALSE(d->applicationShouldHandleReopen(false));  // nothing to show yet

  d->applicationDidFinishLaunching();
  EXPECT_TRUE(d->featuresStarted());
  ASSERT_NE(d->statusItem(), nullptr);
  StatusItemController* item = d->statusItem();
  d->startFeatures();
  EXPECT_EQ(d->statusItem(), item) << "a second start does nothing";
  EXPECT_EQ(statusBar->items.size(), 1u);
  EXPECT_EQ(d->overlaySources().size(), 9u);
  EXPECT_NE(d->notchWindow(), nullptr);
  ASSERT_NE(d->trayStore(), nullptr);
  EXPECT_EQ(d->viewModel()->tray(), d->trayStore());
  EXPECT_EQ(d->trayStore()->directory(), TrayStore::defaultDirectory());
  EXPECT_TRUE(d->trayStore()->directory().startsWith(home.path()));
  EXPECT_FALSE(d->applicationShouldTerminateAfterLastWindowClosed());

  // Choosing the item only reaches Options::terminate; the termination notice is sent by hand in
  // the next lines.
  EXPECT_TRUE(statusBar->items[0]->choose("Sair do Zazur"));
  EXPECT_EQ(quits, 1);
  d->applicationWillTerminate();
  d->applicationWillTerminate();
  EXPECT_EQ(d->terminations(), 1);
}

TEST_F(AppDelegateTest, FreshHomeShowsTheOnboardingAndTheMenu) {
  auto d = make(false);
  d->applicationDidFinishLaunching();
  ASSERT_NE(d->launchWindows()->window(), nullptr);
  EXPECT_EQ(d->launchWindows()->window()->windowTitle(), "Boas-vindas ao Zazur");
  // Without a feed the list has no entry for update checks.
  EXPECT_EQ(menuTitles(), (QStringList{"Zazur 1.0", "Permitir Acessibilidade para esconder o aviso do sistema…",
                                       "Ajustes…", "Tocar efeito do iPhone (Portal)", "Novidades…",
                                       "Sobre o Zazur", "Sair do Zazur"}));
  // Quitting while it is open records nothing: it comes back next time.
  d->terminate();
  // The order matters: terminate() first makes this close part of quitting, whereas a plain close
  // of the onboarding stores it as completed.
  d->launchWindows()->window()->close();
  EXPECT_FALSE(defaults->contains("hasCompletedOnboarding"));

  // The result is false before and after launch alike, so the settings window is what shows that
  // the reopen was acted on.
  EXPECT_FALSE(d->applicationShouldHandleReopen(true));
  ASSERT_NE(d->statusItem()->settingsWindow(), nullptr) << "reopen shows the settings";
  EXPECT_TRUE(d->statusItem()->settingsWindow()->isVisible());
}

TEST_F(AppDelegateTest, UpdaterIsWiredToTheNotch) {
  auto without = make(false);
  EXPECT_EQ(without->updater(), nullptr);

  // This make() repoints statusBar, so menuTitles() below reads the menu of this delegate and not
  // that of `without`, which is still alive.
  auto d = make(true);
  ASSERT_NE(d->updater(), nullptr);
  d->applicationDidFinishLaunching();
  EXPECT_EQ(framework->backgroundChecks, 1) << "the launch check";
  EXPECT_TRUE(menuTitles().contains("Buscar atualizações…"));

  framework->delegate->willHandleShowingUpdate(false, {"2.0"}, UpdateStage::notDownloaded);
  // The prompt version is set within the delegate call, while availableUpdate() changes only once
  // the event loop has run.
  EXPECT_EQ(d->viewModel()->updatePromptVersion(), std::optional<QString>("2.0"));
  EXPECT_FALSE(d->viewModel()->availableUpdate().has_value()) << "forwarded on a later turn";
  QCoreApplication::processEvents();
  EXPECT_EQ(d->viewModel()->availableUpdate(), std::optional<QString>("2.0"));

  int installs = 0;
  framework->delegate->willInstallUpdateOnQuit({"2.0"}, [&installs] { ++installs; });
  QCoreApplication::processEvents();
  EXPECT_EQ(d->viewModel()->readyUpdateVersion(), std::optional<QString>("2.0"));
  // installUpdate() on the view model ends in the action handed over above, so the counter shows
  // that the whole path is connected.
  d->viewModel()->installUpdate();
  EXPECT_EQ(installs, 1);
}

// The limit is taken when the hold begins. It starts at 30 minutes, or 1800 s; the change to one
// hour comes after 1000 s, and another 800 s still ends the hold.
TEST_F(AppDelegateTest, KeepDisplayAwakeLimit) {
  auto d = make(false);
  d->applicationDidFinishLaunching();
  auto& s = d->settings();
  s.keepAwakeLimit = KeepAwakeLimit::minutes30;
  s.keepDisplayAwake = true;
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->displayAwake().isHeld());
  clock.advance(1000);
  s.keepAwakeLimit = KeepAwakeLimit::hour1;  // a running limit is not changed
  QCoreApplication::processEvents();
  clock.advance(800);
  EXPECT_FALSE(d->displayAwake().isHeld()) << "ends after 1800 s although the setting stays on";
  EXPECT_TRUE(d->isDisplayAwakeWanted());
  // The setting is still on after the limit ran out, so choosing a new limit takes the hold again.
  s.keepAwakeLimit = KeepAwakeLimit::never;
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->displayAwake().isHeld());
  s.keepDisplayAwake = false;
  QCoreApplication::processEvents();
  EXPECT_FALSE(d->displayAwake().isHeld());

  // The limit is still `never`, so termination is what ends this hold.
  s.keepDisplayAwake = true;
  QCoreApplication::processEvents();
  d->applicationWillTerminate();
  EXPECT_FALSE(d->displayAwake().isHeld()) << "released at termination";
  EXPECT_TRUE(power->heldAssertions().empty());
}

// Builds its own System instead of calling make(), because it needs the session and sounds
// pointers, and these must be read before the System is moved.
TEST_F(AppDelegateTest, UnlockRaisesTheUnlockedEventAndPlaysTheSound) {
  System system = System::inMemory();
  auto* session = static_cast<SimulatedSession*>(system.session.get());
  auto* sounds = static_cast<SimulatedSystemSounds*>(system.sounds.get());
  AppDelegate::Options options{clock};
  options.info = QVariantMap{};
  options.changelogPath = [] { return std::optional<QString>(); };
  AppDelegate d(std::move(system), std::move(options));
  d.applicationDidFinishLaunching();
  session->lock();
  // Running the loop between lock and unlock lets work posted for the first change finish before
  // the second arrives.
  QCoreApplication::processEvents();
  session->unlock();
  QCoreApplication::processEvents();
  ASSERT_EQ(sounds->played().size(), 2u);
  EXPECT_EQ(sounds->played()[0].name, "Pop");
  EXPECT_EQ(sounds->played()[1].name, "Glass");
  ASSERT_TRUE(d.viewModel()->activeOverlay().has_value());
  EXPECT_EQ(d.viewModel()->activeOverlay()->kind(), OverlayKind::unlock);
}

// No processEvents() is needed: presenting an overlay and changing the style both act on the HUD
// within the call.
TEST_F(AppDelegateTest, EdgeHUDFollowsTheActiveOverlay) {
  auto d = make(false);
  d->applicationDidFinishLaunching();
  ASSERT_NE(d->edgeHUD(), nullptr);
  d->settings().hudStyle = HUDStyle::edge;
  d->viewModel()->present(OverlayEvent::Volume{0.5, false});
  EXPECT_TRUE(d->edgeHUD()->isShown());
  // Nothing dismisses the volume overlay in between, so the style change alone hides the HUD.
  d->settings().hudStyle = HUDStyle::notch;
  EXPECT_FALSE(d->edgeHUD()->isShown());
}

TEST_F(AppDelegateTest, WeatherFollowsTheLocationSettingsAndReachesTheNotch) {
  auto d = make(false);
  auto* location = static_cast<SimulatedLocationManager*>(d->system().location.get());
  d->applicationDidFinishLaunching();
  EXPECT_EQ(location->requests, 1) << "the weather service asked for authorization";
  EXPECT_EQ(d->weatherService().decimals(), 2);
  // Precise location raises the coordinate decimals from 2 to 4 and sets the manager's accuracy to
  // match, both at once.
  d->settings().preciseLocation = true;
  EXPECT_EQ(d->weatherService().decimals(), 4);
  EXPECT_EQ(location->desiredAccuracy(), LocationAccuracy::hundredMeters);
  d->settings().weatherIPFallback = true;
  EXPECT_TRUE(d->weatherService().ipFallbackEnabled());

  auto snapshot = std::make_shared<const WeatherSnapshot>(WeatherSnapshot{.temperature = 21});
  d->weatherService().snapshot = snapshot;
  QCoreApplication::processEvents();
  // This compares shared pointers, so the notch must hold the very same snapshot object, not an
  // equal copy.
  EXPECT_EQ(d->viewModel()->weather(), snapshot);
  EXPECT_EQ(AppDelegate::notchReadings().weather(*snapshot)->temperature, 21);
}
