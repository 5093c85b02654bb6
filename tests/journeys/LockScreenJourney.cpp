// The lock screen as a user meets it: music playing with artwork, the
// "aurora" backdrop, `Zazur --lock-screen`. The player comes in and
// settles, the time shows above the backdrop, the locked application stays
// cheap, a click on play works and the artwork springs down to 0.88 of its
// size as playback pauses, and the password typed at once after the click
// shows in the field in full and unlocks at the first try (a space in it
// included: Space types, it does not pause).
//
// The password is checked by PAM as always; the journey gives the login
// service a private password table through PAM's test wrapper.

#include "LockScreenField.h"
#include "LockScreenTrack.h"
#include "LockScreenWindow.h"
#include "PrivatePasswordTable.h"
#include "ProcessCpu.h"
#include "Rig.h"

#include "support/TestMprisPlayer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QUrl>

#include <utility>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zazur::journey;

namespace {

const QString password = QStringLiteral("ab cd");
constexpr QRgb artworkColour = lockScreenCoverColour;  // found again on the screen

// Bright pixels (the white digits) in the band where the time is drawn.
int brightPixelsOfTheTime(const QImage& screen) {
  const int top = int(0.05 * screen.height()), bottom = int(0.22 * screen.height());
  int bright = 0;
  for (int y = top; y < bottom; y += 2)
    for (int x = screen.width() / 3; x < 2 * screen.width() / 3; x += 2)
      if (qGray(screen.pixel(x, y)) > 200) ++bright;
  return bright;
}

// The aurora backdrop is up: the screen is tinted by the artwork's colour
// (magenta: red and blue over green), not the lock screen's own picture.
bool tintedByTheArtwork(const QImage& screen) {
  double red = 0, green = 0, blue = 0;
  int n = 0;
  for (int y = screen.height() / 10; y < screen.height(); y += screen.height() / 10)
    for (int x = screen.width() / 10; x < screen.width(); x += screen.width() / 10) {
      const QRgb c = screen.pixel(x, y);
      red += qRed(c);
      green += qGreen(c);
      blue += qBlue(c);
      ++n;
    }
  return n > 0 && red / n > green / n + 80 && blue / n > green / n + 80;
}

// The artwork tile on the screen (below the notch, whose pill shows it
// small too).
QRect artworkOnScreen(const QImage& screen) {
  QRect box;
  for (int y = screen.height() / 20; y < screen.height(); y += 2)
    for (int x = 0; x < screen.width(); x += 2)
      if (sameColour(QColor::fromRgb(screen.pixel(x, y)), QColor::fromRgb(artworkColour), 10))
        box = box.united(QRect(x, y, 2, 2));
  return box;
}

// The artwork's box once it stands still: the same in two screenshots a
// moment apart.
QRect settledArtwork(Rig& rig) {
  QRect last, now;
  rig.waitFor(
      [&] {
        QThread::msleep(200);
        last = now;
        now = artworkOnScreen(rig.display().screenshot());
        return !now.isEmpty() && now == last;
      },
      QStringLiteral("the artwork stands still"));
  return now == last ? now : QRect();
}

// The play button: the tallest light glyph on the column's centre line
// below the artwork (the title, the bar and the times are lower or aside).
std::optional<QPoint> playButton(const QImage& screen, const QRect& artwork) {
  const int x = artwork.center().x();
  int bestTop = -1, bestHeight = 0, runTop = -1;
  for (int y = artwork.bottom() + 1; y < std::min(screen.height(), artwork.bottom() + artwork.height()); ++y) {
    // A band around the centre line: the pause symbol's bars stand apart.
    bool light = false;
    for (int dx = -artwork.width() / 10; dx <= artwork.width() / 10 && !light; ++dx)
      light = qGray(screen.pixel(x + dx, y)) > 170;
    if (light && runTop < 0) runTop = y;
    if (!light && runTop >= 0) {
      if (y - runTop > bestHeight) {
        bestHeight = y - runTop;
        bestTop = runTop;
      }
      runTop = -1;
    }
  }
  if (bestTop < 0 || bestHeight < 12) return std::nullopt;
  return QPoint(x, bestTop + bestHeight / 2);
}

}  // namespace

