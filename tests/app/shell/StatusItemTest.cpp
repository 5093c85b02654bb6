/*
 * Checks the menus of the application at three levels. statusMenuItems is tested as a plain
 * function from a state to a list of entries, StatusItemController with simulated platform objects
 * that record what it does, and the main menu with its shortcuts as data and as dispatch.
 * Controller tests work through the simulated item: open() gives the entries and choose() picks
 * one by its visible title, so a changed title has to be changed here too.
 */
#include "Zazur/settings/AccessibilityPermission.h"
#include "Zazur/shell/AppUpdater.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/shell/MainMenuShortcuts.h"
#include "Zazur/shell/StatusItemController.h"
#include "core/shell/MainMenu.h"
#include "support/FakeUpdateFramework.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Shows a separator as a dash, so one comparison covers the titles, their order and the grouping.
QStringList titles(const std::vector<StatusMenuItem>& items) {
  QStringList out;
  for (const auto& i : items) out << (i.isSeparator ? QStringLiteral("—") : i.title);
  return out;
}

}  // namespace

// A single state is changed step by step, so each block builds on the values set before it. Moving
// or removing a block changes what the later ones expect.
TEST(StatusMenuTest, EntriesFollowTheState) {
  StatusMenuState s;
  s.version = "2.3";
  const auto base = statusMenuItems(s);
  EXPECT_EQ(titles(base), (QStringList{"Zazur 2.3", "—", "Ajustes…", "Novidades…", "—", "Sobre o Zazur",
                                       "Sair do Zazur"}));
  EXPECT_FALSE(base[0].enabled);
  EXPECT_EQ(base[0].action, StatusMenuAction::none);
  EXPECT_EQ(base[2].key, ",");
  EXPECT_EQ(base[6].key, "q");
  EXPECT_EQ(base[6].action, StatusMenuAction::quit);

  s.replaceSystemHUD = true;  // brightness off, no trust
  s.portalEffectsOn = true;
  s.portalStyle = PortalStyle::blackhole;
  // Hidden while the build cannot play the demo.
  EXPECT_FALSE(titles(statusMenuItems(s)).join('|').contains("Tocar efeito"));
  s.portalDemoAvailable = true;
  s.faceID = FaceIDMenuState{true, true, false};
  s.hasUpdater = true;
  const auto full = statusMenuItems(s);
  // The Accessibility entry comes with a separator of its own, which moves the settings entry from
  // index 2 to index 4. The indices checked below count separators too.
  EXPECT_EQ(titles(full),
            (QStringList{"Zazur 2.3", "—", "Permitir Acessibilidade para esconder o aviso do sistema…", "—", "Ajustes…",
                         "Tocar efeito do iPhone (Buraco negro)", "Ativar Face ID com a senha…", "Novidades…",
                         "Buscar atualizações…", "—", "Sobre o Zazur", "Sair do Zazur"}));
  EXPECT_EQ(full[2].symbol, "exclamationmark.triangle.fill");
  EXPECT_EQ(full[5].symbol, "sparkles");
  EXPECT_EQ(full[6].symbol, "lock.fill");
  EXPECT_EQ(full[6].action, StatusMenuAction::unlockFaceIDSession);

  // With access granted, the entry and its separator disappear and settings is back at index 2.
  // Face ID is then at 4 and the update entry at 6.
  s.accessibilityGranted = true;
  s.faceID = FaceIDMenuState{true, false, false};
  // A waiting version changes the title of the update entry from a search to an installation; it
  // does not add a second one.
  s.readyToInstallVersion = "2.4";
  const auto later = statusMenuItems(s);
  EXPECT_EQ(later[2].title, "Ajustes…");
  EXPECT_EQ(later[4].title, "Face ID…");
  EXPECT_EQ(later[4].action, StatusMenuAction::openFaceID);
  EXPECT_EQ(later[6].title, "Instalar o Zazur 2.4 e reabrir…");
  s.faceID = FaceIDMenuState{false, false, false};
  EXPECT_EQ(statusMenuItems(s)[4].title, "Configurar Face ID…");

  s.replaceSystemHUD = false;
  s.replaceBrightnessHUD = false;
  s.accessibilityGranted = false;
  EXPECT_EQ(statusMenuItems(s)[2].title, "Ajustes…") << "no replacement: no Accessibility entry";
}

