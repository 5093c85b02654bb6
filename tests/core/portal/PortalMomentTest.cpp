/*
 * Checks the plain functions that turn a portal gesture into geometry, opacity, style and timing,
 * along with the window geometry used for the mask. A moment carries progress values for crossing,
 * arriving, landing and leaving, plus an optional time since the release; some tests build moments
 * by hand, while the demo script tests derive them from a clock. The tests call the functions
 * directly and share no mutable state, so they can run in any order. Many results are compared
 * exactly, so even reordering arithmetic in the tested code can fail them.
 */
#include "core/portal/PortalDemoScript.h"
#include "core/portal/PortalMoment.h"
#include "core/portal/PortalStyleAttributes.h"
#include "core/portal/WindowMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zazur {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Arguments run cross, arrive, land, leave, since; the constant 0 fills the field between leave
// and since. Omitting since means not yet released, which differs from passing 0.0.
PortalMoment moment(double cross = 0, double arrive = 0, double land = 0, double leave = 0,
                    std::optional<double> since = std::nullopt) {
  return {cross, arrive, land, leave, 0, since};
}

TEST(PortalCardPath, CardSizeAndEdgeHeight) {
  // The height stays 150 and the width is 150 × aspect, held between 100 and 230: 0.5 would give
  // 75 and is raised, 2 would give 300 and is cut.
  EXPECT_EQ(PortalCardPath::cardSize(0.5), QSizeF(100, 150));
  EXPECT_EQ(PortalCardPath::cardSize(1), QSizeF(150, 150));
  EXPECT_EQ(PortalCardPath::cardSize(2), QSizeF(230, 150));
  for (double bad : {nan, inf, -inf, 0.0, -3.0}) EXPECT_EQ(PortalCardPath::cardWidth(bad), 100) << bad;
  EXPECT_EQ(PortalCardPath::edgeY(1000, -1), 250);
  EXPECT_EQ(PortalCardPath::edgeY(1000, 2), 750);
  EXPECT_EQ(PortalCardPath::edgeY(1000, 0.5), 500);
  // Infinity falls to the low end just as NaN does, although a large finite value such as 2 goes
  // to the high end.
  EXPECT_EQ(PortalCardPath::edgeY(1000, inf), 250);
  EXPECT_EQ(PortalCardPath::edgeY(1000, nan), 250);
}

TEST(PortalCardPath, PlacementAlongTheFlight) {
  const QSizeF screen(1440, 900);
  const auto at = [&](PortalMoment m, bool reduce = false) {
    return PortalCardPath::placement(screen, 1, 0.5, m, reduce);
  };
  auto p = at(moment());
  // A 150-point card centred at 1440 + 75 sits just outside the right edge. A full arrive leaves
  // 1440 − 1295 − 75 = 70 points between card and edge.
  EXPECT_EQ(p.center, QPointF(1515, 450));
  EXPECT_EQ(p.size, QSizeF(150, 150));
  EXPECT_DOUBLE_EQ(p.scale, 1);
  EXPECT_DOUBLE_EQ(p.opacity, 1);
  EXPECT_DOUBLE_EQ(at(moment(1)).center.x(), 1425);
  EXPECT_DOUBLE_EQ(at(moment(0, 1)).center.x(), 1295);
  p = at(moment(0, 0, 1));
  EXPECT_NEAR(p.center.x(), 720, 1e-9);
  EXPECT_NEAR(p.center.y(), 14, 1e-9);
  EXPECT_NEAR(p.scale, 0.15, 1e-9);
  EXPECT_DOUBLE_EQ(p.opacity, 0);
  // The scale does not fall steadily: the card swells to 1.06 early in the landing before it
  // shrinks to 0.15.
  EXPECT_NEAR(at(moment(0, 0, 0.175)).scale, 1.06, 1e-9);
  // With reduced motion the landing only fades the card; it keeps its arrived position and full
  // size.
  p = at(moment(0, 1, 0.5), true);
  EXPECT_DOUBLE_EQ(p.center.x(), 1295);
  EXPECT_DOUBLE_EQ(p.scale, 1);
  EXPECT_DOUBLE_EQ(p.opacity, 0.5);
  p = at(moment(0, 0, 0, 1));
  EXPECT_DOUBLE_EQ(p.center.x(), 1440 + 150);
  EXPECT_DOUBLE_EQ(p.opacity, 0);
  p = at(moment(nan, nan, nan, nan));  // nothing that is not finite leaks into a frame
  EXPECT_TRUE(std::isfinite(p.center.x()) && std::isfinite(p.scale) && std::isfinite(p.opacity));
}

