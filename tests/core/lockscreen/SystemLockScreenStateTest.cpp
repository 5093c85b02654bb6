/*
 * Checks the rules of the lock screen's state object and of the value types around it. A fresh
 * state shows nothing, artwork opens only while the screen is visible, and hiding or locking drops
 * the lyrics choice. Observers pin down the order of writes, since a subscriber reads the other
 * values as they stand at that moment. The last tests check that equality notices a change in a
 * single field.
 */
#include "core/lockscreen/LyricsIdentity.h"
#include "core/lockscreen/SystemLockScreenState.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace zazur;

TEST(SystemLockScreenState, FreshStateShowsNothing) {
  SystemLockScreenState state;
  EXPECT_EQ(state.status(), LockScreenStatus{});
  EXPECT_FALSE(state.status().power);
  EXPECT_FALSE(state.status().airPods);
  EXPECT_FALSE(state.status().isFocusActive);
  EXPECT_FALSE(state.isVisible());
  EXPECT_FALSE(state.lyricsOverride());
  EXPECT_FALSE(state.wallpaperLuminance());
  EXPECT_FALSE(state.hasBackdrop() || state.isArtExpanded() || state.isArtFromIsland() || state.isMusicVideoReady());
  EXPECT_FALSE(state.musicVideoURL());
  LockClockState clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
  EXPECT_EQ(clock.picture(), nullptr);
  EXPECT_EQ(clock.screenHeight(), 0);
  EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
}

TEST(SystemLockScreenState, OpenArtworkActsOnlyWhileVisible) {
  SystemLockScreenState state;
  int writes = 0;
  // Subscribing calls the observer at once with the current value, so the count starts at 1 and a
  // refused opening must leave it there.
  auto s = state.isArtExpanded.subscribe([&](const bool&) { ++writes; });
  EXPECT_FALSE(state.openArtworkFromIsland());
  EXPECT_EQ(writes, 1);  // the subscription's first value only
  EXPECT_FALSE(state.isArtExpanded() || state.isArtFromIsland() || state.lyricsOverride());

  // Opening sets lyrics off, then the island origin, then the expansion, so an
  // observer of the expansion already sees both.
  state.isVisible = true;
  std::vector<std::pair<bool, std::optional<bool>>> seen;
  auto t = state.isArtExpanded.subscribe(
      [&](const bool& v) { seen.push_back({state.isArtFromIsland() && v, state.lyricsOverride()}); });
  EXPECT_TRUE(state.openArtworkFromIsland());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::pair<bool, std::optional<bool>>{true, false}));

  state.hasBackdrop = true;
  state.markHidden();
  EXPECT_FALSE(state.isVisible() || state.isArtExpanded() || state.isArtFromIsland());
  // The override is an optional bool, so this passes only when it is empty; a stored false would
  // fail here.
  EXPECT_FALSE(state.lyricsOverride());
  EXPECT_TRUE(state.hasBackdrop());
}

TEST(SystemLockScreenState, LyricsToggleUntilTheNextLock) {
  SystemLockScreenState state;
  EXPECT_TRUE(state.showsLyrics(true));
  // A toggle stores the opposite of what is shown now. With no override the argument decides, so
  // true becomes a stored false, and the next toggle turns that into true.
  state.toggleLyrics(true);
  EXPECT_EQ(state.lyricsOverride(), false);
  state.toggleLyrics(true);
  EXPECT_EQ(state.lyricsOverride(), true);
  state.resetForLock();
  EXPECT_EQ(state.lyricsOverride(), std::nullopt);
  EXPECT_FALSE(state.showsLyrics(false));
  state.toggleLyrics(false);
  EXPECT_EQ(state.lyricsOverride(), true);
  state.markHidden();
  EXPECT_EQ(state.lyricsOverride(), std::nullopt);
}

TEST(LockScreenStatus, EveryFieldCounts) {
  AirPodsBattery pods{QStringLiteral("AirPods"), 80, 75, 40, std::nullopt, HeadphoneModel::airPodsPro};
  const LockScreenStatus a{PowerStatus{50, false, false}, pods, true, QStringLiteral("Trabalho")};
  LockScreenStatus b = a;
  EXPECT_EQ(a, b);
  b.airPods->caseLevel = 41;
  EXPECT_NE(a, b);
  b = a;
  b.focusName = std::nullopt;
  EXPECT_NE(a, b);
  b = a;
  b.power->isCharging = true;
  EXPECT_NE(a, b);
}

TEST(LyricsIdentity, EqualityAndHash) {
  const LyricsIdentity a{QStringLiteral("Título"), QStringLiteral("Artista"), QStringLiteral("Álbum"), 12, true};
  LyricsIdentity b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  b.isTimed = false;
  EXPECT_NE(a, b);
  // The two values differ in isTimed alone, so the set must keep both.
  std::unordered_set<LyricsIdentity> set{a, b};
  EXPECT_EQ(set.size(), 2u);
  b = a;
  b.rows = 13;
  EXPECT_NE(a, b);
}
