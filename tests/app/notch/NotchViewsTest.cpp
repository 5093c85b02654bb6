/*
 * Drives the notch's widgets directly, with hand-built states, synthetic mouse events and a manual
 * clock, and checks geometry, callbacks and animation. State goes in through setState or
 * setPresentation, and user actions come back through NotchActions callbacks or plain functions,
 * which the tests record. A callback does not change what a view shows: the test passes the next
 * state itself. Animations follow the manual clock, so mid-way and finished frames can be reached
 * exactly.
 */
#include "Zazur/notch/ExpandedNotchView.h"
#include "Zazur/notch/NotchRootView.h"
#include "Zazur/notch/SliderHUDView.h"
#include "Zazur/notch/UpdatePromptView.h"
#include "support/TempHome.h"

#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace zazur;

namespace {
// The request callback captures this fixture, so it must not be copied or moved. The view is
// declared last and is destroyed before the clock, pages and actions handed to it.
struct RootFixture {
  ManualClock clock;
  NotchPageFactory pages;
  std::vector<std::uint32_t> expandRequests;
  NotchActions actions;
  std::unique_ptr<NotchRootView> view;
  RootFixture() {
    actions.requestExpand = [this](std::uint32_t id) { expandRequests.push_back(id); };
    // A 200 × 32 notch on screen 7; that id is what a tap must report.
    view = std::make_unique<NotchRootView>(NotchScreen{QSizeF(200, 32), true, 7}, pages, actions, clock);
  }
};
}  // namespace

TEST(NotchRootView, TapOnTheCollapsedPillAsksToExpandThisScreen) {
  RootFixture f;
  NotchViewState s;
  s.collapsedSideWidth = 40;
  f.view->setState(s);
  // 200 plus 40 on either side gives 280, centred on x = 320, so the pill starts at 180.
  EXPECT_EQ(f.view->pillRect(), QRectF(180, 0, 280, 32));
  QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(200, 30));  // a rounded corner still reacts
  QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(100, 10));  // beside the pill
  EXPECT_EQ(f.expandRequests, std::vector<std::uint32_t>{7});
  s.isExpanded = true;
  f.view->setState(s);
  // The same kind of tap inside an expanded pill belongs to its content and must not ask to expand
  // again.
  QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(320, 20));
  EXPECT_EQ(f.expandRequests.size(), 1u);
}

TEST(NotchRootView, PillMorphsWithTheSpringAndGlassStaysUntilTheFillReturns) {
  RootFixture f;
  NotchViewState s;
  f.view->setState(s);
  EXPECT_FALSE(f.view->isGlassShown());
  s.activeOverlay = OverlayEvent::Volume{0.5, false};
  s.notchOverlay = s.activeOverlay;
  f.view->setState(s);
  EXPECT_TRUE(f.view->isGlassShown());  // at once
  f.clock.advance(0.1);
  // Caught 0.1 s into the spring, between the 200 of the bare notch and the final 328, which is
  // 200 plus 64 on either side.
  const double mid = f.view->pillRect().width();
  EXPECT_GT(mid, 200);
  EXPECT_LT(mid, 340);
  f.clock.advance(2);
  EXPECT_NEAR(f.view->pillRect().width(), 328, 0.1);
  // Leaving the liquid state and coming back within 0.4 s keeps the glass.
  s.activeOverlay.reset();
  s.notchOverlay.reset();
  f.view->setState(s);
  // Shorter than the 0.4 s the glass waits for the fill to return, so it is still there when the
  // next overlay arrives.
  f.clock.advance(0.3);
  EXPECT_TRUE(f.view->isGlassShown());
  s.activeOverlay = OverlayEvent::Volume{0.6, false};
  f.view->setState(s);
  // Long enough for the earlier removal to come due; it must have been cancelled by the new
  // overlay.
  f.clock.advance(1);
  EXPECT_TRUE(f.view->isGlassShown());
  // notchOverlay has been empty since the first reset, so activeOverlay alone governs the glass
  // here.
  s.activeOverlay.reset();
  f.view->setState(s);
  f.clock.advance(0.41);
  EXPECT_FALSE(f.view->isGlassShown());
}