TEST(PortalStagePlan, StyleBriefLandingAndOpacity) {
  namespace P = PortalStagePlan;
  // An age below 60 forces the portal style, but a negative or absent one does not. The last flag
  // forces it too, unless the second argument is true.
  EXPECT_EQ(P::style(PortalStyle::goal, false, 59.9, false), PortalStyle::portal);
  EXPECT_EQ(P::style(PortalStyle::goal, false, 60, false), PortalStyle::goal);
  EXPECT_EQ(P::style(PortalStyle::goal, false, -1, false), PortalStyle::goal);
  EXPECT_EQ(P::style(PortalStyle::goal, false, std::nullopt, false), PortalStyle::goal);
  EXPECT_EQ(P::style(PortalStyle::goal, false, std::nullopt, true), PortalStyle::portal);
  EXPECT_EQ(P::style(PortalStyle::rainbow, true, std::nullopt, true), PortalStyle::rainbow);
  EXPECT_TRUE(P::isBrief(PortalStyle::meteor, PortalStyle::portal));
  EXPECT_FALSE(P::isBrief(PortalStyle::portal, PortalStyle::portal));
  EXPECT_FALSE(P::isBrief(PortalStyle::meteor, PortalStyle::meteor));
  // A rocket landing may not start earlier than 3.2 after the first time, so max(11, 10 + 3.2)
  // gives 13.2, while 14 is already late enough.
  EXPECT_DOUBLE_EQ(P::landing(10, 11, PortalStyle::rocket), 13.2);
  EXPECT_DOUBLE_EQ(P::landing(10, 14, PortalStyle::rocket), 14);
  EXPECT_DOUBLE_EQ(P::landing(10, 11, PortalStyle::portal), 11);
  EXPECT_DOUBLE_EQ(P::landing(10, 11, std::nullopt), 11);
  EXPECT_DOUBLE_EQ(P::opacity(moment(0.5)), 0.675);
  // A since of 0.0 must count as released; testing the number instead of the optional would miss
  // the first instant.
  EXPECT_DOUBLE_EQ(P::opacity(moment(1, 0, 0, 0, 0.0)), 1);
  EXPECT_DOUBLE_EQ(P::opacity(moment(0, 0, 0.75)), 0.125);
  EXPECT_DOUBLE_EQ(P::opacity(moment(1, 0, 0, 0.5)), 0.45);
}