TEST(StatusMenuTest, PortalStyleNames) {
  // Walked in step with allCases, so the names follow the order of the enumeration, and a new
  // style needs its name at the same position.
  const QStringList names{"Arco-íris", "Portal", "Foguete", "Festa", "Vulcão", "Gol", "Meteoro", "Buraco negro"};
  int i = 0;
  for (PortalStyle style : allCases<PortalStyle>()) EXPECT_EQ(portalStyleMenuName(style), names[i++]);
}

TEST(MainMenuTest, ApplicationAndEditMenus) {
  const auto menu = MainMenu::make();
  // Stops the test if a menu is missing, because the lines below index into both.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].title, "Zazur");
  EXPECT_EQ(menu[1].title, "Editar");
  EXPECT_EQ(menu[0].items[2], (MainMenuItem{"Ajustes…", "showSettings:", ","}));
  EXPECT_EQ(menu[0].items[5], (MainMenuItem{"Sair do Zazur", "terminate:", "q"}));
  EXPECT_TRUE(menu[0].items[1].isSeparator());
  // The last value asks for the Shift key as well, which a later test sees as Ctrl+Shift+Z.
  EXPECT_EQ(menu[1].items[1], (MainMenuItem{"Refazer", "redo:", "z", true}));
  EXPECT_EQ(menu[1].items[6].title, "Selecionar Tudo");
}

namespace {

// Members are built in the order of their declaration, not in that of the constructor's
// initializer. The controller comes last because it is given the others, and for the same reason
// it is destroyed first.
class StatusItemControllerTest : public ::testing::Test {
 protected:
  StatusItemControllerTest()
      : controller(settings, accessibility, nullptr,
                   {bar, workspace, [this] { ++terminations; }, [] { return QStringLiteral("1.0"); }}) {}
  // at() throws if the controller has not created an item, so a test fails there instead of
  // reading past the end.
  SimulatedStatusItem& item() { return *bar.items.at(0); }

  InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  SimulatedAccessibilityTrust trust;
  AccessibilityPermission accessibility{trust, clock};
  SimulatedStatusBar bar;
  SimulatedWorkspace workspace;
  int terminations = 0;
  StatusItemController controller;
};

}  // namespace

TEST_F(StatusItemControllerTest, ItemShowsTheMarkAndFollowsTheIconSetting) {
  ASSERT_EQ(bar.items.size(), 1u);
  EXPECT_TRUE(item().image.isMask());
  EXPECT_EQ(item().image.actualSize(QSize()), QSize(20, 11));
  EXPECT_TRUE(item().isVisible());
  // Visibility is checked straight after the assignment, so the controller has to react within it,
  // without waiting for the event loop.
  settings.showMenuBarIcon = false;
  EXPECT_FALSE(item().isVisible());
  settings.showMenuBarIcon = true;
  EXPECT_TRUE(item().isVisible());
}

// The entries depend on permission and settings that change while the application runs, so a list
// from an earlier open() says nothing about the current state.
TEST_F(StatusItemControllerTest, MenuIsRebuiltOnEachOpeningAndRunsItsActions) {
  settings.replaceSystemHUD = true;
  auto entries = item().open();
  EXPECT_EQ(entries[2].title, "Permitir Acessibilidade para esconder o aviso do sistema…");
  EXPECT_FALSE(entries[2].image.isNull());
  // One choice has two effects, both checked below: the system's permission prompt and the opening
  // of its settings page.
  EXPECT_TRUE(item().choose("Permitir Acessibilidade para esconder o aviso do sistema…"));
  EXPECT_EQ(trust.prompts, 1);
  ASSERT_EQ(workspace.opened.size(), 1u);
  EXPECT_EQ(workspace.opened[0], AccessibilityPermission::settingsURL());

  trust.trusted = true;
  // The permission object works with this clock, so time has to move on before the new trust is
  // expected in the menu.
  clock.advance(2);
  EXPECT_NE(item().open()[2].title, "Permitir Acessibilidade para esconder o aviso do sistema…");

  int changes = 0;
  // choose() reports that an enabled entry was found and run, not that it had an effect, which is
  // why this is true even without a callback.
  EXPECT_TRUE(item().choose("Novidades…"));  // no callback yet: nothing
  controller.onShowChanges = [&changes] { ++changes; };
  EXPECT_TRUE(item().choose("Novidades…"));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(item().choose("Sair do Zazur"));
  EXPECT_EQ(terminations, 1);
  EXPECT_FALSE(item().choose("Zazur 1.0")) << "the header is disabled";
}

