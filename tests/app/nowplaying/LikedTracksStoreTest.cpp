/*
 * Checks that liked tracks are keyed by trimmed, lower-case artist and title, and that a toggle
 * reaches the user defaults at once.
 */
#include "Zazur/nowplaying/LikedTracksStore.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(LikedTracksStore, KeyIgnoresCaseSpacesAlbumAndDuration) {
  auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
  LikedTracksStore store(defaults);
  EXPECT_TRUE(store.keys().isEmpty());
  // toggle() returns the new state: true for liked, false for removed.
  EXPECT_TRUE(store.toggle(Track{QStringLiteral("  Hello World\n"), QStringLiteral(" The Band "), QStringLiteral("One"), 100}));
  EXPECT_EQ(defaults->stringArrayForKey(QStringLiteral("likedTracks")), QStringList{QStringLiteral("the band|hello world")});
  // Same artist and title on another album: the same key, so now not liked.
  EXPECT_FALSE(store.toggle(Track{QStringLiteral("hello world"), QStringLiteral("the band"), QStringLiteral("Two"), 3}));
  EXPECT_TRUE(store.keys().isEmpty());
  EXPECT_EQ(defaults->stringArrayForKey(QStringLiteral("likedTracks")), QStringList{});

  store.toggle(Track{QStringLiteral("a"), QStringLiteral("b"), {}, 0});
  // A second store on the same defaults finds the key "b|a" despite other case, album and
  // duration.
  LikedTracksStore reloaded(defaults);
  EXPECT_TRUE(reloaded.contains(Track{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x"), 9}));
}
