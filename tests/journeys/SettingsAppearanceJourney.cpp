// "Aparência destes Ajustes" switched to dark and back to light while the
// settings window stays open: the sidebar and the pane read in each (their
// texts stand out from their background as much as they did before).

#include "OpenSettings.h"
#include "Rig.h"

#include "support/Contrast.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace zazur::journey;

namespace {

using zazur::test::contrastOfLuminances;
using zazur::test::luminance;

// What a region shows: its background (the median pixel's luminance) and
// how many pixels stand out from it as readable text does (contrast ≥ 4.5).
struct Legibility {
  double background = 0;
  int readable = 0;
};

Legibility legibility(const QImage& image) {
  std::vector<double> l;
  l.reserve(std::size_t(image.width() * image.height()));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) l.push_back(luminance(image.pixel(x, y)));
  std::vector<double> sorted = l;
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
  Legibility out;
  out.background = sorted[sorted.size() / 2];
  for (double v : l)
    if (contrastOfLuminances(v, out.background) >= 4.5) ++out.readable;
  return out;
}

}  // namespace

TEST(SettingsAppearance, DarkThenLightAgainWhileTheWindowIsOpen) {
  Rig rig({.windowManager = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const auto settings = startAndOpenSettings(rig);
  ASSERT_TRUE(settings);
  const QPoint origin = settings->geometry.topLeft();
  const QRect sidebar(origin + QPoint(8, 40), QSize(225, 440));
  const QRect pane(origin + QPoint(262, 70), QSize(580, 560));
  auto shown = [&](const QRect& r) { return legibility(rig.display().screenshot(r)); };

  // The window shows something other than `before` (when given), then
  // rests: two looks in a row the same.
  auto rests = [&](const QString& what, const QImage& before = {}) {
    QImage last;
    return rig.waitFor(
        [&] {
          QImage now = rig.display().screenshot(settings->geometry);
          const bool same = now == last && now != before;
          last = std::move(now);
          return same;
        },
        what);
  };
  // The window is drawn (mapped, it shows the desktop a while on a busy
  // machine, and the desktop's blue passes for a dark scroll bar), then the
  // pane rests (its lower sections come a moment later).
  ASSERT_TRUE(rig.waitFor([&] { return shown(sidebar).readable > 1000; }, QStringLiteral("the window is drawn")));
  ASSERT_TRUE(rests(QStringLiteral("the pane rests")));
  // Every section built: the pane's scroll bar shows (its up arrow, dark, at
  // the top right).
  ASSERT_TRUE(rig.waitFor(
      [&] {
        const QImage arrow = rig.display().screenshot(QRect(origin + QPoint(846, 58), QSize(12, 10)));
        for (int y = 0; y < arrow.height(); ++y)
          for (int x = 0; x < arrow.width(); ++x)
            if (luminance(arrow.pixel(x, y)) < 0.3) return true;
        return false;
      },
      QStringLiteral("the pane has its scroll bar")));
  // Down to "Vidro e aparência" with the wheel: the profile's picture goes.
  rig.display().moveTo(origin + QPoint(550, 400));
  rig.display().scroll(0, 6);
  ASSERT_TRUE(rig.waitFor(
      [&] { return !sameColour(rig.display().pixel(origin + QPoint(544, 137)), QColor(128, 128, 128), 30); },
      QStringLiteral("the pane scrolled")));
  ASSERT_TRUE(rests(QStringLiteral("the pane rests scrolled")));
  const QPoint appearanceMenu = origin + QPoint(730, 365);
  // The row's menu opens with the chosen entry over its button, the others
  // above and below it: Automática, Clara, Escura.
  int chosen = 0;
  auto chooseAppearance = [&](int entry) {
    const QImage closed = rig.display().screenshot(settings->geometry);
    rig.display().click(appearanceMenu);
    ASSERT_TRUE(rests(QStringLiteral("the menu is open"), closed));
    rig.display().click(appearanceMenu + QPoint(0, 22 * (entry - chosen)));
    chosen = entry;
  };
  const Legibility sidebarAtFirst = shown(sidebar), paneAtFirst = shown(pane);
  rig.screenshot(QStringLiteral("system"), settings->geometry);
  ASSERT_GT(sidebarAtFirst.readable, 1000);
  ASSERT_GT(paneAtFirst.readable, 1000);

  // "Escura": Automática → Clara → Escura.
  chooseAppearance(2);
  EXPECT_TRUE(rig.waitFor([&] { return shown(pane).background < 0.05 && shown(sidebar).background < 0.05; },
                          QStringLiteral("the window turned dark")));
  rig.screenshot(QStringLiteral("dark"), settings->geometry);
  // Readable: about as much text stands out as before.
  EXPECT_TRUE(rig.waitFor([&] { return shown(sidebar).readable > sidebarAtFirst.readable * 6 / 10; },
                          QStringLiteral("the sidebar reads in dark")))
      << shown(sidebar).readable << " readable pixels, " << sidebarAtFirst.readable << " at first";
  EXPECT_TRUE(rig.waitFor([&] { return shown(pane).readable > paneAtFirst.readable * 6 / 10; },
                          QStringLiteral("the pane reads in dark")))
      << shown(pane).readable << " readable pixels, " << paneAtFirst.readable << " at first";

  // "Clara" again.
  chooseAppearance(1);
  EXPECT_TRUE(rig.waitFor([&] { return shown(pane).background > 0.6 && shown(sidebar).background > 0.6; },
                          QStringLiteral("the window turned light")));
  rig.screenshot(QStringLiteral("light-again"), settings->geometry);
  EXPECT_TRUE(rig.waitFor([&] { return shown(sidebar).readable > sidebarAtFirst.readable * 6 / 10; },
                          QStringLiteral("the sidebar reads in light")))
      << shown(sidebar).readable << " readable pixels, " << sidebarAtFirst.readable << " at first";
  EXPECT_TRUE(rig.waitFor([&] { return shown(pane).readable > paneAtFirst.readable * 6 / 10; },
                          QStringLiteral("the pane reads in light")))
      << shown(pane).readable << " readable pixels, " << paneAtFirst.readable << " at first";
  EXPECT_TRUE(rig.waitFor(
      [&] { return rig.storedDefaults().value(QStringLiteral("settingsAppearance")).toString() == QLatin1String("light"); },
      QStringLiteral("the choice is stored")));
}
