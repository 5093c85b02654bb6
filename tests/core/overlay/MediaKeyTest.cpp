/*
 * Follows a media key from its raw event to its effect on a level. The event data is decoded into
 * a press, the policy turns the press and its context into an action, and small helpers then
 * compute the new level, the mute state and the value to trust after a write. A press that is not
 * taken over is passed through, so the system can still handle it.
 */
#include "core/overlay/MediaKey.h"

#include <gtest/gtest.h>

using namespace zazur;
using A = MediaKeyAction;

TEST(MediaKeyPress, DecodesData1AndEvents) {
  struct Row {
    std::int64_t data1;
    std::optional<MediaKeyPress> press;
  };
  // The key number sits in bits 16 to 31, and the byte below it tells press (0A) from release
  // (0B). The lowest byte has no effect on the result, as 0x0A01 shows. For example, 0x00070A00
  // holds key 7, which is mute; keys 4 and 8 are not handled.
  const Row rows[] = {
      {0x0A00, MediaKeyPress{MediaKey::soundUp, true, false, false}},
      {0x0B00, MediaKeyPress{MediaKey::soundUp, false, false, false}},
      {0x0A01, MediaKeyPress{MediaKey::soundUp, true, false, false}},
      {0x00070A00, MediaKeyPress{MediaKey::mute, true, false, false}},
      {0x00030A00, MediaKeyPress{MediaKey::brightnessDown, true, false, false}},
      {0x00040A00, std::nullopt},
      {0x00080A00, std::nullopt},
      {std::int64_t(0x7FFF00010A00), MediaKeyPress{MediaKey::soundDown, true, false, false}},  // high bits ignored
  };
  for (const auto& r : rows) EXPECT_EQ(MediaKeyPress::fromData1(r.data1, false, false), r.press) << std::hex << r.data1;

  // With both modifier bits set the press is a fine adjustment; with 0x80000 alone it opens the
  // system settings instead.
  const auto fine = MediaKeyPress::fromEvent(14, 8, 0x80000 | 0x20000, 0x0A00);
  ASSERT_TRUE(fine);
  EXPECT_TRUE(fine->isFineAdjustment());
  EXPECT_FALSE(fine->opensSystemSettings());
  EXPECT_TRUE(MediaKeyPress::fromEvent(14, 8, 0x80000, 0x0A00)->opensSystemSettings());
  // The data is valid in both cases, so the empty result comes only from the changed subtype or
  // type.
  EXPECT_EQ(MediaKeyPress::fromEvent(14, 7, 0, 0x0A00), std::nullopt);
  EXPECT_EQ(MediaKeyPress::fromEvent(10, 8, 0, 0x0A00), std::nullopt);
}

