/*
 * Checks the glass look from its data to its pixels: the style presets, the configurations made
 * from them, the face and filter values derived from a configuration, and the border painted into
 * an image. It also covers the stops of the black cap and the progress bar's fill and spoken
 * value. The tests share no state; colour channels read back as fractions are compared with a
 * tolerance because QColor stores them as integers.
 */
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/ProgressCapsule.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace zazur;

TEST(Glass, PresetsDifferWhereTheyShould) {
  const auto& pill = GlassStyle::notchPill();
  const auto& hud = GlassStyle::edgeHUD();
  EXPECT_EQ(pill.aberration, hud.aberration);
  EXPECT_EQ(pill.borderWidth, 0.9);
  EXPECT_EQ(pill.borderColors.first().alpha(), 0);
  EXPECT_NEAR(hud.borderColors.first().alphaF(), 0.36, 0.01);
  const auto& island = GlassStyle::lockIsland();
  EXPECT_EQ(island.shadowOpacity, 0.35);
  EXPECT_EQ(GlassStyle::lockPill().shadowOpacity, 0.25);
  // The tint is optional, so a missing one has to end the test here, before the next line
  // dereferences it.
  ASSERT_TRUE(island.tintColor);
  EXPECT_EQ(*island.tintColor, QColor(Qt::black));
  EXPECT_EQ(island.borderStart, QPointF(0, 0));
  EXPECT_EQ(island.borderEnd, QPointF(1, 1));
}

TEST(Glass, FaceLevelAndRims) {
  const auto island = GlassConfiguration::make(GlassStyle::lockIsland(), 20, false);
  const GlassFace face = glassFace(island);
  EXPECT_DOUBLE_EQ(face.level, 0.35);
  EXPECT_NEAR(face.fill.alphaF(), 0.35, 0.01);
  // The black input is half the face level: 0.35 / 2 = 0.175.
  EXPECT_NEAR(glassFilterInputs(island).value(QStringLiteral("inputFaceColorMatrixBlack")).toDouble(), 0.175, 1e-9);
  const auto pill = GlassConfiguration::make(GlassStyle::notchPill(), 24, true);
  EXPECT_DOUBLE_EQ(glassFace(pill).level, 0);
  // A level of 0 must also leave the fill fully clear, so the pill gets no visible face.
  EXPECT_EQ(glassFace(pill).fill.alpha(), 0);
  const auto inputs = glassFilterInputs(pill);
  EXPECT_NEAR(inputs.value(QStringLiteral("inputInnerRefractionAmount")).toDouble(), -44.8, 1e-9);
  EXPECT_NEAR(inputs.value(QStringLiteral("inputOuterRefractionHeight")).toDouble(), 12.0, 1e-9);
  // The two rim angles are opposite each other, half a turn apart.
  const auto [a1, a2] = rimAngles(pill);
  EXPECT_DOUBLE_EQ(a1, std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(a2, -std::numbers::pi / 2);
}

// The element is centred across the host and starts at its top: (300 - 200) / 2 = 50 on the left,
// and (300 - 400) / 2 = -50 when it is wider than the host.
TEST(Glass, ElementRectAndCornerMask) {
  EXPECT_EQ(glassElementRect({300, 100}, std::nullopt), QRectF(0, 0, 300, 100));
  EXPECT_EQ(glassElementRect({300, 100}, QSizeF(200, 40)), QRectF(50, 0, 200, 40));
  // Larger than the host: overhangs both sides equally and the bottom.
  EXPECT_EQ(glassElementRect({300, 100}, QSizeF(400, 140)), QRectF(-50, 0, 400, 140));
  // The mask has one bit per corner: 3 sets the lowest two, 15 all four.
  EXPECT_EQ(glassCornerMask(true), 3);
  EXPECT_EQ(glassCornerMask(false), 15);
}

TEST(Glass, EqualConfigurationsAreIgnored) {
  const auto config = GlassConfiguration::make(GlassStyle::edgeHUD(), 28, false);
  GlassHostView host(config);
  // The return value tells whether anything changed; an equal configuration must report false.
  EXPECT_FALSE(host.updateConfiguration(config));
  auto changed = config;
  changed.cornerRadius = 10;
  EXPECT_TRUE(host.updateConfiguration(changed));
  EXPECT_EQ(host.configuration().cornerRadius, 10);
}

TEST(Glass, BorderDrawsNothingWithoutWidth) {
  QImage img(60, 40, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  GlassStyle none = GlassStyle::edgeHUD();
  none.borderWidth = 0;
  {
    // The painter lives in its own block so that it has finished with the image before the pixels
    // are read.
    QPainter p(&img);
    paintGlassBorder(p, QRectF(0, 0, 60, 40), 10, Corners::all, none, 1.0);
  }
  // Every pixel must still be clear, since the second pass paints on the same image and its check
  // relies on that. ASSERT stops at the first painted pixel instead of reporting up to 2400.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0);
  {
    QPainter p(&img);
    paintGlassBorder(p, QRectF(0, 0, 60, 40), 10, Corners::all, GlassStyle::edgeHUD(), 1.0);
  }
  EXPECT_GT(qAlpha(img.pixel(30, 0)), 0);  // the rim lies inside the top edge
}

TEST(NotchBlackCap, Stops) {
  const auto stops = NotchBlackCap::stops();
  // The size is asserted first because the lines below index up to stop 3.
  ASSERT_EQ(stops.size(), 4);
  EXPECT_DOUBLE_EQ(stops[1].first, 0.78);
  EXPECT_NEAR(stops[2].second.alphaF(), 0.65, 0.01);
  EXPECT_EQ(stops[3].second.alpha(), 0);
}

// Only the fill is clamped to the bar: 1.5 fills 100 of 100 but is still spoken as 150. NaN counts
// as zero in both.
TEST(ProgressCapsule, FillAndSpokenValue) {
  struct Case {
    double fraction;
    double fill;
    const char* spoken;
  } cases[] = {{0.5, 50, "50 por cento"}, {1.5, 100, "150 por cento"}, {-0.2, 0, "-20 por cento"}, {std::nan(""), 0, "0 por cento"}};
  for (const auto& c : cases) {
    ProgressCapsule bar{c.fraction, Qt::white, 4, Qt::white};
    EXPECT_DOUBLE_EQ(bar.fillWidth(100), c.fill) << c.fraction;
    EXPECT_EQ(bar.accessibilityValue(), QString::fromLatin1(c.spoken));
  }
}