TEST(LockScreen, TheTimeShowsTheAppRestsAndThePasswordTypedAfterPlayUnlocks) {
  Rig rig({.windowManager = true,
           .defaults = {{QStringLiteral("lockScreenPreset"), QStringLiteral("aurora")},
                        {QStringLiteral("systemLockScreenWidgetsEnabled"), true}}});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  ASSERT_TRUE(usePrivatePasswordTable(rig, password)) << "PAM's test wrapper (libpam-wrapper) is missing";
  zazur::test::PublishedMprisPlayer player(rig.busAddress(), lockScreenTrack(rig));
  ASSERT_TRUE(player.isRegistered());
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";

  // Locked from a second start.
  Child& second = rig.startZazur({QStringLiteral("--lock-screen")});
  ASSERT_TRUE(second.waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor(
      [&] { return lockScreenShows(rig); },
      QStringLiteral("the lock screen is up")));
  QRect artwork;
  ASSERT_TRUE(rig.waitFor([&] { return !(artwork = artworkOnScreen(rig.display().screenshot())).isEmpty(); },
                          QStringLiteral("the player shows the artwork")));
  // The player comes in (from 0.96 of its size, fading in) and settles.
  const QRect playing = settledArtwork(rig);
  ASSERT_FALSE(playing.isEmpty()) << "the player never settled";
  artwork = playing;

  // The time, over the aurora backdrop.
  ASSERT_TRUE(rig.waitFor([&] { return tintedByTheArtwork(rig.display().screenshot()); },
                          QStringLiteral("the aurora backdrop shows")));
  EXPECT_TRUE(rig.waitFor([&] { return brightPixelsOfTheTime(rig.display().screenshot()) > 200; },
                          QStringLiteral("the time shows")));
  rig.screenshot(QStringLiteral("locked-aurora"));

  // At rest while locked: the backdrop moves, the application barely works.
  const qint64 pid = rig.zazur(0).pid();
  const auto cpuBefore = cpuSeconds(pid);
  QElapsedTimer wall;
  wall.start();
  rig.waitFor([] { return false; }, QStringLiteral("30 s locked with the aurora backdrop"), 30000);
  const auto cpuAfter = cpuSeconds(pid);
  ASSERT_TRUE(cpuBefore && cpuAfter);
  const double share = (*cpuAfter - *cpuBefore) / (double(wall.elapsed()) / 1000.0);
  rig.note(QStringLiteral("CPU while locked with aurora: %1 % of a core").arg(share * 100, 0, 'f', 1));
  EXPECT_LE(share, 0.10) << "the locked application used " << share * 100 << " % of a core";

  // Play, and the password typed at once, as a user does: the click leaves
  // the keys to the field, every one of them. (The window manager handles a
  // click after the keys typed behind it are delivered: they reach the field
  // whatever window had the focus, as the lock screen holds the keyboard.)
  const auto play = playButton(rig.display().screenshot(), artwork);
  ASSERT_TRUE(play) << "no play button below the artwork";
  ASSERT_EQ(dotsInThePasswordField(rig.display().screenshot(), play->y() + 20), 0) << "the field is not empty";
  rig.display().click(*play);
  for (const QChar c : password) rig.display().key(c == QLatin1Char(' ') ? 0x20 : c.unicode());
  EXPECT_TRUE(rig.waitFor(
      [&] { return dotsInThePasswordField(rig.display().screenshot(), play->y() + 20) == int(password.size()); },
      QStringLiteral("the field shows every character typed")))
      << "the field shows " << dotsInThePasswordField(rig.display().screenshot(), play->y() + 20) << " of "
      << password.size() << " characters typed right after the click on play";
  rig.screenshot(QStringLiteral("password-typed"));
  EXPECT_TRUE(rig.waitFor([&] { return player.player().received().contains(QStringLiteral("PlayPause")); },
                          QStringLiteral("the player was told to play or pause")));
  // Paused, the artwork springs down to 0.88 of its size about its centre.
  EXPECT_TRUE(rig.waitFor(
      [&] {
        const QRect paused = artworkOnScreen(rig.display().screenshot());
        return std::abs(paused.width() - 0.88 * playing.width()) <= 4 &&
               std::abs(paused.center().x() - playing.center().x()) <= 3;
      },
      QStringLiteral("the artwork shrinks to 0.88 as playback pauses")))
      << "the artwork did not spring down when playback paused";
  rig.screenshot(QStringLiteral("paused"));
  rig.display().key(0xff0d);  // Return
  EXPECT_TRUE(rig.waitFor(
      [&] { return !lockScreenShows(rig); },
      QStringLiteral("the password unlocked")))
      << "the password typed after a click on play did not unlock";
  EXPECT_EQ(player.player().received().count(QStringLiteral("PlayPause")), 1) << "Space reached the player";
  rig.screenshot(QStringLiteral("unlocked"));
}
