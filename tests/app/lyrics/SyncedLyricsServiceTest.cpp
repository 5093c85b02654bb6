/*
 * Drives the lyrics service against a local HTTP server and checks what it publishes. update()
 * asks the exact endpoint first and, if that brings no synced lyrics, the search endpoint; the
 * outcome lands in one of two observable values, current for lyrics or missingTrack for a miss.
 * Lookups run on the event loop, so the tests wait for a condition before reading a result, and
 * they count requests to tell a cached answer from a fresh one. The client's static helpers are
 * also tested directly, without a server.
 */
#include "Zazur/lyrics/SyncedLyricsService.h"

#include "LyricsTestServer.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace zazur;
using test::HttpResponse;

namespace {

// Accents and the ampersand make the query encoding matter: a raw & in the artist would split the
// query string. The duration 215.5 sits on a rounding edge and goes out as 216.
const Track trackA{QStringLiteral("Canção"), QStringLiteral("Artista & Co"), QStringLiteral("Álbum"), 215.5};
const Track trackB{QStringLiteral("Outra"), QStringLiteral("Artista"), QStringLiteral("Disco"), 180};

struct Fixture {
  test::AnswerTable table;
  QNetworkAccessManager network;
  // The client is given a pointer to network and the server's address, so both must be declared,
  // and thus built, before the service; destruction then runs the other way round.
  SyncedLyricsService service{LRCLibClient(&network, {table.server.url(QStringLiteral("/api/")), 20000})};

  bool settled() { return test::waitUntil([&] { return service.current().has_value() || service.missingTrack().has_value(); }); }
};

QByteArray lrcAnswer(const char* lrc, double duration) {
  QJsonObject o{{"id", 1}, {"syncedLyrics", QString::fromUtf8(lrc)}, {"duration", duration}, {"plainLyrics", "x"}};
  return QJsonDocument(o).toJson();
}

}  // namespace

TEST(SyncedLyricsService, KeysTracksByRoundedDuration) {
  EXPECT_EQ(SyncedLyricsService::key({"B", "A", "C", 215.5}), "A|B|C|216");
  EXPECT_EQ(SyncedLyricsService::key({"B", "A", "C", -2.5}), "A|B|C|-3");
  EXPECT_EQ(SyncedLyricsService::key({"B", "A", "C", std::nan("")}), "A|B|C|0");
}

TEST(SyncedLyricsService, FindsTheExactMatchOnce) {
  Fixture f;
  f.table.json("/api/get", lrcAnswer("[00:01.00]Olá\n[00:03.00]mundo", 216));
  f.service.update(trackA, true);
  // update() only starts the lookup; the answer needs the event loop, so nothing is published yet.
  EXPECT_FALSE(f.service.current());
  ASSERT_TRUE(f.settled());
  ASSERT_TRUE(f.service.current());
  EXPECT_EQ(f.service.current()->track, trackA);
  EXPECT_EQ(f.service.current()->lyrics.lines.size(), 2u);
  EXPECT_FALSE(f.service.missingTrack());

  const auto requests = f.table.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Zazur");
  const QUrl sent(QString::fromLatin1(requests[0].path));
  EXPECT_EQ(sent.path(), "/api/get");
  const QUrlQuery query(sent);
  // FullyDecoded is needed to compare with the plain text: the default decoding leaves an encoded
  // ampersand as %26.
  EXPECT_EQ(query.queryItemValue("track_name", QUrl::FullyDecoded), trackA.title);
  EXPECT_EQ(query.queryItemValue("artist_name", QUrl::FullyDecoded), trackA.artist);
  EXPECT_EQ(query.queryItemValue("album_name", QUrl::FullyDecoded), trackA.album);
  EXPECT_EQ(query.queryItemValue("duration"), "216");

  // Again, and the same key with another duration value: nothing new.
  f.service.update(trackA, true);
  Track nudged = trackA;
  nudged.duration = 215.6;
  f.service.update(nudged, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.table.requestCount(), 1u);
  EXPECT_EQ(f.service.current()->track, trackA);
}

