// A plain X11 window manager and no compositing manager: a desktop player's
// track in the pill and on the open notch's player page, the lock screen
// and its password, and the face-unlock overlay opened from the status menu,
// its steps answering clicks up to the capture of the face, whose guide
// cross-fades its texts. After each the notch still opens under the
// pointer and closes when it leaves; the overlay shows the desktop beside
// its panel (no black block where its window is clear); and nothing Zazur
// wrote says a paint device was painted by two painters at once.

#include "FaceModels.h"
#include "LockScreenWindow.h"
#include "PrivatePasswordTable.h"
#include "Rig.h"
#include "StatusMenu.h"

#include "support/TestMprisPlayer.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>

using namespace zazur::journey;

namespace {

const QString password = QStringLiteral("ab cd");
constexpr QRgb coverColour = 0xffe0207f;  // no other part of the screen has it
const QColor accent = QColor::fromRgb(52, 153, 255);  // the overlay's primary button

int countOf(const QImage& image, QColor colour, int tolerance) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += sameColour(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
  return n;
}

// The notch as a user sees it: open, dark well beside and below the pill;
// closed, the desktop there.
struct Notch {
  Rig& rig;
  int middle() const { return rig.display().size().width() / 2; }
  QPoint pill() const { return {middle(), 6}; }
  QPoint away() const { return {middle(), rig.display().size().height() / 2}; }
  std::array<QPoint, 2> beside() const { return {QPoint(middle() - 150, 60), QPoint(middle() + 150, 60)}; }
  bool open() const {
    for (QPoint p : beside())
      if (rig.display().pixel(p).lightness() > 40) return false;
    return true;
  }
  bool closed() const {
    for (QPoint p : beside())
      if (!sameColour(rig.display().pixel(p), QColor::fromRgb(desktopColour))) return false;
    return true;
  }
  // The pointer reaches the pill: it opens; it leaves: it closes.
  bool answers(const QString& when) {
    rig.display().moveTo(pill());
    const bool opened = rig.waitFor([&] { return open(); }, QStringLiteral("the notch opens %1").arg(when));
    rig.screenshot(QStringLiteral("open-") + when, {middle() - 400, 0, 800, 300});
    rig.display().moveTo(away());
    const bool closes = rig.waitFor([&] { return closed(); }, QStringLiteral("the notch closes %1").arg(when));
    return opened && closes;
  }
};

// The face-unlock overlay's window: 434 wide, hung from the top edge.
std::optional<XWindowInfo> overlayWindow(const XDisplay& display) {
  for (const XWindowInfo& w : display.windows())
    if (w.viewable && w.geometry.width() == 434 && w.geometry.top() == 0) return w;
  return std::nullopt;
}

// The middle of the panel's enabled primary button: the accent's pill, 160
// wide, whose rows are longer runs of the accent than any stroke of the
// glyph beside it.
std::optional<QPoint> primaryButton(const QImage& area) {
  constexpr int longRun = 120;
  QRect box;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0, run = 0; x < area.width(); ++x) {
      run = sameColour(area.pixelColor(x, y), accent, 6) ? run + 1 : 0;
      if (run >= longRun) box = box.united(QRect(x - run + 1, y, run, 1));
    }
  if (box.height() < 14) return std::nullopt;
  return box.center();
}

// How far down the panel reaches in the window's middle column (the lowest
// pixel that is not the desktop), once that column has not changed for 0.4 s
// (the step's springs at rest); -1 while it still moves.
int restingDepth(Rig& rig, QRect window) {
  const QRect column(window.center().x(), window.top(), 1, window.height());
  QImage last;
  int same = 0;
  rig.waitFor(
      [&] {
        QThread::msleep(40);
        const QImage now = rig.display().screenshot(column);
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 10;
      },
      QStringLiteral("the panel rests"), 5000);
  if (same < 10) return -1;
  int y = last.height();
  while (y > 0 && sameColour(last.pixelColor(0, y - 1), QColor::fromRgb(desktopColour))) --y;
  return y;
}

QStringList painterWarnings(const Rig& rig, int start) {
  QFile log(rig.outputDir() + QStringLiteral("/zazur-%1.log").arg(start + 1));
  QStringList found;
  if (!log.open(QIODevice::ReadOnly)) return {QStringLiteral("(no log)")};
  for (const QByteArray& line : log.readAll().split('\n'))
    if (line.contains("QPainter::begin") || line.contains("Painter not active")) found << QString::fromUtf8(line);
  return found;
}

}  // namespace

