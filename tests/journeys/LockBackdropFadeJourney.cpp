// The lock screen's "aurora" backdrop as the screen locks while music with
// artwork plays: it fades in over the lock screen's own picture, which
// shows through it less and less, and stays.

#include "LockScreenTrack.h"
#include "Rig.h"

#include "support/TestMprisPlayer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// A strip at the left of the screen, beside the widgets' band: only the
// backdrop and the lock screen's picture under it show there.
QRect besideTheWidgets(QSize screen) {
  return QRect(int(0.03 * screen.width()), int(0.25 * screen.height()), int(0.06 * screen.width()),
               int(0.5 * screen.height()));
}

// How magenta the strip is: red and blue over green, on average (the
// artwork's aurora is far more so than the lock screen's dusk picture).
double tint(const QImage& strip) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < strip.height(); y += 4)
    for (int x = 0; x < strip.width(); x += 4) {
      const QRgb c = strip.pixel(x, y);
      sum += (qRed(c) + qBlue(c)) / 2.0 - qGreen(c);
      ++n;
    }
  return n ? sum / n : 0;
}

// The strip's tint over the magenta cover's aurora (about 190) at least,
// and over the lock screen's dusk picture (about 25) at most; in between
// while the aurora fades in over that picture.
constexpr double auroraTint = 170, pictureTint = 40;

}  // namespace

TEST(LockBackdropFade, LockedWhilePlayingTheAuroraFadesInOverTheLockScreensPicture) {
  Rig rig({.windowManager = true,
           .defaults = {{QStringLiteral("lockScreenPreset"), QStringLiteral("aurora")},
                        {QStringLiteral("systemLockScreenWidgetsEnabled"), true}}});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  zazur::test::PublishedMprisPlayer player(rig.busAddress(), lockScreenTrack(rig));
  ASSERT_TRUE(player.isRegistered());
  rig.startZazur();
  // The pill shows the artwork: the reading has it.
  const QSize size = rig.display().size();
  ASSERT_TRUE(rig.waitFor(
      [&] {
        const QImage top = rig.display().screenshot(QRect(size.width() / 3, 0, size.width() / 3, 40));
        for (int y = 0; y < top.height(); ++y)
          for (int x = 0; x < top.width(); ++x)
            if (sameColour(QColor::fromRgb(top.pixel(x, y)), QColor::fromRgb(lockScreenCoverColour), 10)) return true;
        return false;
      },
      QStringLiteral("the pill shows the artwork")));

  Child& second = rig.startZazur({QStringLiteral("--lock-screen")});
  // Every look from the lock until the aurora is whole.
  const QRect strip = besideTheWidgets(size);
  std::vector<double> looks;
  QElapsedTimer watching;
  watching.start();
  while (watching.elapsed() < patience && (looks.empty() || looks.back() < auroraTint))
    looks.push_back(tint(rig.display().screenshot(strip)));
  ASSERT_TRUE(second.waitForExit(patience).has_value());
  ASSERT_GE(looks.back(), auroraTint) << "the aurora never came";
  const auto between = std::count_if(looks.begin(), looks.end(),
                                     [](double look) { return look > pictureTint && look < auroraTint; });
  QStringList seen;
  for (const double look : looks)
    if (seen.isEmpty() || seen.back() != QString::number(look, 'f', 0)) seen << QString::number(look, 'f', 0);
  rig.note(QStringLiteral("%1 looks, %2 between, the tints seen %3").arg(looks.size()).arg(between).arg(seen.join(' ')));
  EXPECT_GT(between, 0) << "the aurora came at once: no look showed the picture through it";
  // It stays.
  QThread::msleep(600);
  EXPECT_GE(tint(rig.settledScreenshot(strip)), auroraTint);
  rig.screenshot(QStringLiteral("aurora"));
}
