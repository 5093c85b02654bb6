/*
 * Pins down the decisions behind the lock screen as tables of plain inputs and expected results,
 * with no window or display needed. They cover what a stored preset turns into, what is shown for
 * a given state, whether the text is light or dark, where card and wallpaper go, and which display
 * is used. Numbers out of range, unknown names and empty input are part of the tables, since the
 * functions must give a usable answer for them.
 */
#include "core/lockscreen/LockAwakePolicy.h"
#include "core/lockscreen/LockGlassCard.h"
#include "core/lockscreen/LockInk.h"
#include "core/lockscreen/LockScreenDisplayChoice.h"
#include "core/lockscreen/LockScreenEnums.h"
#include "core/lockscreen/WallpaperFill.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zazur;

// Two retired names map to a current preset plus a flag: "glassCard" gives aurora with true,
// "minimal" gives clear with false. Current names leave the flag empty. A missing, unknown or
// wrongly cased name becomes aurora.
TEST(LockScreenPreset, MigrationAndBackdrops) {
  using P = LockScreenPreset;
  const struct {
    std::optional<QString> stored;
    LockScreenPresetMigration expected;
  } rows[] = {
      {std::nullopt, {P::aurora, std::nullopt}},   {QStringLiteral("glassCard"), {P::aurora, true}},
      {QStringLiteral("minimal"), {P::clear, false}}, {QStringLiteral("musicVideo"), {P::musicVideo, std::nullopt}},
      {QStringLiteral("clear"), {P::clear, std::nullopt}}, {QStringLiteral("Aurora"), {P::aurora, std::nullopt}},
      {QStringLiteral(""), {P::aurora, std::nullopt}},
  };
  for (const auto& r : rows) EXPECT_EQ(migratingLockScreenPreset(r.stored), r.expected) << r.stored.value_or("-").toStdString();
  // Retired names are not valid raw values, so a stored name has to go through the migration
  // before it is looked up directly.
  EXPECT_EQ(fromRaw<P>(QStringLiteral("minimal")), std::nullopt);
  EXPECT_TRUE(showsAnimatedBackdrop(P::aurora));
  EXPECT_TRUE(showsAnimatedBackdrop(P::musicVideo));
  EXPECT_FALSE(showsAnimatedBackdrop(P::clear));
  EXPECT_TRUE(showsMusicVideo(P::musicVideo));
  EXPECT_FALSE(showsMusicVideo(P::aurora));
}

// Nothing shows unless the feature is enabled and the screen is locked. The player layout then
// shows widgets with or without media. The island layout needs media, and open artwork swaps the
// island for the widgets; open artwork without media shows nothing.
TEST(LockScreenLayout, PlanTable) {
  using L = LockScreenLayout;
  const LockScreenPlan widgets{true, false}, island{false, true}, nothing = LockScreenPlan::nothing();
  const struct {
    L layout;
    bool enabled, locked, media, artOpen;
    LockScreenPlan expected;
  } rows[] = {
      {L::player, true, true, false, false, widgets}, {L::player, true, true, true, true, widgets},
      {L::player, false, true, true, false, nothing}, {L::player, true, false, true, false, nothing},
      {L::island, true, true, true, false, island},   {L::island, true, true, true, true, widgets},
      {L::island, true, true, false, true, nothing},  {L::island, true, true, false, false, nothing},
      {L::island, true, false, true, false, nothing}, {L::island, false, true, true, false, nothing},
  };
  for (const auto& r : rows)
    EXPECT_EQ(plan(r.layout, r.enabled, r.locked, r.media, r.artOpen), r.expected)
        << rawValue(r.layout).toStdString() << r.enabled << r.locked << r.media << r.artOpen;
  EXPECT_EQ(fromRaw<L>(QStringLiteral("island")), L::island);
  EXPECT_EQ(fromRaw<L>(QStringLiteral("Island")), std::nullopt);
}

TEST(LockAwakePolicy, HoldsOnlyWhenAllThree) {
  // The three lowest bits of mask run through the eight combinations, and 7 is the one with all of
  // them set.
  for (int mask = 0; mask < 8; ++mask)
    EXPECT_EQ(LockAwakePolicy::shouldHoldDisplay(mask & 1, mask & 2, mask & 4), mask == 7) << mask;
}