TEST(WithoutCompositor, TheNotchAnswersAfterMediaTheLockScreenAndTheFaceOverlay) {
  Rig rig({.windowManager = true, .keyring = Keyring::unlocked, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  ASSERT_FALSE(rig.compositorRunning());
  ASSERT_TRUE(usePrivatePasswordTable(rig, password)) << "PAM's test wrapper (libpam-wrapper) is missing";
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());
  // The synthetic camera sees a woman looking straight at it (the first
  // face of the Yale figure in Debian's OpenCV documentation, opencv-doc).
  const QImage yale(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/lbp_yale.jpg"));
  ASSERT_FALSE(yale.isNull()) << "the opencv-doc photos are missing";
  QImage portrait(640, 480, QImage::Format_RGB32);
  portrait.fill(QColor(40, 40, 40));
  {
    const QImage face = yale.copy(0, 0, yale.width() / 4, yale.height() / 2);
    QRectF where(QPointF(), QSizeF(face.size()) * 1.6);
    where.moveCenter(QPointF(320, 250));
    QPainter(&portrait).drawImage(where, face);
  }
  const QString still = rig.home() + QStringLiteral("/camera.png");
  ASSERT_TRUE(portrait.save(still));
  qputenv("ZAZUR_SYNTHETIC_CAMERA", still.toUtf8());
  const QString models = faceModelsFolder();
  ASSERT_FALSE(models.isEmpty()) << "face models missing: run scripts/fetch-face-models";
  qputenv("ZAZUR_FACE_MODELS_DIR", models.toUtf8());
  QImage art(300, 300, QImage::Format_RGB32);
  art.fill(coverColour);
  const QString cover = rig.home() + QStringLiteral("/cover.png");
  ASSERT_TRUE(art.save(cover));
  zazur::test::PublishedMprisPlayer player(
      rig.busAddress(),
      {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/track/1"))},
       {QStringLiteral("xesam:title"), QStringLiteral("Chega de Saudade")},
       {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("João Gilberto")}},
       {QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(cover).toString()},
       {QStringLiteral("mpris:length"), qlonglong(198'000'000)}},
      2'000'000);
  ASSERT_TRUE(player.isRegistered());

  Notch notch{rig};
  rig.display().moveTo(notch.away());
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({notch.middle(), 4}, Qt::black)) << "the pill never showed";

  // The track: its cover beside the camera, then larger on the player page.
  const QRect pill(notch.middle() - 200, 0, 400, 36), page(notch.middle() - 330, 30, 660, 130);
  ASSERT_TRUE(rig.waitFor([&] { return countOf(rig.display().screenshot(pill), QColor::fromRgb(coverColour), 30) > 40; },
                          QStringLiteral("the pill shows the cover")));
  rig.display().moveTo(notch.pill());
  EXPECT_TRUE(rig.waitFor([&] { return countOf(rig.display().screenshot(page), QColor::fromRgb(coverColour), 30) > 900; },
                          QStringLiteral("the player page shows the cover")));
  rig.screenshot(QStringLiteral("player-page"), {notch.middle() - 400, 0, 800, 300});
  rig.display().moveTo(notch.away());
  ASSERT_TRUE(rig.waitFor([&] { return notch.closed(); }, QStringLiteral("the notch closes")));
  EXPECT_TRUE(notch.answers(QStringLiteral("while-playing")));

  // The lock screen, and the password.
  Child& lock = rig.startZazur({QStringLiteral("--lock-screen")});
  ASSERT_TRUE(lock.waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor([&] { return lockScreenShows(rig); }, QStringLiteral("the lock screen is up")));
  // Its picture covers the desktop once it has drawn.
  const QPoint middle(rig.display().size().width() / 2, rig.display().size().height() / 2);
  const QColor desktop = rig.display().pixel(QPoint(5, rig.display().size().height() - 5));
  EXPECT_TRUE(rig.waitFor([&] { return !sameColour(rig.display().pixel(middle), desktop); },
                          QStringLiteral("the lock screen drew over the desktop")))
      << "the lock screen's window showed the desktop through it";
  rig.screenshot(QStringLiteral("locked"));
  for (const QChar c : password) rig.display().key(c.unicode());
  rig.display().key(0xff0d);  // Return
  ASSERT_TRUE(rig.waitFor([&] { return !lockScreenShows(rig); }, QStringLiteral("the password unlocked")));
  EXPECT_TRUE(notch.answers(QStringLiteral("after-the-lock-screen")));

  // The face-unlock overlay from the status menu: its first step.
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Configurar Face ID")));
  std::optional<XWindowInfo> overlay;
  ASSERT_TRUE(rig.waitFor([&] { return (overlay = overlayWindow(rig.display())).has_value(); },
                          QStringLiteral("the overlay shows")));
  const QRect area = overlay->geometry;
  std::optional<QPoint> button;
  ASSERT_TRUE(rig.waitFor([&] { return (button = primaryButton(rig.display().screenshot(area))).has_value(); },
                          QStringLiteral("the intro shows its button")));
  // Below the intro's short panel the window is clear: the desktop shows.
  const QPoint belowThePanel(area.center().x(), area.bottom() - 40);
  EXPECT_TRUE(rig.waitFor([&] { return sameColour(rig.display().pixel(belowThePanel), QColor::fromRgb(desktopColour)); },
                          QStringLiteral("the desktop shows below the overlay's panel")))
      << "the overlay's window is a black block over the desktop";
  rig.screenshot(QStringLiteral("intro"), area.adjusted(-100, 0, 100, 40));

  // The first click, in the same move as the pointer's arrival, lands:
  // "Continuar" brings the much taller permissions step (the panel grows
  // only a little under the pointer).
  {
    const int depth = restingDepth(rig, area);
    ASSERT_GT(depth, 0) << "the intro never rested";
    const QPoint at = area.topLeft() + *button;
    rig.display().click(at);
    ASSERT_TRUE(rig.waitFor([&] { return restingDepth(rig, area) > depth + 30; },
                            QStringLiteral("the permissions step after the intro"), 10000))
        << "the first click on \"Continuar\" was lost";
  }

  // Its further steps answer clicks, one after the other, to the capture of
  // the face.
  for (const QString& step : {QStringLiteral("permissions"), QStringLiteral("security-notice"),
                              QStringLiteral("before-the-capture"), QStringLiteral("camera")}) {
    ASSERT_TRUE(rig.waitFor([&] { return (button = primaryButton(rig.display().screenshot(area))).has_value(); },
                            QStringLiteral("\"%1\" shows its button").arg(step)));
    const QPoint at = area.topLeft() + *button;
    rig.display().moveTo(at);
    ASSERT_TRUE(rig.waitFor([&] { return rig.display().shape(overlay->id, true).contains(at - area.topLeft()); },
                            QStringLiteral("the overlay takes the pointer at %1").arg(step)));
    // Measured under the pointer (the panel grows a little under it).
    const int depth = restingDepth(rig, area);
    ASSERT_GT(depth, 0) << "the panel of " << step.toStdString() << " never rested";
    rig.display().click(at);
    ASSERT_TRUE(rig.waitFor(
        [&] {
          const int now = restingDepth(rig, area);
          return now > 0 && std::abs(now - depth) > 4;
        },
        QStringLiteral("the step after \"%1\"").arg(step), 10000))
        << "the button of " << step.toStdString() << " was not taken";
    rig.screenshot(QStringLiteral("after-") + step, area.adjusted(-100, 0, 100, 40));
  }

  // The capture: the camera's picture in the ring and the guide below it,
  // whose text cross-fades to the next turn of the head once the face
  // straight ahead is taken.
  const QRect guide(area.left() + 60, area.top() + 290, area.width() - 120, 50);
  const QImage firstText = rig.settledScreenshot(guide);
  EXPECT_TRUE(rig.waitFor([&] { return !samePicture(rig.settledScreenshot(guide), firstText); },
                          QStringLiteral("the guide shows the next turn"), 60000));
  rig.screenshot(QStringLiteral("capture"), area.adjusted(-100, 0, 100, 40));

  // Zazur quits from the menu and starts again: the notch still answers.
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Sair do Zazur")));
  ASSERT_TRUE(rig.zazur(0).waitForExit(patience).has_value()) << "Zazur did not quit";
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({notch.middle(), 4}, Qt::black)) << "the pill never showed again";
  EXPECT_TRUE(notch.answers(QStringLiteral("after-a-restart")));

  for (const int start : {0, 2}) {
    const QStringList warnings = painterWarnings(rig, start);
    EXPECT_TRUE(warnings.isEmpty()) << "start " << start + 1 << ": " << warnings.size()
                                    << " painter warnings, the first: " << warnings.value(0).toStdString();
  }
}
