/*
 * Checks that enum values and their raw strings convert both ways by exact match, and that the
 * overlay kinds are listed with fixed ends.
 */
#include "core/aiusage/AIProviderKind.h"
#include "core/nowplaying/PlayerTypes.h"
#include "core/overlay/OverlayKind.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(RawEnums, RoundTripExactlyAndRejectOtherStrings) {
  EXPECT_EQ(rawValue(MediaPlayer::spotify), QStringLiteral("com.spotify.client"));
  EXPECT_EQ(fromRaw<MediaPlayer>(QStringLiteral("com.apple.Music")), MediaPlayer::music);
  EXPECT_EQ(fromRaw<AIProviderKind>(QStringLiteral("gemini-cli")), AIProviderKind::geminiCLI);
  // A string that matches no case gives an empty optional, not a default case.
  EXPECT_FALSE(fromRaw<PlayerPreference>(QStringLiteral("Automatic")));
  EXPECT_FALSE(fromRaw<OverlayKind>(QString()));
  const auto kinds = allCases<OverlayKind>();
  ASSERT_EQ(kinds.size(), 12u);
  EXPECT_EQ(rawValue(kinds.front()), QStringLiteral("volume"));
  EXPECT_EQ(rawValue(kinds.back()), QStringLiteral("peripheral"));
}