TEST(SyncedLyricsService, FallsBackToTheClosestSearchHit) {
  Fixture f;
  f.table.json("/api/get", R"j({"syncedLyrics": null, "instrumental": true})j");
  // Against the track's 207 the hits are 7, 5 and 3 seconds off. The nearest, 204, comes last, so
  // taking the first hit, or the first within 5 seconds, would fail the test.
  f.table.json("/api/search", QByteArray("[") + lrcAnswer("[00:01.00]200", 200) + "," + lrcAnswer("[00:01.00]212", 212) +
                                  "," + lrcAnswer("[00:01.00]204", 204) + "]");
  Track t = trackB;
  t.duration = 207;
  f.service.update(t, true);
  ASSERT_TRUE(f.settled());
  ASSERT_TRUE(f.service.current());
  EXPECT_EQ(f.service.current()->lyrics.lines[0].text, "204");
  const auto requests = f.table.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const QUrlQuery search(QUrl(QString::fromLatin1(requests[1].path)));
  EXPECT_FALSE(search.hasQueryItem("album_name"));
  EXPECT_FALSE(search.hasQueryItem("duration"));
}

TEST(SyncedLyricsService, ChoosesAmongHits) {
  using R = LRCLibClient::Result;
  const auto text = [](const std::optional<SyncedLyrics>& l) { return l ? l->lines[0].text : QStringLiteral("none"); };
  // Hits with no or empty synced text are dropped before distances are compared, but text without
  // a timestamp is not: at 207 it wins with distance 0 and the result is none, though the next hit
  // is 1 second off. A wanted duration of 0 means unknown and lifts the 5 second window, so 100
  // beats 300 there.
  const struct {
    const char* name;
    std::vector<R> hits;
    double duration;
    const char* picked;
  } cases[] = {
      {"closest within 5 s", {{"[0:01]a", 200}, {"[0:01]b", 212}, {"[0:01]c", 204}}, 207, "c"},
      {"equal distances: first", {{"[0:01]a", 205}, {"[0:01]b", 209}}, 207, "a"},
      {"5 s inclusive", {{"[0:01]a", 212}}, 207, "a"},
      {"too far", {{"[0:01]a", 212.5}}, 207, "none"},
      {"missing duration counts as 0", {{"[0:01]a", std::nullopt}}, 3, "a"},
      {"unsynced and empty skipped", {{std::nullopt, 207}, {"", 207}, {"[0:01]c", 206}}, 207, "c"},
      {"unknown duration: any hit, nearest 0", {{"[0:01]a", 300}, {"[0:01]b", 100}}, 0, "b"},
      {"picked hit without lines: no other tried", {{"plain text", 207}, {"[0:01]b", 208}}, 207, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(LRCLibClient::closestHit(c.hits, c.duration)), c.picked) << c.name;

  // A field of the wrong type, or an element that is no object, makes decoding fail, while an
  // empty object is a valid result with both fields unset.
  EXPECT_FALSE(LRCLibClient::decodeResult(R"j({"syncedLyrics": 3})j"));
  EXPECT_FALSE(LRCLibClient::decodeResults(R"j([{"duration": "long"}])j"));
  EXPECT_FALSE(LRCLibClient::decodeResults(R"j([1])j"));
  EXPECT_EQ(LRCLibClient::decodeResults(R"j([{}])j"), (std::vector<R>{{}}));
  Track unknown = trackB;
  unknown.duration = 0;
  for (const auto& [name, value] : LRCLibClient::exactQuery(unknown)) EXPECT_NE(name, "duration");
}

TEST(SyncedLyricsService, MissesAreCachedAndPublished) {
  const struct {
    const char* name;
    HttpResponse get, search;
  } cases[] = {
      {"not found", HttpResponse::withStatus(404), HttpResponse::ok("application/json", "[]")},
      {"broken answers", HttpResponse::ok("application/json", "<html>"), HttpResponse::withStatus(500)},
      {"no timed line", HttpResponse::ok("application/json", lrcAnswer("[ar:x]", 216)),
       HttpResponse::ok("application/json", "[" + lrcAnswer("[ti:y]", 216) + "]")},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.table.answer("/api/get", c.get);
    f.table.answer("/api/search", c.search);
    f.service.update(trackA, true);
    ASSERT_TRUE(f.settled()) << c.name;
    EXPECT_FALSE(f.service.current()) << c.name;
    EXPECT_EQ(f.service.missingTrack(), trackA) << c.name;
    EXPECT_EQ(f.table.requestCount(), 2u) << c.name;

    // Back again later: answered from the cache.
    f.table.json("/api/get", lrcAnswer("[00:01.00]Oi", 216));
    f.service.update(trackB, true);
    ASSERT_TRUE(test::waitUntil([&] { return f.service.current().has_value(); })) << c.name;
    f.service.update(trackA, true);
    // No waiting here: the cached miss is published within update() itself. The count of 3 is two
    // for the first miss and one for trackB.
    EXPECT_FALSE(f.service.current()) << c.name;
    EXPECT_EQ(f.service.missingTrack(), trackA) << c.name;
    EXPECT_EQ(f.table.requestCount(), 3u) << c.name;
  }
}

TEST(SyncedLyricsService, TimeOutAndNoNetworkAreQuietMisses) {
  test::SilentServer silent;
  QNetworkAccessManager network;
  SyncedLyricsService slow(LRCLibClient(&network, {silent.url(QStringLiteral("/api/")), 50}));
  slow.update(trackA, true);
  ASSERT_TRUE(test::waitUntil([&] { return slow.missingTrack().has_value(); }));
  EXPECT_FALSE(slow.current());
  // Each request has its own limit of 50: the exact query runs out, and search is still tried on a
  // second connection.
  EXPECT_EQ(silent.connections(), 2);

  SyncedLyricsService offline(LRCLibClient(nullptr));
  offline.update(trackA, true);
  ASSERT_TRUE(test::waitUntil([&] { return offline.missingTrack().has_value(); }));
  offline.update(trackA, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(offline.missingTrack(), trackA);
}

// A trickling answer ends at the lookup's deadline, a huge one at the cap:
// both are misses, long before the answer would be whole.
TEST(SyncedLyricsService, LookupsAreBoundedInTimeAndSize) {
  for (const bool huge : {false, true}) {
    test::AnswerTable table;
    QNetworkAccessManager network;
    SyncedLyricsService service(LRCLibClient(&network, {table.server.url(QStringLiteral("/api/")), 1000}));
    const QByteArray answer = lrcAnswer("[00:01.00]Olá", 216);
    // The padding is legal JSON whitespace, so the whole trickled answer would decode to lyrics; a
    // miss therefore shows that the lookup was cut off.
    const HttpResponse response = huge ? HttpResponse::huge(qint64(512) << 20)
                                       : HttpResponse::trickling(QByteArray(300, ' ') + answer, 50);
    table.answer("/api/get", response);
    table.answer("/api/search", response);
    QElapsedTimer timer;
    timer.start();
    service.update(trackA, true);
    ASSERT_TRUE(test::waitUntil([&] { return service.missingTrack().has_value(); })) << huge;
    EXPECT_FALSE(service.current());
    EXPECT_LT(timer.elapsed(), 12'000) << huge;
  }
}

TEST(SyncedLyricsService, StaleLookupsNeverPublish) {
  test::SilentServer silent;
  QNetworkAccessManager network;
  SyncedLyricsService service(LRCLibClient(&network, {silent.url(QStringLiteral("/api/")), 5000}));
  // Preset as a marker: a miss published for a dropped lookup would replace it.
  service.missingTrack = trackB;
  int published = 0;
  auto sub = service.current.subscribe([&](const auto& entry) { published += entry.has_value(); });

  service.update(trackA, true);
  // Each lookup must have reached the server before the next update replaces it; otherwise one
  // could be cancelled before connecting and the counts would not add up.
  ASSERT_TRUE(test::waitUntil([&] { return silent.connections() == 1; }));
  service.update(trackB, true);
  ASSERT_TRUE(test::waitUntil([&] { return silent.connections() == 2; }));
  service.update(trackA, true);  // nothing cached for A: asked anew
  ASSERT_TRUE(test::waitUntil([&] { return silent.connections() == 3; }));

  service.update(trackA, false);  // the setting switched off mid-lookup
  // There is no condition to wait for, as nothing should happen; the rounds let a late publication
  // or a stray search surface.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(service.current());
  EXPECT_EQ(service.missingTrack(), trackB);  // kept
  EXPECT_EQ(published, 0);
  EXPECT_EQ(silent.connections(), 3);  // cancelled lookups do not go on to search
}
