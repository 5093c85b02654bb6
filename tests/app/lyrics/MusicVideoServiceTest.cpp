/*
 * Checks the lookup of a track's music video against local servers, from the request sent to the
 * clip published. The service is told the track and whether the feature is on, asks through its
 * client, and publishes, caches or logs the outcome. Answers arrive through the event loop, so the
 * tests wait for a visible effect before they check. Request counts show whether an answer came
 * from the cache or from the network.
 */
#include "Zazur/lyrics/MusicVideoService.h"

#include "LyricsTestServer.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace zazur;
using test::HttpResponse;

namespace {

const Track song{QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"), 200};
// Same artist but another title, so this is a lookup of its own.
const Track other{QStringLiteral("Other"), QStringLiteral("Artist"), QStringLiteral("Album"), 100};
const QString clip = QStringLiteral("https://video-ssl.itunes.apple.com/a/clip.m4v");

// The title carries an addition that the track's does not, and must still match it.
const QByteArray found = R"j({"resultCount":1,"results":[{"trackName":"Song (Official Video)","artistName":"Artist",
  "previewUrl":"https://video-ssl.itunes.apple.com/a/clip.m4v"}]})j";

// The order of the members matters: the service uses the table's address and a pointer to the
// network manager, so both are built before it and destroyed after it. The log capture also starts
// first, so that it misses no message.
struct Fixture {
  test::AnswerTable table;
  test::LogCapture logs;
  QNetworkAccessManager network;
  MusicVideoService service{
      MusicVideoClient(&network, {table.server.url(QStringLiteral("/search")), 20000, QLocale(QLocale::Portuguese, QLocale::Brazil)})};
  QStringList failures() const { return logs.messages(QStringLiteral("MusicVideo")); }
};

}  // namespace

TEST(MusicVideoService, FindsAClipOnceAndFollowsTheTrackValue) {
  Fixture f;
  f.table.json("/search", found);
  f.service.update(song, true);
  ASSERT_TRUE(test::waitUntil([&] { return f.service.current().has_value(); }));
  EXPECT_EQ(f.service.current(), (MusicVideoService::Clip{song, QUrl(clip)}));
  const auto requests = f.table.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Zazur");
  const QUrlQuery query(QUrl(QString::fromLatin1(requests[0].path)));
  EXPECT_EQ(query.queryItemValue("country"), "BR");
  // The term is the artist as written and the title in lower case.
  EXPECT_EQ(query.queryItemValue("term", QUrl::FullyDecoded), "Artist song");

  f.service.update(song, true);
  Track moved = song;
  moved.album = QStringLiteral("Best of");
  f.service.update(moved, true);  // same artist and title: same clip, new track value
  EXPECT_EQ(f.service.current(), (MusicVideoService::Clip{moved, QUrl(clip)}));
  // Gives an unwanted second lookup a chance to start before the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.table.requestCount(), 1u);
  EXPECT_TRUE(f.failures().isEmpty());
}

TEST(MusicVideoService, PublishesForTheNewestTrackValueOfARunningLookup) {
  Fixture f;
  f.table.json("/search", found);
  // The answer is held back so that the second update surely arrives while the first lookup is
  // running. The duration is not part of what is looked up, so that lookup goes on and its clip is
  // published with the newer track.
  f.table.hold(true);
  f.service.update(song, true);
  Track longer = song;
  longer.duration = 201;
  f.service.update(longer, true);
  EXPECT_FALSE(f.service.current());
  f.table.hold(false);
  ASSERT_TRUE(test::waitUntil([&] { return f.service.current().has_value(); }));
  EXPECT_EQ(f.service.current()->track, longer);
  EXPECT_EQ(f.table.requestCount(), 1u);
}

TEST(MusicVideoService, FailuresAreLoggedAndLookedUpAgain) {
  Fixture f;
  f.table.answer("/search", HttpResponse::withStatus(404));
  f.service.update(song, true);
  ASSERT_TRUE(test::waitUntil([&] { return !f.failures().isEmpty(); }));
  EXPECT_EQ(f.failures(), QStringList{"Music video lookup failed: HTTP 404"});
  EXPECT_FALSE(f.service.current());
  // The captured messages add up, so the second failure shows as a size of 2.
  f.service.update(song, true);  // the key was cleared: asked again
  ASSERT_TRUE(test::waitUntil([&] { return f.failures().size() == 2; }));
  EXPECT_EQ(f.table.requestCount(), 2u);

  // Valid JSON of the wrong shape: a number where the list of results belongs.
  f.table.json("/search", "{\"results\": 3}");
  f.service.update(other, true);
  ASSERT_TRUE(test::waitUntil([&] { return f.failures().size() == 3; }));
  EXPECT_EQ(f.failures().back(), "Music video lookup failed: invalid response");
}

TEST(MusicVideoService, NoClipIsCachedAndNeverAskedAgain) {
  Fixture f;
  f.table.json("/search", R"j({"results": []})j");
  f.service.update(song, true);
  // Finding nothing leaves neither a clip nor a message to wait for, so the wait is for the
  // request and the end of the lookup.
  ASSERT_TRUE(test::waitUntil([&] { return f.table.requestCount() == 1 && !f.service.isLookingUp(); }));
  // From here a new request for the first track would find a clip. That it still has none, with
  // the count at 2, shows that the empty result was kept.
  f.table.json("/search", found);
  f.service.update(other, true);
  ASSERT_TRUE(test::waitUntil([&] { return f.table.requestCount() == 2 && !f.service.isLookingUp(); }));
  f.service.update(song, true);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(f.service.current());
  EXPECT_EQ(f.table.requestCount(), 2u);
  EXPECT_TRUE(f.failures().isEmpty());
}

TEST(MusicVideoService, DisablingCancelsQuietly) {
  test::SilentServer silent;
  test::LogCapture logs;
  QNetworkAccessManager network;
  MusicVideoService service(MusicVideoClient(&network, {silent.url(QStringLiteral("/search")), 5000, QLocale::c()}));
  service.update(song, true);
  // The connection proves that the request is under way, so that disabling really interrupts it.
  ASSERT_TRUE(test::waitUntil([&] { return silent.connections() == 1; }));
  service.update(song, false);
  // Lets the end of the cancelled request arrive; it must not be logged as a failure.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(service.current());
  EXPECT_TRUE(logs.messages(QStringLiteral("MusicVideo")).isEmpty());

  // The time-out is a logged failure.
  MusicVideoService slow(MusicVideoClient(&network, {silent.url(QStringLiteral("/search")), 50, QLocale::c()}));
  slow.update(song, true);
  ASSERT_TRUE(test::waitUntil([&] { return !logs.messages(QStringLiteral("MusicVideo")).isEmpty(); }));
  // Only the start of the message is checked; the rest is left open.
  EXPECT_TRUE(logs.messages(QStringLiteral("MusicVideo")).front().startsWith("Music video lookup failed: URLError "));
}

TEST(MusicVideoClient, CountryAndReasons) {
  EXPECT_EQ(MusicVideoClient::country(QLocale(QLocale::Portuguese, QLocale::Brazil)), "BR");
  // The C locale names no country, so the lookup falls back to the US.
  EXPECT_EQ(MusicVideoClient::country(QLocale::c()), "US");
  EXPECT_EQ(MusicVideoClient::reason(MusicVideoClient::LookupFailed{503}), "HTTP 503");
  EXPECT_EQ(MusicVideoClient::reason(MusicVideoClient::LookupFailed{0}), "HTTP 0");
  EXPECT_EQ(MusicVideoClient::reason(JsonError{}), "invalid response");
}
