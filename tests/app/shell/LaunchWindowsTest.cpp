/*
 * Checks which window the launch controller opens, onboarding, release notes or none, and what it
 * stores in the user defaults. The choice depends on the keys hasCompletedOnboarding and
 * lastSeenVersion, the flag passed to showIfNeeded(), the running version and a changelog in a
 * temporary folder. Controllers made within one test share the same defaults, so a second one
 * behaves like the next launch. Closing the window is what normally records it as seen.
 */
#include "Zazur/launch/LaunchWindowsController.h"
#include "Zazur/launch/OnboardingView.h"
#include "Zazur/launch/WhatsNewView.h"

#include "support/LogCapture.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

class LaunchWindowsTest : public ::testing::Test {
 protected:
  // 1.3 is newer than the default running version 1.2, so it must stay hidden until a test raises
  // `running`. The entry 1.1 has no items and is still a valid note.
  LaunchWindowsTest() {
    writeChangelog(R"([{"version":"1.3","date":"c","items":["três"]},
                       {"version":"1.2","date":"b","items":["dois"]},
                       {"version":"1.1","date":"a","items":[]}])");
  }
  // ASSERT_TRUE requires a void function and leaves only this helper, so a failed open does not
  // stop the caller. Truncate lets a test replace the constructor's file.
  void writeChangelog(const QByteArray& bytes) {
    QFile f(dir.filePath("Changelog.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // The callbacks read the fixture each time they are called, so a change to `running` or
  // `trayShown` after make() still counts.
  std::unique_ptr<LaunchWindowsController> make() {
    return std::make_unique<LaunchWindowsController>(
        defaults, accessibility,
        LaunchWindowsController::Environment{location, workspace, [this] { return running; },
                                             [this] { return std::optional<QString>(dir.filePath("Changelog.json")); },
                                             [this] { return trayShown; }});
  }
  template <class View>
  View* view(LaunchWindowsController& c) {
    return c.window() ? c.window()->findChild<View*>() : nullptr;
  }
  // Versions in the order the notes view holds them; empty when that view is not open.
  std::vector<QString> listed(LaunchWindowsController& c) {
    std::vector<QString> out;
    if (auto* v = view<WhatsNewView>(c))
      for (const auto& e : v->entries()) out.push_back(e.version);
    return out;
  }

  QTemporaryDir dir;
  InMemoryUserDefaults defaults;
  ManualClock clock;
  SimulatedAccessibilityTrust trust;
  // Its initializer uses trust and clock, so it must stay declared after both.
  AccessibilityPermission accessibility{trust, clock};
  SimulatedLocationManager location;
  SimulatedWorkspace workspace;
  QString running = "1.2";
  bool trayShown = true;
};

}  // namespace

TEST_F(LaunchWindowsTest, FreshInstallShowsOnboardingAndClosingRecordsIt) {
  auto c = make();
  c->showIfNeeded(false);
  ASSERT_NE(view<OnboardingView>(*c), nullptr);
  EXPECT_EQ(c->window()->windowTitle(), "Boas-vindas ao Zazur");
  EXPECT_EQ(view<OnboardingView>(*c)->size(), QSize(520, 440));
  EXPECT_EQ(c->window()->size(), QSize(520, 440)) << "the window is the view's size exactly";
  EXPECT_EQ(workspace.activations, 1);
  EXPECT_FALSE(defaults.contains("hasCompletedOnboarding")) << "nothing is written while it is open";

  c->window()->close();  // the title bar's close button, on the first step
  EXPECT_EQ(c->window(), nullptr);
  EXPECT_EQ(defaults.object("hasCompletedOnboarding"), QVariant(true));
  EXPECT_EQ(defaults.object("lastSeenVersion"), QVariant("1.2"));

  auto next = make();
  // The first controller stored 1.2 as seen and that is still the running version, so there is
  // nothing left to show.
  next->showIfNeeded(true);
  EXPECT_EQ(next->window(), nullptr);
}

TEST_F(LaunchWindowsTest, OnboardingSteps) {
  using Step = OnboardingView::Step;
  EXPECT_FALSE(OnboardingView::footer(Step::intro).showsBack);
  EXPECT_TRUE(OnboardingView::footer(Step::permissions).showsBack);
  EXPECT_EQ(OnboardingView::footer(Step::gestures).primaryTitle, "Continuar");
  EXPECT_EQ(OnboardingView::footer(Step::done).primaryTitle, "Começar");
  // Moves stop at both ends instead of wrapping round. Two steps on from intro is gestures, with
  // permissions between them.
  EXPECT_EQ(OnboardingView::moved(Step::intro, -1), Step::intro);
  EXPECT_EQ(OnboardingView::moved(Step::done, 1), Step::done);
  EXPECT_EQ(OnboardingView::moved(Step::intro, 2), Step::gestures);

  auto c = make();
  c->showIfNeeded(false);
  auto* v = view<OnboardingView>(*c);
  ASSERT_NE(v, nullptr);
  // Three clicks lead from intro through permissions and gestures to done.
  for (int i = 0; i < 3; ++i) v->primaryButton()->click();
  EXPECT_EQ(v->step(), Step::done);
  EXPECT_TRUE(v->primaryButton()->isDefault());
  EXPECT_TRUE(v->shownDoneHint().contains("ícone"));
  // Without a tray the last step points to what there is, asked as it shows.
  trayShown = false;
  v->move(-1);
  v->move(1);
  EXPECT_FALSE(v->shownDoneHint().contains("ícone"));
  EXPECT_TRUE(v->shownDoneHint().contains("menu de aplicativos"));
  v->primaryButton()->click();  // "Começar" finishes: the window closes
  EXPECT_EQ(c->window(), nullptr);
  EXPECT_EQ(defaults.object("hasCompletedOnboarding"), QVariant(true));
}

TEST_F(LaunchWindowsTest, PermissionRowsFollowTheirState) {
  auto c = make();
  c->showIfNeeded(false);
  auto* v = view<OnboardingView>(*c);
  const auto requests = v->findChildren<QPushButton*>("request");
  ASSERT_EQ(requests.size(), 2);  // accessibility and location; the audio row has none
  EXPECT_FALSE(requests[0]->isHidden());
  // The simulated prompt answers with a grant, and the clock is then advanced so that the poll can
  // pick it up and hide the button.
  trust.grantsOnPrompt = true;
  requests[0]->click();
  EXPECT_EQ(trust.prompts, 1);
  clock.advance(2);  // the trust poll
  EXPECT_TRUE(requests[0]->isHidden());
  requests[1]->click();
  EXPECT_EQ(location.requests, 1);
  // The location answer arrives through the event loop, so this row needs no clock step.
  QCoreApplication::processEvents();
  EXPECT_TRUE(v->location().isGranted());
  EXPECT_TRUE(requests[1]->isHidden());
}

TEST_F(LaunchWindowsTest, ExistingInstallWithoutTheKeySeesEveryNoteUpToTheRunningVersion) {
  auto c = make();
  // The true stands for an existing install: as no key is stored, onboarding is recorded as done
  // without being shown. With no last seen version there is no lower bound, so 1.1 and 1.2 are
  // listed and 1.3, above the running version, is not.
  c->showIfNeeded(true);
  EXPECT_EQ(defaults.object("hasCompletedOnboarding"), QVariant(true));
  EXPECT_EQ(listed(*c), (std::vector<QString>{"1.2", "1.1"}));
  EXPECT_EQ(c->window()->windowTitle(), "Novidades");
  EXPECT_EQ(workspace.activations, 0) << "the launch what's-new window does not activate";
  // The seen version is written when the window closes, not when it opens.
  EXPECT_FALSE(defaults.contains("lastSeenVersion"));
  view<WhatsNewView>(*c)->continueButton()->click();
  EXPECT_EQ(c->window(), nullptr);
  EXPECT_EQ(defaults.object("lastSeenVersion"), QVariant("1.2"));
}

TEST_F(LaunchWindowsTest, AStoredFalseIsKept) {
  // The argument only fills in a missing key; a stored false wins over it and onboarding is shown.
  defaults.set("hasCompletedOnboarding", false);
  auto c = make();
  c->showIfNeeded(true);
  EXPECT_NE(view<OnboardingView>(*c), nullptr);
}

TEST_F(LaunchWindowsTest, AnUpdateListsOnlyTheNewerNotes) {
  defaults.set("hasCompletedOnboarding", true);
  defaults.set("lastSeenVersion", "1.1");
  running = "1.3";
  auto c = make();
  c->showIfNeeded(false);
  // The last seen version is excluded and the running one included: above 1.1 and up to 1.3 leaves
  // 1.3 and 1.2.
  EXPECT_EQ(listed(*c), (std::vector<QString>{"1.3", "1.2"}));
}

TEST_F(LaunchWindowsTest, NoNotesAdvanceTheSeenVersionAtOnce) {
  defaults.set("hasCompletedOnboarding", true);
  defaults.set("lastSeenVersion", "1.2");
  running = "1.2.5";  // newer, but no note between
  auto c = make();
  c->showIfNeeded(false);
  EXPECT_EQ(c->window(), nullptr);
  // There is no window whose closing could store the version, so it is stored straight away.
  EXPECT_EQ(defaults.object("lastSeenVersion"), QVariant("1.2.5"));
}

TEST_F(LaunchWindowsTest, ABrokenFileShowsNothingAndLogsOnce) {
  // Unlike the constructor's entries this one has no date, and that makes the file unreadable; an
  // empty item list alone is accepted.
  writeChangelog(R"([{"version":"1.2","items":[]}])");
  defaults.set("hasCompletedOnboarding", true);
  defaults.set("lastSeenVersion", "1.0");
  test::LogCapture logs;
  auto c = make();
  c->showIfNeeded(false);
  EXPECT_EQ(c->window(), nullptr);
  // The seen version advances even though the notes could not be read.
  EXPECT_EQ(defaults.object("lastSeenVersion"), QVariant("1.2"));
  int errors = 0;
  for (const auto& line : logs.lines())
    if (line.message.startsWith("Changelog could not be read: ")) ++errors;
  EXPECT_EQ(errors, 1);
  c->showAllChanges();
  EXPECT_EQ(c->window(), nullptr);
}

TEST_F(LaunchWindowsTest, MenuPathActivatesAndNeverOpensASecondWindow) {
  auto c = make();
  c->showIfNeeded(false);  // onboarding open
  QWidget* onboarding = c->window();
  c->showAllChanges();
  EXPECT_EQ(c->window(), onboarding);
  // Opening the onboarding gave the first activation and the menu call the second.
  EXPECT_EQ(workspace.activations, 2) << "it brings the open window forward";
  onboarding->close();

  workspace.activations = 0;
  c->showAllChanges();
  EXPECT_EQ(listed(*c), (std::vector<QString>{"1.2", "1.1"}));
  EXPECT_EQ(workspace.activations, 1);
}

TEST_F(LaunchWindowsTest, ReturnPressesTheDefaultButton) {
  auto c = make();
  c->showIfNeeded(false);
  auto* v = view<OnboardingView>(*c);
  // sendEvent() does not take ownership, so one event on the stack can be sent repeatedly. It goes
  // to the view and not to the button, which shows that Return finds the default button by itself.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  for (int i = 0; i < 3; ++i) QCoreApplication::sendEvent(v, &press);
  EXPECT_EQ(v->step(), OnboardingView::Step::done);
  QCoreApplication::sendEvent(v, &press);  // "Começar"
  EXPECT_EQ(c->window(), nullptr);
}