TEST(PortalDemoScript, ScriptedClockAndEvents) {
  namespace D = PortalDemoScript;
  EXPECT_DOUBLE_EQ(D::cross(0.2), 0);
  // 0.75 is the midpoint of the ramp from 0.2 to 1.3, hence half of 0.92.
  EXPECT_NEAR(D::cross(0.75), 0.46, 1e-12);
  EXPECT_NEAR(D::cross(1.3), 0.92, 1e-12);
  EXPECT_NEAR(D::cross(5), 0.92, 1e-12);
  auto m = D::moment(1.0, PortalStyle::goal);
  EXPECT_EQ(m.arrive, 0);
  EXPECT_EQ(m.land, 0);
  EXPECT_FALSE(m.sinceRelease);
  m = D::moment(1.625, PortalStyle::goal);
  EXPECT_NEAR(m.arrive, 0.5, 1e-12);
  EXPECT_NEAR(*m.sinceRelease, 0.225, 1e-12);
  // The portal style starts landing at 2.0, but goal waits until 1.4 + 3.2 = 4.6, so both are half
  // landed 0.4 later, at 2.4 and 5.0.
  EXPECT_NEAR(D::moment(2.4, PortalStyle::portal).land, 0.5, 1e-12);
  EXPECT_EQ(D::moment(2.4, PortalStyle::goal).land, 0);
  EXPECT_EQ(D::moment(4.6, PortalStyle::goal).land, 0);
  EXPECT_NEAR(D::moment(5.0, PortalStyle::goal).land, 0.5, 1e-12);
  EXPECT_EQ(D::landAt(std::nullopt), 2.0);
  EXPECT_EQ(D::loop(PortalStyle::rocket), 4.6 + 1.3);
  EXPECT_EQ(D::loop(PortalStyle::rainbow), 4.2);

  const auto events = D::events(CatchPortalCard{std::nullopt, 0.75, 1}, QStringLiteral("Demo"));
  // One Begin, 34 Moves, one Release and one Ended make 37. The assertion must come before the
  // reads at indexes 35 and 36.
  ASSERT_EQ(events.size(), 37u);
  EXPECT_TRUE(events.front().event.is<CatchPortalEvent::Begin>());
  int moves = 0;
  for (const auto& e : events) moves += e.event.is<CatchPortalEvent::Move>() ? 1 : 0;
  EXPECT_EQ(moves, 34);
  EXPECT_EQ(events[35].at, 1.4);
  EXPECT_TRUE(events[35].event.is<CatchPortalEvent::Release>());
  EXPECT_EQ(events[36].at, 2.0);
  EXPECT_TRUE(events[36].event.is<CatchPortalEvent::Ended>());
}

TEST(PortalGesture, DragMapping) {
  EXPECT_EQ(PortalGesture::cross(200), 0);
  EXPECT_EQ(PortalGesture::cross(80), 0.5);
  EXPECT_EQ(PortalGesture::cross(-10), 1);
  EXPECT_EQ(PortalGesture::cross(nan), 0);
  // A zero height cannot be divided by, so the result is the middle.
  EXPECT_EQ(PortalGesture::along(100, 0), 0.5);
  EXPECT_EQ(PortalGesture::along(100, 400), 0.25);
  EXPECT_TRUE(PortalGesture::shouldSend(0.1, -900));
  // Speed alone does not send: at 0.04 the card has barely crossed, so even the faster flick is
  // refused, while 0.5 sends with no speed at all.
  EXPECT_FALSE(PortalGesture::shouldSend(0.04, -2000));
  EXPECT_TRUE(PortalGesture::shouldSend(0.5, 0));
  EXPECT_FALSE(PortalGesture::shouldSend(0.3, -100));
}

TEST(PortalStyleAttributes, SplitShaderWallpaperAndGlow) {
  // The loop relies on blackhole being the last enumerator; a style added after it would go
  // unchecked.
  for (int i = 0; i <= int(PortalStyle::blackhole); ++i) {
    const auto style = PortalStyle(i);
    EXPECT_EQ(isEdgeToon(style), i <= 1);
    EXPECT_EQ(shaderIndex(style), style == PortalStyle::portal ? std::optional<int>(0) : std::nullopt);
    EXPECT_TRUE(usesWallpaper(style));
    const auto glow = glowColors(style);
    const bool six = style == PortalStyle::rainbow || style == PortalStyle::confetti;
    EXPECT_EQ(glow.size(), six ? 6u : 4u);
    if (!six) {
      EXPECT_EQ(glow.front(), glow.back());
    }
  }
  EXPECT_EQ(PortalColor::hsb(1.25, 1, 1), PortalColor::hsb(0.25, 1, 1));  // hues above 1 wrap
  EXPECT_EQ(PortalColor::hsb(0, 1, 1), (PortalColor{1, 0, 0, 1}));
}

QVariantMap window(double x, double y, double w, double h, int layer = 0, qint64 pid = 7, double alpha = 1,
                   qint64 number = 1) {
  return {{WindowMask::layerKey, layer},
          {WindowMask::alphaKey, alpha},
          {WindowMask::numberKey, number},
          {WindowMask::ownerKey, pid},
          {WindowMask::boundsKey,
           QVariantMap{{QStringLiteral("X"), x}, {QStringLiteral("Y"), y}, {QStringLiteral("Width"), w},
                       {QStringLiteral("Height"), h}}}};
}

