/*
 * Feeds JSON lines to a MediaAdapterStream and checks the readings it builds, then the position
 * arithmetic of a reading and the arguments made from player commands. The stream keeps state
 * between lines: a line marked as a diff merges into it, and an accepted line without the mark
 * replaces it. Because of that, the order of the lines inside a test matters. Times arrive in
 * microseconds and readings hold seconds.
 */
#include "core/nowplaying/MediaAdapterStream.h"

#include "core/nowplaying/PlayerCommand.h"
#include "core/nowplaying/Track.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {
// Gives 200 s of duration, 30 s elapsed and a paused player; the later diffs are judged against
// these values.
const QString kFull = QStringLiteral(
    R"({"type":"data","payload":{"title":"Song","bundleIdentifier":"org.example.player",)"
    R"("durationMicros":200000000,"elapsedTimeMicros":30000000,"playing":false}})");

// Two optionals are unwrapped: the outer one says whether the line was accepted, the inner one
// whether the resulting state is enough for a reading. EXPECT does not stop the test, so an empty
// reading is returned instead of dereferencing nothing.
MediaAdapterReading readingFrom(MediaAdapterStream& s, const QString& line) {
  auto r = s.consume(line);
  EXPECT_TRUE(r.has_value());
  EXPECT_TRUE(r && r->reading.has_value());
  return r && r->reading ? *r->reading : MediaAdapterReading{};
}
}  // namespace

TEST(MediaAdapterStream, FullMessageThenDiffsBuildTheReading) {
  MediaAdapterStream s;
  auto r = readingFrom(s, kFull);
  EXPECT_EQ(r.title, QStringLiteral("Song"));
  EXPECT_EQ(r.duration, 200.0);
  EXPECT_EQ(r.elapsed, 30.0);
  EXPECT_FALSE(r.isPlaying);
  EXPECT_EQ(r.artist, QString());
  EXPECT_EQ(r.album, QString());
  EXPECT_FALSE(r.timestamp.has_value());

  // Keys left out of a diff keep their values: elapsed moves to 31 while the duration stays 200
  // and the bundle identifier survives.
  r = readingFrom(s, QStringLiteral(R"({"type":"data","diff":true,"payload":{"playing":true,"elapsedTimeMicros":31000000}})"));
  EXPECT_TRUE(r.isPlaying);
  EXPECT_EQ(r.elapsed, 31.0);
  EXPECT_EQ(r.duration, 200.0);
  EXPECT_EQ(r.bundleIdentifier, QStringLiteral("org.example.player"));

  r = readingFrom(s, QStringLiteral(R"({"type":"data","diff":true,"payload":{"artworkData":"iVBORw=="}})"));
  ASSERT_TRUE(r.artworkData.has_value());
  EXPECT_EQ(r.artworkData->toHex(), QByteArray("89504e47"));
  // An explicit null in a diff removes the stored value, unlike a key that is merely left out.
  r = readingFrom(s, QStringLiteral(R"({"type":"data","diff":true,"payload":{"artworkData":null}})"));
  EXPECT_FALSE(r.artworkData.has_value());

  // Without "diff" the state is replaced: no title, no reading.
  auto replaced = s.consume(QStringLiteral(R"({"type":"data","payload":{"playing":true}})"));
  // The line itself is accepted, so the outer optional is set and only the reading inside it is
  // missing.
  ASSERT_TRUE(replaced.has_value());
  EXPECT_FALSE(replaced->reading.has_value());
}

TEST(MediaAdapterStream, IgnoredLinesLeaveTheStateAlone) {
  MediaAdapterStream s;
  readingFrom(s, kFull);
  const auto before = s.state();
  // Covers text that is not JSON, an array at the top level, another or missing type, a payload
  // that is missing or no object, and a truncated line. Each must return nothing at all, not an
  // accepted line with an empty reading.
  for (const char* line : {"not json", "", "[1,2]", R"({"type":"info","payload":{}})", R"({"payload":{"title":"x"}})",
                           R"({"type":"data","payload":[]})", R"({"type":"data"})", "{\"type\":\"data\",\"payload\":{"}) {
    EXPECT_FALSE(s.consume(QString::fromUtf8(line)).has_value()) << line;
  }
  EXPECT_EQ(s.state(), before);
  // Arrays and objects in a payload are skipped: the earlier value stays.
  auto r = readingFrom(s, QStringLiteral(R"({"type":"data","diff":true,"payload":{"artist":["a"],"album":{"x":1}}})"));
  EXPECT_EQ(r.title, QStringLiteral("Song"));
  // A carriage return before the line feed is white space to the reader.
  EXPECT_TRUE(s.consume(kFull + QLatin1Char('\r')).has_value());
}

