#include "core/portal/PortalPreviewModel.h"
#include "core/portal/WallpaperPlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace zazur {
namespace {

using WallpaperPlacement::Fit;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

void expectRect(QRectF actual, QRectF expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance);
  EXPECT_NEAR(actual.y(), expected.y(), tolerance);
  EXPECT_NEAR(actual.width(), expected.width(), tolerance);
  EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

TEST(WallpaperPlacement, FitFromTheScreensOptions) {
  struct Case {
    std::optional<int> scaling;
    std::optional<bool> clipping;
    Fit fit;
  };
  const Case cases[] = {
      {std::nullopt, false, Fit::fill}, {-1, false, Fit::fill},       {7, false, Fit::fill},
      {0, std::nullopt, Fit::fitDown},  {1, std::nullopt, Fit::stretch}, {2, true, Fit::center},
      {3, std::nullopt, Fit::fill},     {3, true, Fit::fill},         {3, false, Fit::fit},
  };
  for (const auto& c : cases) EXPECT_EQ(WallpaperPlacement::fit(c.scaling, c.clipping), c.fit) << c.scaling.value_or(-99);
}

TEST(WallpaperPlacement, PlacesAWidePictureOnASquareScreenForEveryMode) {
  const QSizeF picture(4000, 2000), screen(1000, 1000);
  expectRect(WallpaperPlacement::rect(picture, screen, Fit::fill), {-0.5, 0, 2, 1});
  expectRect(WallpaperPlacement::rect(picture, screen, Fit::fit), {0, 0.25, 1, 0.5});
  expectRect(WallpaperPlacement::rect(picture, screen, Fit::fitDown), {0, 0.25, 1, 0.5});
  expectRect(WallpaperPlacement::rect(picture, screen, Fit::center), {-1.5, -0.5, 4, 2});
  expectRect(WallpaperPlacement::rect(picture, screen, Fit::stretch), {0, 0, 1, 1});
  // A small picture is never enlarged by fitDown, but is by fit.
  expectRect(WallpaperPlacement::rect({500, 250}, screen, Fit::fitDown), {0.25, 0.375, 0.5, 0.25});
  expectRect(WallpaperPlacement::rect({500, 250}, screen, Fit::fit), {0, 0.25, 1, 0.5});
}

TEST(WallpaperPlacement, DegenerateSizesGiveTheWholeScreen) {
  const QSizeF bad[] = {{0, 100}, {100, -1}, {nan, 100}, {100, nan}};
  for (Fit fit : {Fit::fill, Fit::fit, Fit::fitDown, Fit::stretch, Fit::center}) {
    for (QSizeF size : bad) {
      expectRect(WallpaperPlacement::rect(size, {1000, 1000}, fit), {0, 0, 1, 1});
      expectRect(WallpaperPlacement::rect({1000, 1000}, size, fit), {0, 0, 1, 1});
    }
  }
}

TEST(PortalMiniScreen, HalfScaleNotchAndStillTimes) {
  // A 320 × 240 display of the 640 × 480 imagined screen halves every layer.
  const double s = PortalMiniScreen::scale({640, 480}, {320, 240});
  EXPECT_DOUBLE_EQ(s, 0.5);
  const QRectF notch = PortalMiniScreen::notch({640, 480});
  EXPECT_NEAR(notch.width() * s, 57.6, 1e-9);
  EXPECT_DOUBLE_EQ(notch.height() * s, 11);
  EXPECT_DOUBLE_EQ(notch.center().x(), 320);
  EXPECT_DOUBLE_EQ(notch.top(), 0);
  // A virtual width of 0 or less counts as 1.
  EXPECT_DOUBLE_EQ(PortalMiniScreen::scale({0, 480}, {320, 240}), 320);
  EXPECT_DOUBLE_EQ(PortalMiniScreen::scale({-5, 480}, {320, 240}), 320);
  // Every frozen moment lies after the release and before the landing.
  for (PortalStyle style : allPortalStyles) {
    const double t = PortalMiniScreen::stillTime(style);
    EXPECT_GT(t, 1.4);
    EXPECT_LT(t, isEdgeToon(style) ? 2.0 : 4.6);
  }
  EXPECT_DOUBLE_EQ(PortalMiniScreen::stillTime(PortalStyle::volcano), 3.3);
  EXPECT_EQ(portalStyleName(PortalStyle::blackhole), QStringLiteral("Buraco negro"));
  EXPECT_EQ(portalStyleName(PortalStyle::rainbow), QStringLiteral("Arco-íris"));
}

TEST(PortalPhoneGesture, CardFingerAndGlowAlongTheLoop) {
  namespace G = PortalPhoneGesture;
  // At rest the card covers the empty slot of tile 7, unlifted.
  EXPECT_EQ(G::cardCenter(0), G::tileCenter(G::liftedTile));
  EXPECT_EQ(G::cardCenter(0), QPointF(99, 219));
  EXPECT_DOUBLE_EQ(G::lift(0), 0);
  EXPECT_DOUBLE_EQ(G::rippleDiameter(0), 30);
  EXPECT_DOUBLE_EQ(G::rippleOpacity(0), 0.5);
  // The ripple is gone from 0.2 s on.
  EXPECT_LE(G::rippleOpacity(0.22), 0);
  EXPECT_LE(G::rippleOpacity(0.3), 0);
  // At the top edge by 1.3 s.
  EXPECT_NEAR(G::cardCenter(1.3).x(), 88.2, 1e-9);
  EXPECT_NEAR(G::cardCenter(1.3).y(), 6.4, 1e-9);
  EXPECT_DOUBLE_EQ(G::fingerOpacity(1.39), 1);
  // The release: the finger lets go, the glow peaks, the card is flung.
  EXPECT_DOUBLE_EQ(G::fingerOpacity(1.4), 0);
  EXPECT_DOUBLE_EQ(G::glowHeight(1.4), 68);
  EXPECT_DOUBLE_EQ(G::glowOpacity(1.4), 1);
  EXPECT_LT(G::cardCenter(1.5).y(), 6.4 - 16);
  EXPECT_DOUBLE_EQ(G::fade(1.75), 0);
  EXPECT_DOUBLE_EQ(G::glowHeight(2.0), 18);
  EXPECT_DOUBLE_EQ(G::glowOpacity(2.5), 0.2);
  // Before the release the glow follows the crossing (at most 0.92).
  EXPECT_NEAR(G::glowLevel(1.35), 0.92, 1e-12);
  // The band of colours starts over every 2.5 s.
  EXPECT_NEAR(G::glowPhase(2.49), 0.996, 1e-9);
  EXPECT_NEAR(G::glowPhase(2.5), 0, 1e-9);
  EXPECT_DOUBLE_EQ(G::progress(nan), 0);
}

TEST(PortalPhoneGesture, TileHuesAboveOneWrap) {
  // Tile 8 asks for hue 1.04: the same colour as hue 0.04.
  const auto [top, bottom] = PortalPhoneGesture::tileColors(8);
  const auto wrapped = PortalColor::hsb(0.04, 0.45, 0.7);
  EXPECT_NEAR(top.red, wrapped.red, 1e-9);
  EXPECT_NEAR(top.green, wrapped.green, 1e-9);
  EXPECT_NEAR(top.blue, wrapped.blue, 1e-9);
  const auto c = PortalColor::hsb(0.13 * 8 + 0.08, 0.5, 0.45);
  EXPECT_NEAR(bottom.red, c.red, 1e-12);
  EXPECT_GT(top.red, top.blue);  // a red, not a clamped hue
}

}  // namespace
}  // namespace zazur