TEST(WindowMask, RectsCoverageAndDockStrips) {
  const QRectF screen(0, 0, 1000, 800);
  auto r = WindowMask::rects({window(900, 0, 200, 400)}, screen, -1, 16);
  ASSERT_EQ(r.size(), 1);
  // Results are fractions of the screen: 900 to 1100 is cut at 1000, leaving 100 / 1000 wide and
  // 400 / 800 high.
  EXPECT_EQ(r[0], QRectF(0.9, 0, 0.1, 0.5));  // only the on-screen part
  EXPECT_TRUE(WindowMask::rects({window(1200, 0, 200, 200)}, screen, -1, 16).isEmpty());  // another display
  // The window numbered 99 is left out because the third argument names it; the other calls pass
  // −1, which matches none of their windows.
  EXPECT_TRUE(WindowMask::rects({window(0, 0, 1000, 800, 0, 7, 1, 99)}, screen, 99, 16).isEmpty());
  EXPECT_EQ(WindowMask::rects({window(0, 0, 1000, 800)}, screen, -1, 16).size(), 1);
  // At layer 3 a window covering 768 / 800 of the screen is dropped, though a full-size one at
  // layer 0 is kept.
  EXPECT_TRUE(WindowMask::rects({window(0, 0, 1000, 768, 3)}, screen, -1, 16).isEmpty());   // 96 %
  EXPECT_EQ(WindowMask::rects({window(0, 0, 1000, 720, 3)}, screen, -1, 16).size(), 1);    // 90 %
  EXPECT_TRUE(WindowMask::rects({window(0, 0, 100, 20, 24)}, screen, -1, 16).isEmpty());
  EXPECT_TRUE(WindowMask::rects({window(0, 0, 100, 100)}, screen, -1, 0).isEmpty());
  EXPECT_TRUE(WindowMask::rects({QVariantMap{{WindowMask::layerKey, 0}}}, screen, -1, 16).isEmpty());

  // y-up frames: a 900-point screen with a 25-point menu bar.
  auto strips = WindowMask::dockStrips(QRectF(0, 0, 1440, 900), QRectF(0, 70, 1440, 805));
  ASSERT_EQ(strips.size(), 1);
  // The strip is returned with y pointing down, so a dock at the bottom of the y-up frame starts
  // at 1 − 70 / 900.
  EXPECT_NEAR(strips[0].y(), 1 - 70.0 / 900, 1e-12);
  EXPECT_NEAR(strips[0].height(), 70.0 / 900, 1e-12);
  strips = WindowMask::dockStrips(QRectF(0, 0, 1440, 900), QRectF(80, 0, 1360, 875));
  ASSERT_EQ(strips.size(), 1);
  EXPECT_NEAR(strips[0].x(), 0, 1e-12);
  // A dock at the side starts below the menu bar, so its strip begins 25 points down. A menu bar
  // alone yields no strip.
  EXPECT_NEAR(strips[0].y(), 25.0 / 900, 1e-12);
  EXPECT_NEAR(strips[0].width(), 80.0 / 1440, 1e-12);
  EXPECT_TRUE(WindowMask::dockStrips(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)).isEmpty());

  EXPECT_TRUE(WindowMask::coversScreen({window(0, 0, 1000, 800)}, screen, 7));
  // A gap of one point on each side still counts as covering. The window must also belong to the
  // given process, sit at layer 0 and not be fully transparent.
  EXPECT_TRUE(WindowMask::coversScreen({window(1, 1, 998, 798)}, screen, 7));
  EXPECT_FALSE(WindowMask::coversScreen({window(0, 0, 1000, 800, 0, 8)}, screen, 7));
  EXPECT_FALSE(WindowMask::coversScreen({window(0, 0, 1000, 800, 1)}, screen, 7));
  EXPECT_FALSE(WindowMask::coversScreen({window(0, 0, 1000, 800, 0, 7, 0)}, screen, 7));
}

}  // namespace
}  // namespace zazur
