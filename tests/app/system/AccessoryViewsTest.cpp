/*
 * Pins the headphone card's look as pure values: which sections a card shows in a given style,
 * where its badge sits, which colours and gauge lengths a battery level yields, and how the glyph
 * moves over time. Card content comes from one helper and passes through
 * AccessoryCardSections::make, so layout decisions are tested without painting. Widgets take a
 * ManualClock, so time moves only when a test advances it, and the motion functions take the time
 * as an argument.
 */
#include "Zazur/system/AccessoryCardView.h"
#include "Zazur/system/AccessoryViews.h"

#include "core/shell/Clock.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {
// Name, subtitle and model stay fixed, so tests vary only what drives the layout: the listening
// mode, the rings and the bars. The vectors are taken by value and moved on, which leaves kRings
// and kBars intact for later comparison.
AccessoryCardContent content(std::optional<ListeningMode> mode, std::vector<BatteryRing> rings,
                             std::vector<BatteryRing> bars) {
  return AccessoryCardContent(QStringLiteral("AirPods Pro"), QStringLiteral("Conectado"), HeadphoneModel::airPodsPro,
                              std::move(rings), std::move(bars), mode);
}
const std::vector<BatteryRing> kRings{{QStringLiteral("E"), 80}, {QStringLiteral("D"), 75}};
const std::vector<BatteryRing> kBars{{QStringLiteral("Fones"), 75}};
}  // namespace

// Rings and bars are both supplied, so their absence from the result shows that the mode
// suppresses them, not that the input was empty.
TEST(AccessoryCardSections, ModeReplacesGaugesInBothLayouts) {
  for (auto style : {AccessoryAlertStyle::beside, AccessoryAlertStyle::spotlight}) {
    const auto s = AccessoryCardSections::make(content(ListeningMode::transparency, kRings, kBars), style);
    EXPECT_EQ(s.badge, ListeningMode::transparency);
    EXPECT_TRUE(s.modeLabelSize);
    EXPECT_FALSE(s.showsSubtitle);
    EXPECT_TRUE(s.rings.empty());
    EXPECT_TRUE(s.bars.empty());
  }
}

TEST(AccessoryCardSections, LayoutsAndTheirSizes) {
  const auto beside = AccessoryCardSections::make(content(std::nullopt, kRings, kBars), AccessoryAlertStyle::beside);
  EXPECT_EQ(beside.layout, AccessoryCardSections::Layout::beside);
  EXPECT_EQ(beside.glyphSize, 62);
  // Badge geometry scales with the glyph: 0.38 of its size for the diameter, 0.04 and 0.08 for the
  // offset. For 62 that gives 23.56, 2.48 and 4.96; for 100 below, 38, 4 and 8.
  EXPECT_NEAR(beside.badgeDiameter, 23.56, 1e-9);
  EXPECT_NEAR(beside.badgeOffset.x(), 2.48, 1e-9);
  EXPECT_NEAR(beside.badgeOffset.y(), 4.96, 1e-9);
  EXPECT_EQ(beside.titleSize, 13);
  EXPECT_TRUE(beside.showsSubtitle);
  EXPECT_EQ(beside.rings, kRings);
  EXPECT_TRUE(beside.bars.empty());

  // The same content now keeps the bars and drops the rings, the reverse of beside. The subtitle
  // gives way to the bars, and returns in the bare case below, where there are none.
  const auto spot = AccessoryCardSections::make(content(std::nullopt, kRings, kBars), AccessoryAlertStyle::spotlight);
  EXPECT_EQ(spot.layout, AccessoryCardSections::Layout::spotlight);
  EXPECT_EQ(spot.glyphSize, 100);
  EXPECT_NEAR(spot.badgeDiameter, 38, 1e-9);
  EXPECT_EQ(spot.badgeOffset, QPointF(4, 8));
  EXPECT_EQ(spot.bars, kBars);
  EXPECT_FALSE(spot.showsSubtitle);
  EXPECT_TRUE(spot.rings.empty());

  const auto bare = AccessoryCardSections::make(content(std::nullopt, {}, {}), AccessoryAlertStyle::spotlight);
  EXPECT_TRUE(bare.showsSubtitle);
  // Compact has no layout of its own here: it resolves to beside.
  const auto compact = AccessoryCardSections::make(content(std::nullopt, {}, {}), AccessoryAlertStyle::compact);
  EXPECT_EQ(compact.layout, AccessoryCardSections::Layout::beside);
  EXPECT_TRUE(compact.showsSubtitle);
  EXPECT_TRUE(compact.rings.empty());
}

TEST(AccessoryCardView, BadgeSitsOnTheGlyph) {
  ManualClock clock;
  AccessoryCardView card(content(ListeningMode::adaptive, {}, {}), AccessoryAlertStyle::beside, 0.0, clock);
  card.resize(340, 96);
  const QRectF g = card.glyphRect();
  // The glyph is centred vertically: (96 - 62) / 2 = 17.
  EXPECT_EQ(g, QRectF(12, 17, 62, 62));
  // The offset pushes the badge past the glyph's bottom right corner, so its right edge lands at
  // 12 + 62 + 2.48 = 76.48.
  EXPECT_NEAR(card.badgeRect().right(), g.right() + 2.48, 1e-9);
  EXPECT_NEAR(card.badgeRect().bottom(), g.bottom() + 4.96, 1e-9);
  AccessoryCardView plain(content(std::nullopt, kRings, {}), AccessoryAlertStyle::beside, 0.0, clock);
  // Without a mode there is no badge, and callers get an empty rectangle.
  EXPECT_TRUE(plain.badgeRect().isEmpty());
}

