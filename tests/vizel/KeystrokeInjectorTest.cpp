/*
 * Drives the keystroke injector against a recording poster, a simulated trust setting and a
 * counted pause, so nothing is really typed and no time is spent waiting. A run clears the field
 * with eight events, sends the text in chunks of at most 20 UTF-16 units as key-down and key-up
 * pairs, and ends with the Return pair. The go callback is asked again along the way, and a
 * refusal stops the run before Return.
 */
#include "VizelFaceID/unlock/KeystrokeInjector.h"

#include <gtest/gtest.h>

using namespace vizel;
using zazur::platform::KeyboardEvent;

namespace {

struct Typing {
  zazur::platform::RecordingKeystrokePoster poster;
  zazur::platform::SimulatedAccessibilityTrust trust;
  int pausedMs = 0;
  Typing() { trust.trusted = true; }

  std::expected<void, KeystrokeError> type(const QByteArray& text, std::function<bool()> go = [] { return true; }) {
    return KeystrokeInjector::typeAndReturn(text, go, poster, trust, [this](int ms) { pausedMs += ms; });
  }
  std::vector<QString> chunks() const {
    std::vector<QString> out;
    // Each chunk is posted as a down and an up event, so counting only key-downs with text lists
    // it once and leaves out the clearing keys and Return.
    for (const auto& e : poster.events())
      if (e.keyDown && !e.unicode.isEmpty()) out.push_back(e.unicode);
    return out;
  }
};

}  // namespace

TEST(KeystrokeInjector, ClearsTheFieldTypesInChunksAndPressesReturn) {
  Typing t;
  ASSERT_TRUE(t.type(QByteArray(41, 'a')));
  const auto events = t.poster.events();
  // Eight events clear the field, 41 characters make three chunks of two events each, and Return
  // adds two.
  ASSERT_EQ(events.size(), 8u + 6u + 2u);
  EXPECT_EQ(events[0], (KeyboardEvent{55, true, 0x100000, {}}));
  EXPECT_EQ(events[1], (KeyboardEvent{124, true, 0x100000, {}}));
  EXPECT_EQ(events[3], (KeyboardEvent{55, false, 0, {}}));
  EXPECT_EQ(events[5], (KeyboardEvent{51, true, 0x100000, {}}));
  EXPECT_EQ(events.back(), (KeyboardEvent{36, false, 0, {}}));
  const auto chunks = t.chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 20);
  EXPECT_EQ(chunks[1].size(), 20);
  EXPECT_EQ(chunks[2].size(), 1);
  EXPECT_EQ(t.pausedMs, 9 * 12 + 6 * 4);

  // An empty text still clears the field and presses Return.
  Typing empty;
  ASSERT_TRUE(empty.type({}));
  EXPECT_EQ(empty.poster.events().size(), 10u);
}

TEST(KeystrokeInjector, NeverSplitsASurrogatePair) {
  Typing t;
  // The emoji takes units 19 and 20, so a cut after 20 units would halve it; the first chunk stops
  // at 19 instead.
  const QString text = QString(19, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("yz");
  ASSERT_TRUE(t.type(text.toUtf8()));
  const auto chunks = t.chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], QString(19, QLatin1Char('x')));
  EXPECT_EQ(chunks[1], QString::fromUcs4(U"\U0001F600") + QStringLiteral("yz"));
}

TEST(KeystrokeInjector, RefusesAndStopsSafely) {
  {
    Typing t;
    t.trust.trusted = false;
    EXPECT_EQ(t.type("pw").error(), KeystrokeError::accessibilityNotGranted);
    EXPECT_TRUE(t.poster.events().empty());
  }
  {
    Typing t;
    EXPECT_EQ(t.type(QByteArray("\xff\xfe", 2)).error(), KeystrokeError::eventCreationFailed);
    EXPECT_TRUE(t.poster.events().empty());
  }
  {
    Typing t;
    EXPECT_EQ(t.type("pw", [] { return false; }).error(), KeystrokeError::aborted);
    EXPECT_TRUE(t.poster.events().empty());
  }
  {
    Typing t;  // the screen unlocks between chunks: no further chunk, no Return
    int asked = 0;
    // The callback says yes twice and no the third time. Thirty characters need two chunks, so the
    // refusal falls between them; with "pw" below it falls between the only chunk and Return.
    EXPECT_EQ(t.type(QByteArray(30, 'a'), [&] { return ++asked < 3; }).error(), KeystrokeError::aborted);
    EXPECT_EQ(t.chunks().size(), 1u);
    EXPECT_NE(t.poster.events().back().virtualKey, 36);
  }
  {
    Typing t;  // ... or after the last chunk
    int asked = 0;
    EXPECT_EQ(t.type("pw", [&] { return ++asked < 3; }).error(), KeystrokeError::aborted);
    EXPECT_EQ(t.chunks().size(), 1u);
    EXPECT_NE(t.poster.events().back().virtualKey, 36);
  }
  {
    Typing t;
    t.poster.failAtEvent = 9;  // the first text event
    EXPECT_EQ(t.type("pw").error(), KeystrokeError::eventCreationFailed);
    EXPECT_EQ(t.poster.events().size(), 9u);
  }
}
