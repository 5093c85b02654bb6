// A new user's first start: the onboarding window, "Continuar" through its
// steps with the mouse, and a second start that opens the settings.

#include "Rig.h"

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// Clicks the window's default button (the footer's right-hand one) and waits
// until what the window shows has changed.
bool clickPrimaryAndWaitForChange(Rig& rig, const XWindowInfo& window, const QString& step) {
  const QImage before = rig.display().screenshot(window.geometry);
  rig.display().click(window.geometry.bottomRight() - QPoint(16 + 24, 16 + 12));
  return rig.waitFor(
      [&] {
        const auto now = rig.display().window(window.title);
        return !now || rig.display().screenshot(window.geometry) != before;
      },
      QStringLiteral("onboarding moved on from %1").arg(step));
}

}  // namespace

TEST(FirstStart, OnboardingThroughContinuarThenASecondStartOpensTheSettings) {
  Rig rig({.screen = {1512, 982}, .windowManager = true, .onboardingDone = false});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  rig.startZazur();

  const auto onboarding = rig.waitForWindow(QStringLiteral("Boas-vindas ao Zazur"));
  ASSERT_TRUE(onboarding) << "no onboarding window on the first start";
  EXPECT_EQ(onboarding->geometry.size(), QSize(520, 440));
  EXPECT_TRUE(rig.display().rect().contains(onboarding->geometry)) << "the window lies on the screen";
  rig.screenshot(QStringLiteral("onboarding-intro"));

  // Intro, permissions and gestures say "Continuar"; the last step "Começar".
  for (const char* step : {"intro", "permissions", "gestures", "done"}) {
    ASSERT_TRUE(clickPrimaryAndWaitForChange(rig, *onboarding, QString::fromLatin1(step)))
        << "the footer button did nothing on the " << step << " step";
    rig.screenshot(QStringLiteral("onboarding-after-%1").arg(QString::fromLatin1(step)));
  }
  EXPECT_TRUE(rig.waitFor([&] { return !rig.display().window(onboarding->title); },
                          QStringLiteral("the onboarding window closed")));
  EXPECT_TRUE(rig.waitFor([&] { return rig.storedDefaults().value(QStringLiteral("hasCompletedOnboarding")).toBool(); },
                          QStringLiteral("the onboarding is recorded as done")));

  // Started again, as from the application menu: the running copy opens its
  // settings, and the second ends.
  Child& second = rig.startZazur();
  EXPECT_EQ(second.waitForExit(patience), 0) << "the second start did not end by itself";
  const auto settings = rig.waitForWindow(QStringLiteral("Ajustes do Zazur"));
  EXPECT_TRUE(settings) << "a second start did not open the settings";
  rig.screenshot(QStringLiteral("settings"));
  EXPECT_TRUE(rig.zazur(0).running());
}