TEST(NotchRootView, PaintsEveryContent) {
  RootFixture f;
  NotchViewState s;
  s.isCalibratingNotch = true;
  // The state builds up: a bare pill, then a brightness overlay, then the expanded notch with that
  // overlay still set.
  for (int i = 0; i < 3; ++i) {
    if (i == 1) s.activeOverlay = OverlayEvent::Brightness{0.3};
    if (i == 2) s.isExpanded = true;
    f.view->setState(s);
    // Jumps to the final shape; the clock is never advanced here, so the picture would otherwise
    // show the start of the morph.
    f.view->finishAnimations();
    QImage img(640, 260, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would make the check for a clear corner
    // meaningless.
    img.fill(Qt::transparent);
    f.view->render(&img);
    EXPECT_GT(qAlpha(img.pixel(320, 5)), 200) << i;  // the pill hangs from the top
    EXPECT_EQ(qAlpha(img.pixel(5, 250)), 0) << i;    // the panel is clear elsewhere
  }
}

TEST(SliderHUDView, BarEasesToEachNewLevel) {
  ManualClock clock;
  SliderHUDView v(clock);
  // The first level appears at once, since there is no earlier one to ease from.
  v.setPresentation(OverlayPresentation(OverlayEvent::Volume{0.2, false}), 32, HUDLabel::icon, Qt::white);
  EXPECT_DOUBLE_EQ(v.shownFraction(), 0.2);
  v.setPresentation(OverlayPresentation(OverlayEvent::Volume{0.6, false}), 32, HUDLabel::icon, Qt::white);
  clock.advance(0.05);
  EXPECT_GT(v.shownFraction(), 0.2);
  EXPECT_LT(v.shownFraction(), 0.6);
  // 0.15 s after the change the bar rests exactly on 0.6, and the number reads 60.
  clock.advance(0.1);
  EXPECT_DOUBLE_EQ(v.shownFraction(), 0.6);
  EXPECT_EQ(v.layout().number, QStringLiteral("60"));
}

TEST(UpdatePromptView, ButtonsCloseThePromptAndInstall) {
  std::vector<QString> calls;
  // Both callbacks write to one list, so the order is checked too: installing closes the prompt
  // first, then installs.
  UpdatePromptView v([&] { calls.push_back(QStringLiteral("close")); }, [&] { calls.push_back(QStringLiteral("install")); });
  v.resize(316, 100);
  v.setVersion(QStringLiteral("2.0"), QStringLiteral("2.0"));
  EXPECT_TRUE(v.message().contains(QStringLiteral("está pronta")));
  v.laterButton()->click();
  EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("close")}));
  calls.clear();
  v.installButton()->click();
  EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("close"), QStringLiteral("install")}));
}

TEST(UpdateButton, ShowsTheSymbolAloneWhenNarrow) {
  UpdateButton b(QStringLiteral("2.0"), [] {});
  EXPECT_TRUE(b.showsTitle(b.titledWidth()));
  // The title needs its full width: one point less and the symbol stands alone.
  EXPECT_FALSE(b.showsTitle(b.titledWidth() - 1));
  EXPECT_LT(b.iconOnlyWidth(), b.titledWidth());
  EXPECT_EQ(b.accessibleName(), QStringLiteral("Atualizar para a versão 2.0"));
}

TEST(ExpandedNotchView, DotsDragsAndEmptyPages) {
  ManualClock clock;
  NotchPageFactory pages;
  // Counts factory calls, to show that an unchanged page is not rebuilt.
  int built = 0;
  pages.weather = [&](QWidget* parent) {
    ++built;
    return new QWidget(parent);
  };
  std::vector<int> moves;
  std::vector<ExpandedPage> selected;
  NotchActions actions;
  actions.movePage = [&](int step) { moves.push_back(step); };
  actions.setPage = [&](ExpandedPage p) { selected.push_back(p); };
  ExpandedNotchView v(pages, actions, clock);
  v.resize(348, 154);
  NotchViewState s;
  s.availablePages = {ExpandedPage::player, ExpandedPage::weather};
  v.setState(s, QSizeF(200, 32));
  ASSERT_TRUE(v.hostedView());
  EXPECT_EQ(v.hostedView()->objectName(), QStringLiteral("player"));  // an empty page
  // 348 less 16 on either side leaves 316; 154 less 30 above and 8 below leaves 116.
  EXPECT_EQ(v.hostedView()->geometry(), QRect(16, 30, 316, 116));
  // Dot 1 is the second available page. The click just reports it, and the page changes with the
  // setState below.
  QTest::mouseClick(&v, Qt::LeftButton, {}, v.dotRect(1).center().toPoint());
  EXPECT_EQ(selected, std::vector<ExpandedPage>{ExpandedPage::weather});
  s.page = ExpandedPage::weather;
  v.setState(s, QSizeF(200, 32));
  EXPECT_EQ(built, 1);
  v.setState(s, QSizeF(200, 32));  // same identity: the page is kept
  EXPECT_EQ(built, 1);
  // A mostly horizontal drag of more than 30 points moves one page on.
  QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(200, 80));
  QTest::mouseMove(&v, QPoint(150, 85));
  QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(150, 85));
  // 10 points across and 40 down is mostly vertical, so it adds no move. The first drag, 50 to the
  // left and 5 down, gave the single step forward.
  QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(200, 60));
  QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(190, 100));
  EXPECT_EQ(moves, std::vector<int>{1});
}

