// The pointer reaches the pill however it gets there — moved like a mouse,
// warped (remote desktops, automation tools), or while another client holds a
// pointer grab (menus, window moves, drags) — and the notch opens at once;
// it leaves, and the notch closes. With hover opening off, a click on a pill
// that shows something opens it.

#include "Rig.h"

#include "support/TestMprisPlayer.h"

#include <QElapsedTimer>

#include <array>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// What a user sees of the notch: open, a dark panel well below and beside
// the pill; closed, the desktop there.
struct Notch {
  Rig& rig;
  QPoint pill() const { return {rig.display().size().width() / 2, 4}; }
  QPoint away() const { return {rig.display().size().width() / 2, rig.display().size().height() / 2}; }
  std::array<QPoint, 2> besideThePill() const {
    const int cx = rig.display().size().width() / 2;
    return {QPoint(cx - 150, 60), QPoint(cx + 150, 60)};
  }
  bool open() const {
    for (QPoint p : besideThePill())
      if (rig.display().pixel(p).lightness() > 40) return false;
    return true;
  }
  bool closed() const {
    for (QPoint p : besideThePill())
      if (!sameColour(rig.display().pixel(p), QColor::fromRgb(desktopColour))) return false;
    return true;
  }
};

// Waits for the notch to open after the pointer was moved; the time until
// it began to grow (it is dark just below where the closed pill ends).
std::optional<qint64> timeToOpen(Rig& rig, const Notch& notch) {
  QElapsedTimer t;
  t.start();
  const QPoint below(rig.display().size().width() / 2, 44);
  if (!rig.waitFor([&] { return rig.display().pixel(below).lightness() < 40; }, QStringLiteral("the notch began to open")))
    return std::nullopt;
  const qint64 began = t.elapsed();
  if (!rig.waitFor([&] { return notch.open(); }, QStringLiteral("the notch opened"))) return std::nullopt;
  return began;
}

// How soon it opens is not judged here (a busy machine draws late): a warp
// is seen at the next resting sample, a quarter of a second later, and each
// journey log records when the notch began to open.

// Zazur started with the pointer away; its notch window is up and closed
// (with nothing to show, the pill of a screen without a notch is blank).
void startAndSettle(Rig& rig, const Notch& notch) {
  rig.display().moveTo(notch.away());
  rig.startZazur();
  ASSERT_TRUE(rig.waitForWindow(QStringLiteral("Zazur"))) << "the notch window never showed";
  ASSERT_TRUE(rig.waitFor([&] { return notch.closed(); }, QStringLiteral("the notch rests closed")));
}

void opensAndCloses(Rig& rig, const Notch& notch, const std::function<void(QPoint)>& reach, const char* how) {
  reach(notch.pill());
  const auto took = timeToOpen(rig, notch);
  rig.screenshot(QStringLiteral("open"));
  ASSERT_TRUE(took) << "the notch did not open when the pointer reached the pill " << how;
  reach(notch.away());
  EXPECT_TRUE(rig.waitFor([&] { return notch.closed(); }, QStringLiteral("the notch closed")))
      << "the notch stayed open after the pointer left " << how;
  rig.screenshot(QStringLiteral("closed"));
}

}  // namespace

TEST(Hover, MovedLikeAMouse) {
  Rig rig;
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  Notch notch{rig};
  startAndSettle(rig, notch);
  EXPECT_TRUE(sameColour(rig.display().pixel({rig.display().size().width() / 2, 0}), QColor::fromRgb(desktopColour)))
      << "a blank pill leaves a dot at the top of the screen";
  opensAndCloses(rig, notch, [&](QPoint p) { rig.display().moveTo(p); }, "by motion");
}

TEST(Hover, Warped) {
  Rig rig;
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  Notch notch{rig};
  startAndSettle(rig, notch);
  opensAndCloses(rig, notch, [&](QPoint p) { rig.display().warpTo(p); }, "by a warp");
}

TEST(Hover, WarpedOnTheSmallerScreen) {
  Rig rig({.screen = {1512, 982}, .windowManager = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  Notch notch{rig};
  startAndSettle(rig, notch);
  opensAndCloses(rig, notch, [&](QPoint p) { rig.display().warpTo(p); }, "by a warp");
}

TEST(Hover, WhileAnotherClientHoldsAPointerGrab) {
  Rig rig({.windowManager = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  Notch notch{rig};
  startAndSettle(rig, notch);
  PointerGrab grab(rig.display());
  ASSERT_TRUE(grab.held());
  opensAndCloses(rig, notch, [&](QPoint p) { rig.display().moveTo(p); }, "during a grab");
}

TEST(Hover, WithHoverOffAClickOnAPillThatShowsMusicOpensIt) {
  Rig rig({.defaults = {{QStringLiteral("expandOnHover"), false}}});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  zazur::test::PublishedMprisPlayer player(
      rig.busAddress(), {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/track/1"))},
                         {QStringLiteral("xesam:title"), QStringLiteral("Águas de Março")},
                         {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Elis")}},
                         {QStringLiteral("mpris:length"), qlonglong(180'000'000)}});
  Notch notch{rig};
  startAndSettle(rig, notch);
  // The pill shows the music: wider than the blank pill.
  const QPoint musicSide(rig.display().size().width() / 2 + 120, 6);
  ASSERT_TRUE(rig.waitForPixel(musicSide, Qt::black)) << "the pill never showed the music";
  rig.screenshot(QStringLiteral("music-pill"));

  rig.display().moveTo(notch.pill());
  EXPECT_FALSE(rig.waitFor([&] { return notch.open(); }, QStringLiteral("opened without a click"), 1500))
      << "with hover opening off, the notch opened on hover";
  rig.display().click(notch.pill());
  EXPECT_TRUE(timeToOpen(rig, notch)) << "a click on the pill did not open it";
  rig.screenshot(QStringLiteral("clicked-open"));
}