// The window is created at the first request and kept for the life of the controller. Closing it
// merely hides it, so later requests must give the same pointer.
TEST_F(StatusItemControllerTest, SettingsWindowIsBuiltOnceAndClosingEndsCalibration) {
  EXPECT_EQ(controller.settingsWindow(), nullptr);
  EXPECT_TRUE(item().choose("Ajustes…"));
  SettingsWindow* window = controller.settingsWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Ajustes do Zazur");
  EXPECT_EQ(window->size(), QSize(860, 640));
  EXPECT_TRUE(window->isVisible());
  controller.showSettings();
  EXPECT_EQ(controller.settingsWindow(), window) << "a second request only brings it forward";
  // Both requests bring the application to the front, the first through the menu and the second by
  // a direct call.
  EXPECT_EQ(workspace.activations, 2);

  settings.isCalibratingNotch = true;
  window->close();
  // Calibration must not go on without the window it was started for, so closing has to switch the
  // setting off.
  EXPECT_FALSE(settings.isCalibratingNotch());
  EXPECT_FALSE(window->isVisible());
  controller.showSettings();
  EXPECT_EQ(controller.settingsWindow(), window);
  EXPECT_TRUE(window->isVisible());

  settings.settingsAppearance = SettingsAppearance::dark;
  EXPECT_EQ(window->palette().color(QPalette::Window), appearancePalette(SettingsAppearance::dark)->color(QPalette::Window));
  settings.settingsAppearance = SettingsAppearance::system;
  // Going back to system must drop the dark palette already set, so the window colour is compared
  // with that of the application.
  EXPECT_EQ(window->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}

TEST(StatusItemUpdaterTest, UpdateEntryInstallsAWaitingVersionAtOnce) {
  InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  SimulatedAccessibilityTrust trust;
  AccessibilityPermission accessibility{trust, clock};
  SimulatedStatusBar bar;
  SimulatedWorkspace workspace;
  SimulatedSession session;
  SimulatedInputIdleTime idle;
  SimulatedPowerManagement power;
  auto fw = std::make_unique<test::FakeUpdateFramework>();
  // Taken before the move below: the updater owns the framework from then on, and the test needs
  // this pointer to play the framework's part.
  test::FakeUpdateFramework* framework = fw.get();
  AppUpdater updater(std::move(fw), {clock, session, idle, workspace, power});
  StatusItemController controller(settings, accessibility, &updater, {bar, workspace, {}, [] { return QStringLiteral("1.0"); }});

  EXPECT_TRUE(bar.items[0]->choose("Buscar atualizações…"));
  EXPECT_EQ(framework->userChecks, 1);
  int installs = 0;
  // The framework reports a version ready to install and hands over the function that installs it.
  // The menu entry has to call this very function, which the counter shows.
  framework->delegate->willInstallUpdateOnQuit({"2.4"}, [&installs] { ++installs; });
  EXPECT_TRUE(bar.items[0]->choose("Instalar o Zazur 2.4 e reabrir…"));
  EXPECT_EQ(installs, 1);
  // Still the one search from the start of the test; installing must not begin another.
  EXPECT_EQ(framework->userChecks, 1) << "no framework window";
}

TEST(MainMenuTest, ActionsWithoutAFocusedResponderReachTheApplication) {
  int settingsShown = 0;
  // The table holds a single action, so anything else has to be taken by the focused widget or
  // remain unhandled.
  MainMenuShortcuts shortcuts(MainMenu::make(), {{"showSettings:", [&settingsShown] { ++settingsShown; }}});
  EXPECT_EQ(MainMenuShortcuts::sequence(MainMenu::make()[0].items[2]), QKeySequence("Ctrl+,"));
  EXPECT_EQ(MainMenuShortcuts::sequence(MainMenu::make()[1].items[1]), QKeySequence("Ctrl+Shift+Z"));
  // The result tells whether somebody took the action. Here no widget has the focus, so it passes
  // on to the table.
  EXPECT_TRUE(shortcuts.send("showSettings:"));
  EXPECT_EQ(settingsShown, 1);
  EXPECT_FALSE(shortcuts.send("copy:")) << "nobody takes copy without a text field";
}