TEST(AccessoryColors, BatteryThresholdsAndGauges) {
  // Lower bounds are inclusive: 15 is already yellow and 30 already green.
  EXPECT_EQ(AccessoryColors::battery(14), AccessoryColors::batteryRed());
  EXPECT_EQ(AccessoryColors::battery(15), AccessoryColors::batteryYellow());
  EXPECT_EQ(AccessoryColors::battery(29), AccessoryColors::batteryYellow());
  EXPECT_EQ(AccessoryColors::battery(30), AccessoryColors::batteryGreen());
  EXPECT_EQ(batteryRingSweep(100), 360);
  EXPECT_EQ(batteryRingSweep(0), 0);
  // A full ring is 360 degrees, so 25% sweeps 360 * 0.25 = 90. The bar scales its width the same
  // way: 150 * 0.5 = 75.
  EXPECT_EQ(batteryRingSweep(25), 90);
  EXPECT_EQ(batteryBarFill(150, 50), 75);
  EXPECT_EQ(batteryBarFill(150, 0), 0);
  EXPECT_EQ(batteryRingAccessibilityLabel({QStringLiteral("Estojo"), 40}), QStringLiteral("Estojo, 40%"));
  EXPECT_EQ(modeColor(ListeningMode::adaptive), AccessoryColors::violet());
  EXPECT_EQ(badgeFill(ListeningMode::noiseCancellation, {}).color(), AccessoryColors::blue());
  EXPECT_EQ(badgeFill(ListeningMode::adaptive, {0, 0, 10, 10}).style(), Qt::LinearGradientPattern);
}

TEST(HeadphoneMotion, SwayAndStreakAsFunctionsOfTime) {
  EXPECT_EQ(HeadphoneMotion::sway(std::nullopt), 0);
  EXPECT_NEAR(HeadphoneMotion::sway(0), 0, 1e-12);
  EXPECT_NEAR(HeadphoneMotion::sway(0.8), 1, 1e-12);
  // The tilt is the sway times 18 degrees, so it peaks when the sway reaches 1 at 0.8 s.
  EXPECT_NEAR(HeadphoneMotion::tiltDegrees(0.8), 18, 1e-9);
  EXPECT_NEAR(HeadphoneMotion::shineOffset(0), -1.1, 1e-12);
  EXPECT_NEAR(HeadphoneMotion::shineOffset(0.77), 0, 1e-9);  // halfway through the sweep
  EXPECT_NEAR(HeadphoneMotion::shineOffset(1.54), 1.1, 1e-9);
  EXPECT_NEAR(HeadphoneMotion::shineOffset(2.7), 1.1, 1e-9);  // resting outside until the cycle ends
  // The cycle lasts 2.8 s and then wraps, so the streak jumps back to its starting side.
  EXPECT_NEAR(HeadphoneMotion::shineOffset(2.8), -1.1, 1e-9);
  EXPECT_TRUE(HeadphoneMotion::tilt(0, QRectF(0, 0, 60, 60)).isIdentity());
  EXPECT_FALSE(HeadphoneMotion::tilt(0.8, QRectF(0, 0, 60, 60)).isIdentity());
  // The centre stays in place whatever the tilt.
  EXPECT_NEAR(HeadphoneMotion::tilt(0.8, QRectF(0, 0, 60, 60)).map(QPointF(30, 30)).x(), 30, 1e-9);
}

TEST(HeadphoneGlyph, EntranceAndStillness) {
  ManualClock clock;
  HeadphoneGlyph animated(QStringLiteral("airpods"), 30, true, std::nullopt, clock);
  EXPECT_TRUE(animated.isMoving());
  // Before show() the glyph already reports the starting values of its entrance, so the first
  // painted frame does not flash at full size.
  EXPECT_DOUBLE_EQ(animated.entranceScale(), 0.6);
  EXPECT_DOUBLE_EQ(animated.entranceOpacity(), 0);
  animated.show();
  clock.advance(2);
  EXPECT_NEAR(animated.entranceScale(), 1, 1e-3);
  EXPECT_NEAR(animated.entranceOpacity(), 1, 1e-3);

  // A fixed frame time overrides the animated flag: the clock no longer matters and the pose at
  // 0.8 s is held.
  HeadphoneGlyph frozen(QStringLiteral("airpods"), 30, true, 0.8, clock);
  frozen.show();
  EXPECT_FALSE(frozen.isMoving());
  EXPECT_EQ(frozen.frameTime(), 0.8);
  EXPECT_DOUBLE_EQ(frozen.entranceScale(), 1) << "a frozen glyph never springs in";

  HeadphoneGlyph still(QStringLiteral("airpods"), 30, false, std::nullopt, clock);
  EXPECT_FALSE(still.frameTime());
  // An unanimated glyph is fully opaque even though show() was not called.
  EXPECT_DOUBLE_EQ(still.entranceOpacity(), 1);

  HeadphoneGlyph calm(QStringLiteral("airpods"), 30, true, std::nullopt, clock);
  // Set before show(), so the entrance is skipped too and not only the continuous motion.
  calm.setReduceMotion(true);
  calm.show();
  EXPECT_FALSE(calm.frameTime()) << "reduce motion: no sway, no streak";
  EXPECT_DOUBLE_EQ(calm.entranceScale(), 1);
  EXPECT_DOUBLE_EQ(calm.entranceOpacity(), 1);
}