TEST(MediaKeyPolicy, ActionTable) {
  // The inner lambda copies kind, because the parameter is gone by the time the context calls it.
  auto only = [](OverlayKind kind) { return [kind](MediaKey k) { return overlayKind(k) == kind; }; };
  auto yes = [](MediaKey) { return true; };
  auto no = [](MediaKey) { return false; };
  // A context holds the lock flag, a test for keys whose overlay is taken over, and a test for
  // keys whose level can be adjusted. The rows below point to these objects, so they must outlive
  // the table.
  const MediaKeyContext volumeOnly{false, only(OverlayKind::volume), yes};
  const MediaKeyContext both{false, yes, yes};
  const MediaKeyContext locked{true, yes, yes};
  const MediaKeyContext cannotAdjust{false, yes, no};
  auto press = [](MediaKey k, bool down = true, bool option = false, bool shift = false) {
    return MediaKeyPress{k, down, option, shift};
  };
  struct Row {
    MediaKeyPress press;
    const MediaKeyContext* context;
    MediaKeyAction action;
  };
  // A normal step is 1/16, and a fine step with both modifiers is a quarter of that, 1/64. Both
  // are exact in binary, so actions can be compared with plain equality.
  const Row rows[] = {
      {press(MediaKey::soundUp), &volumeOnly, A::AdjustVolume{0.0625f}},
      {press(MediaKey::soundDown), &volumeOnly, A::AdjustVolume{-0.0625f}},
      {press(MediaKey::soundUp, true, true, true), &volumeOnly, A::AdjustVolume{0.015625f}},
      {press(MediaKey::soundUp, true, true, false), &volumeOnly, A::PassThrough{}},
      {press(MediaKey::mute), &volumeOnly, A::ToggleMute{}},
      {press(MediaKey::brightnessUp), &volumeOnly, A::PassThrough{}},
      {press(MediaKey::brightnessUp), &both, A::AdjustBrightness{0.0625f}},
      {press(MediaKey::brightnessDown, true, true, true), &both, A::AdjustBrightness{-0.015625f}},
      {press(MediaKey::soundUp, false), &volumeOnly, A::Consume{}},
      {press(MediaKey::brightnessUp, false), &volumeOnly, A::PassThrough{}},
      {press(MediaKey::soundUp), &locked, A::PassThrough{}},
      {press(MediaKey::mute, false), &locked, A::PassThrough{}},
      {press(MediaKey::soundUp), &cannotAdjust, A::PassThrough{}},
  };
  // A release is consumed only when its key is taken over; otherwise the system would see a press
  // without its release, or the reverse. A locked screen passes both on, and so does a level that
  // cannot be adjusted.
  for (const auto& r : rows)
    EXPECT_EQ(MediaKeyPolicy::action(r.press, *r.context), r.action)
        << int(r.press.key) << " down " << r.press.isKeyDown << " opt " << r.press.isOptionDown;

  // The result holds only the volume and brightness kinds among those given, and it is empty when
  // the first flag is off.
  EXPECT_EQ(MediaKeyPolicy::takenOverHUDs({OverlayKind::volume}, true, true), (OverlayKindSet{OverlayKind::volume}));
  EXPECT_TRUE(MediaKeyPolicy::takenOverHUDs({OverlayKind::volume}, false, true).empty());
  EXPECT_EQ(MediaKeyPolicy::takenOverHUDs(allCasesSet<OverlayKind>(), true, true),
            (OverlayKindSet{OverlayKind::volume, OverlayKind::brightness}));
}

TEST(MediaKeyLevels, AdjustSoftMuteAndRecentWrite) {
  // 0.97 + 0.0625 is 1.0325 and is held at 1; a NaN level ends at 0 instead of spreading.
  EXPECT_FLOAT_EQ(LevelAdjustment::adjusted(0.97f, 0.0625f), 1.0f);
  EXPECT_FLOAT_EQ(LevelAdjustment::adjusted(0.03f, -0.0625f), 0.0f);
  EXPECT_FLOAT_EQ(LevelAdjustment::adjusted(std::nanf(""), 0.0625f), 0.0f);
  EXPECT_FALSE(LevelAdjustment::shouldUnmute(0));
  EXPECT_TRUE(LevelAdjustment::shouldUnmute(0.0625f));

  using R = SoftMuteRule::Result;
  // Muting sets the level to 0 and remembers 0.4; the next toggle restores it and clears the
  // memory. At 0 with nothing remembered, the result is muted again with 0 saved.
  EXPECT_EQ(SoftMuteRule::toggle(0.4f, std::nullopt), (R{0, true, 0.4f}));
  EXPECT_EQ(SoftMuteRule::toggle(0, 0.4f), (R{0.4f, false, std::nullopt}));
  EXPECT_EQ(SoftMuteRule::toggle(0, std::nullopt), (R{0, true, 0.0f}));

  RecentWrite<float> volume;
  EXPECT_FLOAT_EQ(volume.current(42, 0.3f, 10.0), 0.3f);
  volume.record(0.5f, 42, 10.0);
  // For less than one second after a write, the written value replaces the one read back. At 10.9
  // the answer is still 0.5, at exactly 11.0 the reading counts again, and an identifier other
  // than the recorded 42 gets its own reading.
  EXPECT_FLOAT_EQ(volume.current(42, 0.3f, 10.9), 0.5f);
  EXPECT_FLOAT_EQ(volume.current(43, 0.3f, 10.5), 0.3f);
  EXPECT_FLOAT_EQ(volume.current(42, 0.3f, 11.0), 0.3f);
}