// Pixels are four bytes with the fourth ignored: transparent white still counts as 1. Less than
// one whole pixel gives no value, which differs from 0 for black.
TEST(LockInk, MeanLuminance) {
  EXPECT_EQ(lockMeanLuminance(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
  EXPECT_EQ(lockMeanLuminance(std::vector<std::uint8_t>{0, 0, 0, 255}), 0.0);
  EXPECT_NEAR(*lockMeanLuminance(std::vector<std::uint8_t>{255, 255, 255, 0}), 1.0, 1e-12);
  // Seven bytes: the trailing three are not a pixel.
  EXPECT_NEAR(*lockMeanLuminance(std::vector<std::uint8_t>{255, 0, 0, 9, 255, 255, 255}), 0.2126, 1e-12);
  // One green and one blue pixel average to (0.7152 + 0.0722) / 2 = 0.3937.
  EXPECT_NEAR(*lockMeanLuminance(std::vector<std::uint8_t>{0, 255, 0, 0, 0, 0, 255, 0}), (0.7152 + 0.0722) / 2,
              1e-12);
}

// Dark ink needs a bright background: 0.62 is still light, 0.63 is dark. An unknown luminance or
// the aurora backdrop gives light ink whatever else is set.
TEST(LockInk, Resolve) {
  const struct {
    std::optional<double> luminance;
    bool aurora, card;
    double transparency;
    LockInk expected;
  } rows[] = {
      {std::nullopt, false, false, 0, LockInk::light}, {0.9, true, false, 0, LockInk::light},
      {0.62, false, false, 0, LockInk::light},         {0.63, false, false, 0, LockInk::dark},
      {0.8, false, true, 0.35, LockInk::dark},         {0.8, false, true, 1, LockInk::light},
      {0.8, false, false, 1, LockInk::dark},           {0.8, false, true, -1, LockInk::dark},
  };
  for (const auto& r : rows)
    EXPECT_EQ(resolveLockInk(r.luminance, r.aurora, r.card, r.transparency), r.expected)
        << r.luminance.value_or(-1) << r.aurora << r.card << r.transparency;
}

TEST(LockGlassCard, TintAndShift) {
  // Tint is 0.6 times the transparency, held to 0…1 first: 0.35 gives 0.21, and 3 gives no more
  // than 1 does.
  EXPECT_DOUBLE_EQ(LockGlassCard::tintOpacity(0.35), 0.21);
  EXPECT_DOUBLE_EQ(LockGlassCard::tintOpacity(1), 0.6);
  EXPECT_DOUBLE_EQ(LockGlassCard::tintOpacity(3), 0.6);
  EXPECT_DOUBLE_EQ(LockGlassCard::tintOpacity(0), 0);
  EXPECT_DOUBLE_EQ(LockGlassCard::tintOpacity(-0.5), 0);
  // The position is held to -1…1 and scales half of the free height: (300 - 200) / 2 = 50, so -0.5
  // gives -25. A card as tall as its space or taller has no room to move and stays at 0.
  EXPECT_DOUBLE_EQ(LockGlassCard::verticalShift(2, 300, 200), 50);
  EXPECT_DOUBLE_EQ(LockGlassCard::verticalShift(-0.5, 300, 200), -25);
  EXPECT_DOUBLE_EQ(LockGlassCard::verticalShift(1, 300, 400), 0);
  EXPECT_DOUBLE_EQ(LockGlassCard::verticalShift(1, 300, 300), 0);
}

// The image covers the screen and is centred, with the larger of the two scales. Here 1512/4000 =
// 0.378 beats 982/3000, so the height is 1134 and y is (982 - 1134) / 2 = -76.
TEST(WallpaperFill, DrawnRect) {
  const QRectF r = WallpaperFill::drawnRect({4000, 3000}, {1512, 982});
  EXPECT_NEAR(r.width(), 1512, 1e-9);
  EXPECT_NEAR(r.height(), 1134, 1e-9);
  EXPECT_NEAR(r.x(), 0, 1e-9);
  EXPECT_NEAR(r.y(), -76, 1e-9);
  const QRectF tall = WallpaperFill::drawnRect({1000, 4000}, {1000, 1000});
  EXPECT_EQ(tall, QRectF(0, -1500, 1000, 4000));
  // An image without width has no scale to compute, so the screen's own rectangle is returned.
  EXPECT_EQ(WallpaperFill::drawnRect({0, 3000}, {1512, 982}), QRectF(0, 0, 1512, 982));
}

// Arguments are the chosen display, the connected ones and the built-in one. The choice wins if
// connected, then the built-in if connected, then the first in the list. With nothing connected
// there is no display to return, even if one was chosen.
TEST(LockScreenDisplayChoice, Pick) {
  const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
  EXPECT_EQ(LockScreenDisplayChoice::pick({}, {a, b}, b), b);
  EXPECT_EQ(LockScreenDisplayChoice::pick(a, {a, b}, b), a);
  EXPECT_EQ(LockScreenDisplayChoice::pick(c, {a}, std::nullopt), a);
  EXPECT_EQ(LockScreenDisplayChoice::pick(c, {a}, c), a);  // built-in not connected
  EXPECT_EQ(LockScreenDisplayChoice::pick(QStringLiteral("a"), {a, b}, b), b);  // exact comparison
  EXPECT_EQ(LockScreenDisplayChoice::pick(a, {}, a), std::nullopt);
}