TEST(MediaAdapterStream, ValuesOfTheWrongKindCountAsAbsent) {
  MediaAdapterStream s;
  // None of these lines is a diff, so nothing carries over from one to the next. A blank title, a
  // missing bundle identifier and a numeric one each leave the state without a reading.
  EXPECT_FALSE(s.consume(QStringLiteral(R"({"type":"data","payload":{"title":"   ","bundleIdentifier":"a"}})"))->reading);
  EXPECT_FALSE(s.consume(QStringLiteral(R"({"type":"data","payload":{"title":"x"}})"))->reading);
  EXPECT_FALSE(s.consume(QStringLiteral(R"({"type":"data","payload":{"title":"x","bundleIdentifier":5}})"))->reading);

  // An empty bundle identifier beside a parent identifier still gives a reading, and the parent is
  // then reported as the app. The number 1 does not count as true, and the string "200" does not
  // count as a duration.
  auto r = readingFrom(s, QStringLiteral(R"({"type":"data","payload":{"title":" Song\n","bundleIdentifier":"",)"
                                         R"("playing":1,"durationMicros":"200","artworkData":"not base64!",)"
                                         R"("parentApplicationBundleIdentifier":"com.example.browser",)"
                                         R"("timestampEpochMicros":1767225600000000,"playbackRate":2}})"));
  EXPECT_EQ(r.title, QStringLiteral("Song"));
  EXPECT_EQ(r.bundleIdentifier, QString());
  EXPECT_FALSE(r.isPlaying);
  EXPECT_EQ(r.duration, 0.0);
  EXPECT_FALSE(r.artworkData.has_value());
  EXPECT_EQ(r.appBundleIdentifier(), QStringLiteral("com.example.browser"));
  ASSERT_TRUE(r.timestamp.has_value());
  // 1767225600000000 microseconds divided by one million gives 1767225600 seconds.
  EXPECT_EQ(r.timestamp->toSecsSinceEpoch(), 1767225600);
  EXPECT_EQ(r.playbackRate, 2.0);

  // Base64 with a missing pad or white space is refused too.
  r = readingFrom(s, QStringLiteral(R"({"type":"data","payload":{"title":"x","bundleIdentifier":"a","artworkData":"iVBORw"}})"));
  EXPECT_FALSE(r.artworkData.has_value());
  r = readingFrom(s, QStringLiteral(R"({"type":"data","payload":{"title":"x","bundleIdentifier":"a","artworkData":"iVBO Rw=="}})"));
  EXPECT_FALSE(r.artworkData.has_value());
}

// Position is elapsed plus the time since the timestamp multiplied by the rate, kept between zero
// and a known duration. The second argument of position() is the base time used when the reading
// has no timestamp.
TEST(MediaAdapterReading, PositionRules) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  MediaAdapterReading r;
  r.title = QStringLiteral("x");
  r.elapsed = 30;
  r.isPlaying = true;
  r.timestamp = now.addSecs(-10);
  r.playbackRate = 1;
  // 30 s elapsed plus 10 s at rate 1 gives 40; at rate 2 the same 10 s count as 20 and give 50.
  EXPECT_DOUBLE_EQ(r.position(now, now), 40);
  r.playbackRate = 2;
  EXPECT_DOUBLE_EQ(r.position(now, now), 50);
  // A rate of zero on a playing reading is treated as normal speed, so the result is 40 again and
  // not 30.
  r.playbackRate = 0;
  EXPECT_DOUBLE_EQ(r.position(now, now), 40);
  r.duration = 35;
  EXPECT_DOUBLE_EQ(r.position(now, now), 35);
  // A duration of zero means unknown, so it sets no upper limit.
  r.duration = 0;
  r.timestamp.reset();
  // Without a timestamp the base is 4 s ago, so 30 becomes 34.
  EXPECT_DOUBLE_EQ(r.position(now, now.addSecs(-4)), 34);
  r.isPlaying = false;
  EXPECT_DOUBLE_EQ(r.position(now.addSecs(100), now), 30);
  r.elapsed = -5;
  EXPECT_DOUBLE_EQ(r.position(now, now), 0);
  EXPECT_EQ(r.track().duration, 0);
}

// Toggling stores the position reached so far as the new elapsed value and moves the timestamp to
// the moment of the toggle. Pausing at 10 + 5 gives 15, the 30 s pause adds nothing, and 2 s after
// resuming the position is 17.
TEST(MediaAdapterReading, ToggledFreezesAndResumesFromTheSamePosition) {
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  MediaAdapterReading r;
  r.title = QStringLiteral("x");
  r.elapsed = 10;
  r.isPlaying = true;
  r.timestamp = t0;
  const QDateTime t1 = t0.addSecs(5);
  const auto paused = r.toggled(t1, t0);
  EXPECT_FALSE(paused.isPlaying);
  EXPECT_DOUBLE_EQ(paused.elapsed, 15);
  EXPECT_EQ(paused.timestamp, t1);
  EXPECT_DOUBLE_EQ(paused.position(t1.addSecs(30), t1), 15);
  const auto playing = paused.toggled(t1.addSecs(30), t1);
  EXPECT_TRUE(playing.isPlaying);
  EXPECT_DOUBLE_EQ(playing.position(t1.addSecs(32), t1), 17);
}

TEST(MediaAdapterCommand, Arguments) {
  using K = PlayerCommand::Kind;
  EXPECT_EQ(MediaAdapterCommand::arguments(K::togglePlayPause), (QStringList{"send", "2"}));
  EXPECT_EQ(MediaAdapterCommand::arguments(K::next), (QStringList{"send", "4"}));
  EXPECT_EQ(MediaAdapterCommand::arguments(K::previous), (QStringList{"send", "5"}));
  // Seconds become whole microseconds by rounding: 12345678.9 turns into 12345679 and 1.5 into 2.
  // A negative target is raised to 0.
  EXPECT_EQ(MediaAdapterCommand::arguments(PlayerCommand::seek(12.3456789)), (QStringList{"seek", "12345679"}));
  EXPECT_EQ(MediaAdapterCommand::arguments(PlayerCommand::seek(0.0000015)), (QStringList{"seek", "2"}));
  EXPECT_EQ(MediaAdapterCommand::arguments(PlayerCommand::seek(-3)), (QStringList{"seek", "0"}));
  // These kinds have no adapter arguments, so the caller gets an empty optional instead of a list.
  for (K k : {K::toggleFavorite, K::toggleShuffle, K::activate})
    EXPECT_FALSE(MediaAdapterCommand::arguments(k).has_value());
}