// A change of value in place: the symbol swaps with the replace effect and
// the number rolls (the slider's counts up); the first value just appears.
TEST(ContentTransitions, SymbolSwapAndNumericRoll) {
  NumericRoll roll;
  roll.set(QStringLiteral("20%"), 0);
  EXPECT_FALSE(roll.isAnimating(0));
  // The times are passed in by hand. Going from 20 to 15 rolls down; the later step to 9 also
  // falls, but its third argument makes it roll up.
  roll.set(QStringLiteral("15%"), 1);
  EXPECT_TRUE(roll.isAnimating(1.1));
  EXPECT_FALSE(roll.rollsUp());
  roll.set(QStringLiteral("9%"), 2, true);
  EXPECT_TRUE(roll.rollsUp());
  EXPECT_FALSE(roll.isAnimating(2.01 + NumericRoll::duration));

  ManualClock clock;
  SliderHUDView v(clock);
  v.setPresentation(OverlayPresentation(OverlayEvent::Brightness{0.4}), 32, HUDLabel::icon, Qt::white);
  EXPECT_FALSE(v.iconSwap().isAnimating(clock.uptime()));
  EXPECT_FALSE(v.numberRoll().isAnimating(clock.uptime()));
  v.setPresentation(OverlayPresentation(OverlayEvent::Brightness{0.6}), 32, HUDLabel::icon, Qt::white);
  EXPECT_TRUE(v.iconSwap().isAnimating(clock.uptime()));  // the low sun becomes the high one
  EXPECT_EQ(v.iconSwap().current(), QStringLiteral("sun.max.fill"));
  EXPECT_TRUE(v.numberRoll().isAnimating(clock.uptime()));
  EXPECT_EQ(v.numberRoll().current(), QStringLiteral("60"));
  // The level falls from 0.6 to 0.55, yet the roll goes up, as the slider asks for that direction
  // whatever the change.
  v.setPresentation(OverlayPresentation(OverlayEvent::Brightness{0.55}), 32, HUDLabel::icon, Qt::white);
  EXPECT_TRUE(v.numberRoll().rollsUp()) << "the slider's number counts up";
  QImage img(360, 80, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  v.paintContent(p, QRectF(0, 0, 360, 80));  // mid-transition frames paint
  clock.advance(1);
  EXPECT_FALSE(v.numberRoll().isAnimating(clock.uptime()));
}

// A new page fades in over the old one, which fades out and then goes.
TEST(ExpandedNotchView, OldHostFadesOutThenGoes) {
  ManualClock clock;
  NotchPageFactory pages;
  pages.weather = [](QWidget* parent) { return new QWidget(parent); };
  ExpandedNotchView v(pages, NotchActions{}, clock);
  v.resize(348, 154);
  // isVisible is true for a child only when its parents are shown too, so the check on the old
  // page needs this.
  v.show();
  NotchViewState s;
  s.availablePages = {ExpandedPage::player, ExpandedPage::weather};
  v.setState(s, QSizeF(200, 32));
  // A QPointer turns null when its widget is deleted, which lets the test see the old page go
  // without touching freed memory.
  QPointer<QWidget> player = v.hostedView();
  ASSERT_TRUE(player);
  s.page = ExpandedPage::weather;
  v.setState(s, QSizeF(200, 32));
  EXPECT_EQ(v.leavingView(), player.data());
  EXPECT_TRUE(player->isVisible());
  // Carries the fade past its end; the removal and the deletion are then waited for, as they need
  // not happen inside this call.
  clock.advance(1);
  EXPECT_TRUE(test::waitUntil([&] { return !v.leavingView(); }));
  EXPECT_TRUE(test::waitUntil([&] { return player.isNull(); }));
}
