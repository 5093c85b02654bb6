// Swipes with a mouse wheel (whose clicks have no gesture phases on X11):
// sideways over the closed pill while music plays they skip tracks, over the
// open notch they page it. The wheel is seen wherever the pointer is.

#include "Rig.h"

#include "support/TestMprisPlayer.h"

#include <gtest/gtest.h>

#include <QThread>

using namespace zazur::journey;

namespace {

QVariantMap track() {
  return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/track/1"))},
          {QStringLiteral("xesam:title"), QStringLiteral("Garota de Ipanema")},
          {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Tom")}},
          {QStringLiteral("mpris:length"), qlonglong(200'000'000)}};
}

// Swipes sideways (wheel clicks; dx < 0 left) until `done`, one swipe a
// second: a swipe sent while the last one has not ended yet counts with it.
bool swipeUntil(Rig& rig, int dx, const std::function<bool()>& done, const QString& what) {
  return rig.waitFor(
      [&] {
        rig.display().scroll(dx, 0);
        return rig.waitFor(done, what, 1000);
      },
      what);
}

}  // namespace

TEST(Swipe, SidewaysOverTheClosedPillSkipsTracks) {
  Rig rig({.defaults = {{QStringLiteral("expandOnHover"), false}}});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  zazur::test::PublishedMprisPlayer player(rig.busAddress(), track());
  const QPoint pill(rig.display().size().width() / 2, 6);
  rig.display().moveTo({300, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel(pill + QPoint(120, 0), Qt::black)) << "the pill never showed the music";
  rig.display().moveTo(pill);

  auto got = [&](const char* call) {
    return [&player, call] { return player.player().received().contains(QString::fromLatin1(call)); };
  };
  EXPECT_TRUE(swipeUntil(rig, -4, got("Next"), QStringLiteral("a swipe left skipped to the next track")))
      << "calls: " << player.player().received().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(swipeUntil(rig, 4, got("Previous"), QStringLiteral("a swipe right went back a track")))
      << "calls: " << player.player().received().join(QLatin1Char(' ')).toStdString();
}

TEST(Swipe, SidewaysOverTheOpenNotchPagesIt) {
  Rig rig({.notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const int cx = rig.display().size().width() / 2;
  const QPoint pill(cx, 6);
  rig.display().moveTo({300, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel(pill, Qt::black)) << "the pill never showed";
  rig.display().moveTo(pill + QPoint(0, 4));
  ASSERT_TRUE(rig.waitFor([&] { return rig.display().pixel({cx - 150, 60}).lightness() < 40; },
                          QStringLiteral("the notch opened")))
      << "the notch did not open on hover";
  const QRect notch(cx - 200, 0, 400, 220);
  rig.display().moveTo({cx, 100});
  // On a busy machine the opening can stall long enough to look settled:
  // the first page is the picture that stays the same a while later.
  QImage first;
  ASSERT_TRUE(rig.waitFor(
      [&] {
        const QImage before = rig.settledScreenshot(notch);
        QThread::msleep(300);
        first = rig.settledScreenshot(notch);
        return samePicture(before, first, 0);
      },
      QStringLiteral("the open notch held still")))
      << "the open notch never held still";
  rig.screenshot(QStringLiteral("first-page"), notch);

  EXPECT_TRUE(swipeUntil(rig, -4, [&] { return !samePicture(rig.settledScreenshot(notch), first); },
                         QStringLiteral("a swipe left turned the page")))
      << "the open notch did not page on a sideways wheel";
  rig.settledScreenshot(notch);
  rig.screenshot(QStringLiteral("next-page"), notch);
  EXPECT_TRUE(swipeUntil(rig, 4, [&] { return samePicture(rig.settledScreenshot(notch), first); },
                         QStringLiteral("a swipe right turned back")))
      << "a swipe back did not return to the first page";
  rig.screenshot(QStringLiteral("back"), notch);
}
