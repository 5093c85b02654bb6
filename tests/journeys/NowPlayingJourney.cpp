// A desktop media player plays a track with artwork: the pill shows it, the
// open notch's player page shows its title, artist, artwork and progress, the
// page's controls reach the player, and the track's synced lyrics are looked
// up once at the lyrics service (a local one here).

#include "Rig.h"

#include "support/LocalHttpServer.h"
#include "support/TestMprisPlayer.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace zazur::journey;
using zazur::test::HttpRequest;
using zazur::test::HttpResponse;
using zazur::test::LocalHttpServer;
using zazur::test::PublishedMprisPlayer;

namespace {

// The cover: one colour no other part of the screen has.
constexpr QRgb coverColour = 0xffe0207f;

bool isCover(QRgb c) { return sameColour(QColor::fromRgb(c), QColor::fromRgb(coverColour), 30); }
// Text, glyphs and the progress bar: light grey to white.
bool isLight(QRgb c) {
  return qRed(c) > 120 && std::abs(qRed(c) - qGreen(c)) < 16 && std::abs(qGreen(c) - qBlue(c)) < 16;
}

int count(const QImage& image, bool (*what)(QRgb)) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += what(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// Sets what the player says, on its own thread, and announces it.
void play(PublishedMprisPlayer& player, const QVariantMap& metadata) {
  QMetaObject::invokeMethod(
      &player.player(), [&] { player.player().metadata = metadata; }, Qt::BlockingQueuedConnection);
  player.player().announce(player.bus(), {{QStringLiteral("Metadata"), metadata}});
}

QVariantMap track(const QString& title, const QString& artist, const QString& cover) {
  return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/track/1"))},
          {QStringLiteral("xesam:title"), title},
          {QStringLiteral("xesam:artist"), QStringList{artist}},
          {QStringLiteral("xesam:album"), QStringLiteral("Elis & Tom")},
          {QStringLiteral("mpris:length"), qlonglong(40'000'000)},
          {QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(cover).toString()}};
}

// Sets an environment variable for the programs the journey starts.
struct Variable {
  Variable(const char* name, const QByteArray& value) : name(name) { qputenv(name, value); }
  ~Variable() { qunsetenv(name); }
  const char* name;
};

}  // namespace

TEST(NowPlaying, ADesktopPlayersTrackIsShownDrivenAndItsLyricsLookedUp) {
  LocalHttpServer lyrics;
  lyrics.setHandler([](const HttpRequest& request) {
    if (!request.path.startsWith("/api/get")) return HttpResponse::withStatus(404);
    QJsonObject answer{{QStringLiteral("id"), 1},
                       {QStringLiteral("trackName"), QStringLiteral("Águas de Março")},
                       {QStringLiteral("duration"), 40},
                       {QStringLiteral("syncedLyrics"),
                        QStringLiteral("[00:01.00] É pau, é pedra\n[00:04.00] É o fim do caminho\n")}};
    return HttpResponse::ok("application/json", QJsonDocument(answer).toJson());
  });
  Variable mirror("ZAZUR_LYRICS_URL", lyrics.url(QStringLiteral("/api/")).toString().toUtf8());

  Rig rig({.windowManager = true, .defaults = {{QStringLiteral("syncedLyricsEnabled"), true}}, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  QImage art(300, 300, QImage::Format_RGB32);
  art.fill(coverColour);
  const QString cover = QDir(rig.home()).filePath(QStringLiteral("cover.png"));
  ASSERT_TRUE(art.save(cover));

  PublishedMprisPlayer player(rig.busAddress(), track(QStringLiteral("i"), QStringLiteral("i"), cover), 2'000'000);
  ASSERT_TRUE(player.isRegistered());
  const int middle = rig.display().size().width() / 2;
  const QRect pill(middle - 200, 0, 400, 36);
  const QRect panel(middle - 330, 30, 660, 130);
  rig.display().moveTo({middle, 600});
  rig.startZazur();

  // The pill shows the cover beside the camera.
  ASSERT_TRUE(rig.waitFor([&] { return count(rig.display().screenshot(pill), isCover) > 40; },
                          QStringLiteral("the pill shows the artwork")));
  rig.screenshot(QStringLiteral("pill"), pill);

  // Open: the player page with the larger cover.
  rig.display().moveTo({middle, 8});
  ASSERT_TRUE(rig.waitFor([&] { return count(rig.display().screenshot(panel), isCover) > 900; },
                          QStringLiteral("the player page shows the artwork")));
  rig.screenshot(QStringLiteral("player-page"));

  // Title and artist are drawn: a longer title and artist bring more text.
  const int shortTexts = count(rig.display().screenshot(panel), isLight);
  play(player, track(QStringLiteral("Águas de Março, Águas"), QStringLiteral("Elis Regina e Tom Jobim"), cover));
  EXPECT_TRUE(rig.waitFor([&] { return count(rig.display().screenshot(panel), isLight) > shortTexts + 400; },
                          QStringLiteral("the new title and artist show")));
  rig.screenshot(QStringLiteral("new-title"));

  // The progress runs on while it plays (the bar fills, the time counts).
  const QImage before = rig.display().screenshot(panel);
  EXPECT_TRUE(rig.waitFor([&] { return rig.display().screenshot(panel) != before; },
                          QStringLiteral("the progress moves")));

  // The page's play/pause reaches the player: the middle of the transport
  // row, found as the bright glyph under the panel's centre.
  const auto button = [&]() -> std::optional<QPoint> {
    const QRect row(middle - 24, 90, 48, 60);
    const QImage p = rig.display().screenshot(row);
    QPoint sum;
    int n = 0;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (isLight(p.pixel(x, y)) && qRed(p.pixel(x, y)) > 200) {
          sum += QPoint(x, y);
          ++n;
        }
    if (n < 20) return std::nullopt;
    return row.topLeft() + sum / n;
  }();
  ASSERT_TRUE(button) << "no control found on the player page";
  rig.display().click(*button);
  EXPECT_TRUE(rig.waitFor([&] { return player.player().received().contains(QStringLiteral("PlayPause")); },
                          QStringLiteral("the player got play/pause")))
      << "calls the player got: " << player.player().received().join(QLatin1Char(' ')).toStdString();
  rig.screenshot(QStringLiteral("after-play-pause"));

  // The lyrics: one exact lookup for the track shown first, one for the next.
  EXPECT_TRUE(rig.waitFor([&] { return lyrics.requests().size() >= 2; },
                          QStringLiteral("the lyrics service was asked for both tracks")));
  const auto requests = lyrics.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_TRUE(r.path.startsWith("/api/get?")) << r.path.toStdString();
  const QUrlQuery asked(QUrl(QString::fromUtf8(requests.back().path)).query());
  EXPECT_EQ(asked.queryItemValue(QStringLiteral("track_name"), QUrl::FullyDecoded), QStringLiteral("Águas de Março, Águas"));
  EXPECT_EQ(asked.queryItemValue(QStringLiteral("artist_name"), QUrl::FullyDecoded),
            QStringLiteral("Elis Regina e Tom Jobim"));
}
