/*
 * Checks the path from a track to a catalogue result: titles and artists are reduced to a
 * comparable form, a search URL is built, and the JSON answer is searched for a matching entry.
 * Music videos take the first entry that matches and has an acceptable preview address, while
 * songs take the one closest in duration. Both searches keep an answer that cannot be decoded
 * apart from one that holds no match.
 */
#include "core/lyrics/MusicVideoSearch.h"
#include "core/lyrics/TrackTitleNormalizer.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// The 200 s duration is what the song search measures its candidates against.
const Track song{QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"), 200};

// Wraps the given JSON objects in a search answer. The count is 9 whatever is passed, so the tests
// hold only if matching goes by the array itself.
QByteArray answer(std::initializer_list<const char*> results) {
  QByteArray out = "{\"resultCount\": 9, \"results\": [";
  bool first = true;
  for (const char* r : results) {
    if (!first) out += ',';
    out += r;
    first = false;
  }
  return out + "]}";
}

}  // namespace

TEST(TrackTitleNormalizer, ComparisonForms) {
  // Case, accents, repeated spaces, guest credits and some version notes are removed. After a dash
  // the text goes only if it begins like a version note, so "Paper" stays but "Livewire" goes
  // along with "Live". A bracketed remaster note stays, whereas the same note after a dash is
  // dropped.
  const struct {
    const char* title;
    const char* normalized;
  } cases[] = {
      {"Song (feat. Someone)", "song"},
      {"Song - Remastered 2011", "song"},
      {"Song - Radio Edit", "song"},
      {"Rock - Paper", "rock - paper"},
      {"  Canção   Nova ", "cancao nova"},
      {"Song (Remastered 2011)", "song (remastered 2011)"},
      {"Song (2011 Remaster)", "song (2011 remaster)"},
      {"Love - Livewire", "love"},
      {"Song [Live at Home] (with Z)", "song"},
      {"Song (Remix)", "song"},
      {"Song (Featuring X) - Live", "song"},
      {"Ação\tE\u00a0Reação", "acao e reacao"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrackTitleNormalizer::normalized(QString::fromUtf8(c.title)), QString::fromUtf8(c.normalized)) << c.title;
}

TEST(TrackTitleNormalizer, SameArtist) {
  // One artist's name within a longer credit is enough, in either order, and "and", "e" and "&"
  // count as equal. An empty name matches nothing, or it would be found in every credit.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Queen & David Bowie", "Queen", true}, {"Queen", "Queen & David Bowie", true},
      {"Simon and Garfunkel", "Simon & Garfunkel", true}, {"Tom e Vinicius", "tom & vinícius", true},
      {"Other", "Artist", false}, {"Artist", "", false}, {"", "Artist", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrackTitleNormalizer::sameArtist(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
        << c.a << " / " << c.b;
}

TEST(MusicVideoSearch, SearchURL) {
  const Track featured{QStringLiteral("Song (feat. X)"), QStringLiteral("Artist & Co+"), {}, 0};
  const QUrl url = MusicVideoSearch::searchURL(featured, QStringLiteral("BR"));
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.path(), "/search");
  const QUrlQuery query(url);
  // The term is the artist as given followed by the normalized title, so the guest credit is gone
  // and the title is in lower case.
  EXPECT_EQ(query.queryItemValue("term", QUrl::FullyDecoded), "Artist & Co+ song");
  EXPECT_EQ(query.queryItemValue("media"), "musicVideo");
  EXPECT_EQ(query.queryItemValue("entity"), "musicVideo");
  EXPECT_EQ(query.queryItemValue("limit"), "10");
  EXPECT_EQ(query.queryItemValue("country"), "BR");
  EXPECT_EQ(query.queryItems().size(), 5);
  // The ampersand must be escaped or it would end the parameter, and the plus because servers
  // commonly read a bare one as a space.
  EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains("Artist%20%26%20Co%2B%20song"));

  const QUrl songs = ITunesSearch::searchURL(song, QStringLiteral("US"));
  EXPECT_EQ(QUrlQuery(songs).queryItemValue("media"), "music");
  EXPECT_EQ(QUrlQuery(songs).queryItemValue("entity"), "song");
}

TEST(MusicVideoSearch, PicksTheFirstMatchingClip) {
  const char* ok = "https://video-ssl.itunes.apple.com/a/clip.m4v";
  const struct {
    const char* name;
    QByteArray answer;
    std::optional<QString> url;
    // Cases that leave this out search for the shared song.
    Track track = song;
  } cases[] = {
      {"official video after another title",
       answer({R"j({"trackName":"Other Song","artistName":"Artist","previewUrl":"https://video-ssl.itunes.apple.com/other.m4v"})j",
               R"j({"trackName":"Song (Official Video)","artistName":"Artist","previewUrl":"https://video-ssl.itunes.apple.com/a/clip.m4v"})j"}),
       ok},
      {"live before official",
       answer({R"j({"trackName":"Song [Live]","artistName":"Artist","previewUrl":"https://video-ssl.itunes.apple.com/live.m4v"})j",
               R"j({"trackName":"Song (Official Video)","artistName":"Artist","previewUrl":"https://video-ssl.itunes.apple.com/a/clip.m4v"})j"}),
       QStringLiteral("https://video-ssl.itunes.apple.com/live.m4v")},
      {"videoclipe oficial, clipe",
       answer({R"j({"trackName":"Song [Videoclipe Oficial]","artistName":"Artist feat. B","previewUrl":"https://video-ssl.itunes.apple.com/a/clip.m4v"})j"}),
       ok},
      {"http and foreign hosts skipped",
       answer({R"j({"trackName":"Song","artistName":"Artist","previewUrl":"http://video-ssl.itunes.apple.com/x.m4v"})j",
               R"j({"trackName":"Song","artistName":"Artist","previewUrl":"https://evil.example/apple.com.m4v"})j",
               R"j({"trackName":"Song","artistName":"Artist","previewUrl":"https://notapple.com/x.m4v"})j",
               R"j({"trackName":"Song","artistName":"Artist"})j",
               R"j({"trackName":"Song","artistName":null,"previewUrl":"https://video-ssl.itunes.apple.com/x.m4v"})j",
               R"j({"trackName":"Song (Clipe)","artistName":"ARTIST","previewUrl":"https://video-ssl.itunes.apple.com/a/clip.m4v"})j"}),
       ok},
      {"no results", answer({}), std::nullopt},
      {"empty artist matches nothing",
       answer({R"j({"trackName":"Song","artistName":"Artist","previewUrl":"https://video-ssl.itunes.apple.com/a/clip.m4v"})j"}),
       std::nullopt, Track{QStringLiteral("Song"), {}, {}, 0}},
  };
  for (const auto& c : cases) {
    const auto result = MusicVideoSearch::previewURL(c.answer, c.track);
    // The outer optional says whether the answer could be decoded, the inner one whether a clip
    // was found. An empty result list therefore passes here and has no value below.
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->has_value(), c.url.has_value()) << c.name;
    if (c.url && *result) {
      EXPECT_EQ((*result)->toString(), *c.url) << c.name;
    }
  }
}

TEST(MusicVideoSearch, UndecodableAnswersFail) {
  // A missing or wrongly typed list, an entry that is not an object and a title that is a number
  // all spoil the whole answer, unlike a field that is merely absent or null.
  for (const QByteArray& bad : {QByteArray("{}"), QByteArray("not json"), QByteArray("[]"),
                                QByteArray(R"j({"results": {}})j"), QByteArray(R"j({"results": [{"trackName": 3}]})j"),
                                QByteArray(R"j({"results": [1]})j")}) {
    EXPECT_FALSE(MusicVideoSearch::previewURL(bad, song)) << bad.constData();
    EXPECT_FALSE(ITunesSearch::bestMatch(bad, song)) << bad.constData();
  }
}

TEST(MusicVideoSearch, AcceptsOnlyTheCatalogueDomains) {
  EXPECT_TRUE(MusicVideoSearch::isAppleVideo(QUrl("https://apple.com/x")));
  EXPECT_TRUE(MusicVideoSearch::isAppleVideo(QUrl("https://a.b.mzstatic.com/x")));
  // The domain has to end the host name, not begin it. The next address has no host at all, only a
  // path that looks like one.
  EXPECT_FALSE(MusicVideoSearch::isAppleVideo(QUrl("https://mzstatic.com.evil.example/x")));
  EXPECT_FALSE(MusicVideoSearch::isAppleVideo(QUrl("file:///apple.com")));
}

TEST(ITunesSearch, BestMatchIsClosestInDuration) {
  // Unwraps the decoding result, throwing if there is none, and leaves the optional match for the
  // caller to test.
  const auto pick = [](QByteArray a) { return ITunesSearch::bestMatch(a, song).value(); };
  // Both lengths are 2 s away from 200 s, at 198 and 202, so the tie goes to the entry that comes
  // first.
  const auto two = pick(answer({R"j({"trackId":1,"trackName":"Song","artistName":"Artist","trackTimeMillis":198000})j",
                                R"j({"trackId":2,"trackName":"Song","artistName":"Artist","trackTimeMillis":202000})j"}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->trackID, 1);
  // An entry without a duration ranks behind one that has it, even if that one is 100 s off.
  // Milliseconds are converted, so 300000 becomes 300.0.
  const auto closest = pick(answer({R"j({"trackId":1,"trackName":"Song","artistName":"Artist"})j",
                                    R"j({"trackId":2,"trackName":"Song","artistName":"Artist","trackTimeMillis":300000,"collectionId":7,"trackExplicitness":"explicit"})j"}));
  EXPECT_EQ(closest, (CatalogTrack{2, 7, true, 300.0}));
  // The exact duration does not help an entry with another title, so the undated match is taken
  // and its absent fields stay empty.
  const auto undated = pick(answer({R"j({"trackId":1,"trackName":"Other","artistName":"Artist","trackTimeMillis":200000})j",
                                    R"j({"trackId":3,"trackName":"Song","artistName":"Artist"})j"}));
  EXPECT_EQ(undated, (CatalogTrack{3, std::nullopt, false, std::nullopt}));
  // Without a track id the entry is unusable, which counts as no match rather than as a decoding
  // failure.
  EXPECT_FALSE(pick(answer({R"j({"trackName":"Song","artistName":"Artist"})j"})));
}
