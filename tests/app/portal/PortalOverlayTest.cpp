// The overlay controller on a manual clock: the style really shown, the
// dates it writes, its hiding, announcements and the watchdog; the model's
// reset and the failure note.
#include "Zazur/portal/PortalOverlayController.h"
#include "Zazur/portal/PortalOverlayView.h"
#include "Zazur/portal/PortalPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QTest>

#include <set>

namespace zazur {
namespace {

// The thumbnail is left out by default, so most tests run without picture decoding. The device
// name given here is the one the announcement texts below must contain.
CatchPortalEvent begin(qint64 count = 1, std::optional<QByteArray> thumb = std::nullopt) {
  return CatchPortalEvent::Begin{CatchPortalCard{std::move(thumb), 0.75, count}, QStringLiteral("iPhone da Ana")};
}

// The overlay is declared last because its initializer uses the clock, the screens, the windowing
// and the announcement list, and members are built in declaration order. The announcement callback
// captures this, so a Fixture must stay where it was built: a copy's overlay would still write
// into the first one's list.
struct Fixture {
  ManualClock clock;
  std::shared_ptr<platform::SimulatedScreens> screens = std::make_shared<platform::SimulatedScreens>();
  std::shared_ptr<platform::SimulatedNotchWindowing> windowing = std::make_shared<platform::SimulatedNotchWindowing>();
  std::vector<QString> announced;
  PortalOverlayController overlay{PortalOverlayController::Environment{
      clock, screens, windowing, [this](const QString& text) { announced.push_back(text); }, false}};

  // Needs a begin before it. The two delays add up: with the defaults the release comes 0.5 s
  // after the move and the end 1.5 s after it, so endAfter counts from the release.
  void deliver(double releaseAfter = 0.5, double endAfter = 1.0) {
    overlay.handle(CatchPortalEvent::Move{0.3, 0.9});
    clock.advance(releaseAfter);
    overlay.handle(CatchPortalEvent::Release{});
    clock.advance(endAfter);
    overlay.handle(CatchPortalEvent::Ended{});
  }
  // Reads releasedAt without a check, so a Release must have been handled first. The difference is
  // taken in whole milliseconds: 3200 ms gives exactly 3200 / 1000 = 3.2.
  double secondsSinceRelease(const QDateTime& d) const {
    return double(overlay.model().releasedAt->msecsTo(d)) / 1000.0;
  }
};

TEST(PortalOverlayController, BusyAndRepeatRulesPickTheShownStyle) {
  Fixture f;
  f.overlay.style = PortalStyle::goal;
  f.overlay.handle(begin());
  EXPECT_EQ(f.overlay.model().style, PortalStyle::goal);
  EXPECT_FALSE(f.overlay.model().brief);
  f.overlay.handle(begin());  // the previous card is still shown
  EXPECT_EQ(f.overlay.model().style, PortalStyle::portal);
  EXPECT_TRUE(f.overlay.model().brief);
  // The card of the second begin is still up, yet the rainbow is kept and is not brief: being busy
  // replaces the goal scene but not this style.
  f.overlay.style = PortalStyle::rainbow;
  f.overlay.handle(begin());
  EXPECT_EQ(f.overlay.model().style, PortalStyle::rainbow);
  EXPECT_FALSE(f.overlay.model().brief);
}

TEST(PortalOverlayController, FullSceneLandsAfterTheSceneAndShortensTheNextOne) {
  Fixture f;
  f.overlay.style = PortalStyle::meteor;
  f.overlay.handle(begin());
  f.deliver(0.5, 1.0);  // ended 1 s after the release
  const auto& m = f.overlay.model();
  ASSERT_TRUE(m.landedAt);
  // The end came 1 s after the release, but the landing waits for the scene and is dated 3.2 s
  // after it, which is 2.2 s ahead of the clock at this point.
  EXPECT_DOUBLE_EQ(f.secondsSinceRelease(*m.landedAt), 3.2);
  EXPECT_EQ(f.overlay.lastFullScene(), m.landedAt);
  // What is left until the landing, 3.2 - 1.0 = 2.2 s, plus 0.9 s of rest after it. The 3.2 s
  // advance below goes just past these 3.1 s.
  EXPECT_NEAR(*f.overlay.pendingHideDelay(), 2.2 + 0.9, 1e-9);
  ASSERT_EQ(f.announced.size(), 1u);
  EXPECT_EQ(f.announced[0], QStringLiteral("Recebido do iPhone da Ana"));
  f.clock.advance(3.2);
  EXPECT_FALSE(f.overlay.model().card);  // the hiding cleared the card

  // 30 s after that landing: the short portal show; after 61 s the full one.
  f.clock.advance(30 - 3.2 + 2.2);
  // The clock stood 4.2 s after the release, 1 s past the landing; the 29 s just added make it 30
  // s. The card was already cleared, so only the recent full scene can shorten this show.
  f.overlay.handle(begin());
  EXPECT_EQ(f.overlay.model().style, PortalStyle::portal);
  EXPECT_TRUE(f.overlay.model().brief);
  f.overlay.handle(CatchPortalEvent::Cancel{});
  // Brings the time since the landing to 61 s. It also lets the cancelled show finish hiding, so
  // the next begin does not meet a card still on screen.
  f.clock.advance(31);
  f.overlay.handle(begin());
  EXPECT_EQ(f.overlay.model().style, PortalStyle::meteor);
}

TEST(PortalOverlayController, FullScreenApplicationShortensOnlyWhenRepeatsAreShortened) {
  Fixture f;
  f.windowing->setFullScreenAppInFront(1, true);
  f.overlay.style = PortalStyle::volcano;
  f.overlay.handle(begin());
  EXPECT_EQ(f.overlay.model().style, PortalStyle::portal);
  f.overlay.handle(CatchPortalEvent::Cancel{});
  // Longer than the 0.45 s a cancelled card takes to hide, so the second begin differs from the
  // first only by the switch.
  f.clock.advance(1);
  f.overlay.shortensRepeats = false;
  f.overlay.handle(begin());
  EXPECT_EQ(f.overlay.model().style, PortalStyle::volcano);
}

TEST(PortalOverlayController, ReducedMotionRestsBeforeLanding) {
  Fixture f;
  f.windowing->setReduceMotion(true);
  f.overlay.style = PortalStyle::rocket;
  f.overlay.handle(begin(3));
  f.deliver(0.5, 0.2);
  // With reduced motion the landing is dated 1.6 s after the release instead of the meteor scene's
  // 3.2 s. The end came at 0.2 s, which leaves 1.4 s, and the rest after landing is 0.7 s.
  EXPECT_DOUBLE_EQ(f.secondsSinceRelease(*f.overlay.model().landedAt), 1.6);
  EXPECT_NEAR(*f.overlay.pendingHideDelay(), 1.4 + 0.7, 1e-9);
  // A landing with reduced motion does not count as a full scene, so it leaves no date that could
  // shorten the next show.
  EXPECT_FALSE(f.overlay.lastFullScene());
  EXPECT_EQ(f.announced.back(), QStringLiteral("3 itens recebidos do iPhone da Ana"));
}

TEST(PortalOverlayController, FailuresCancellationsAndTheWatchdog) {
  {
    Fixture f;
    f.overlay.handle(begin());
    f.overlay.handle(CatchPortalEvent::Release{});
    f.clock.advance(0.3);
    f.overlay.handle(CatchPortalEvent::Failed{});
    const auto& m = f.overlay.model();
    ASSERT_TRUE(m.failedAt && m.leftAt);
    EXPECT_EQ(*m.failedAt, *m.leftAt);
    // Slightly longer than the failure note needs: its opacity is back to zero after 1.8 s, as the
    // table further down shows.
    EXPECT_EQ(*f.overlay.pendingHideDelay(), 1.9);
    EXPECT_EQ(f.announced, (std::vector<QString>{QStringLiteral("Não foi possível receber do iPhone da Ana")}));
    f.overlay.handle(CatchPortalEvent::Failed{});  // no second announcement
    EXPECT_EQ(f.announced.size(), 1u);
  }
  {
    Fixture f;
    f.overlay.handle(begin());
    f.overlay.handle(CatchPortalEvent::Cancel{});
    EXPECT_TRUE(f.overlay.model().leftAt);
    EXPECT_FALSE(f.overlay.model().failedAt);
    EXPECT_EQ(*f.overlay.pendingHideDelay(), 0.45);
    EXPECT_TRUE(f.announced.empty());
  }
  {
    Fixture f;  // cancel after landed replaces the landing's hiding
    f.overlay.handle(begin());
    f.deliver();
    // Makes sure the landing's delay differs from the cancel's, so that the 0.45 s read below can
    // only come from a replaced hiding.
    EXPECT_GT(*f.overlay.pendingHideDelay(), 0.45);
    f.overlay.handle(CatchPortalEvent::Cancel{});
    EXPECT_EQ(*f.overlay.pendingHideDelay(), 0.45);
    EXPECT_EQ(f.announced.size(), 1u);
  }
  {
    Fixture f;  // a begin cancels the pending hiding
    f.overlay.handle(begin());
    f.overlay.handle(CatchPortalEvent::Cancel{});
    f.overlay.handle(begin());
    // Well past the 0.45 s hiding that the second begin must have cancelled, but short of the 16 s
    // after which the watchdog ends a drag.
    f.clock.advance(5);
    EXPECT_TRUE(f.overlay.model().card);
    EXPECT_TRUE(f.overlay.isShown());
  }
  {
    Fixture f;  // an abandoned drag leaves quietly
    f.overlay.handle(begin());
    // No event follows the begin. The watchdog has not acted at 15.5 s and has by 16 s; then the
    // usual 0.45 s of leaving runs, with no announcement.
    f.clock.advance(15.5);
    EXPECT_TRUE(f.overlay.isShown());
    f.clock.advance(0.5);
    EXPECT_TRUE(isPhase<PortalOverlayState::Gone>(f.overlay.state.phase()));
    f.clock.advance(0.45);
    EXPECT_FALSE(f.overlay.isShown());
    EXPECT_TRUE(f.announced.empty());
  }
}

TEST(PortalOverlayController, MomentFollowsTheModelsDates) {
  // A fixed start date and explicit times keep this test off any clock: the moment is worked out
  // from the model and the date passed in.
  PortalOverlayModel m(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
  const QDateTime t0 = m.startedAt;
  m.cross = 0.4;
  m.releasedAt = t0.addMSecs(1000);
  m.landedAt = t0.addMSecs(3000);  // may lie in the future
  // This is 225 ms after the release, where the arrival is half done, while the landing date is
  // still 1775 ms ahead and so land must stay at zero.
  auto moment = PortalOverlayController::moment(m, t0.addMSecs(1225));
  EXPECT_DOUBLE_EQ(moment.cross, 0.4);
  EXPECT_NEAR(moment.arrive, 0.5, 1e-9);
  EXPECT_EQ(moment.land, 0);
  EXPECT_NEAR(moment.time, 1.225, 1e-9);
  EXPECT_NEAR(*moment.sinceRelease, 0.225, 1e-9);
  // Halfway through the landing 400 ms after its date; with reduced motion the halfway point is
  // already reached after 300 ms.
  EXPECT_NEAR(PortalOverlayController::moment(m, t0.addMSecs(3400)).land, 0.5, 1e-9);
  m.reduceMotion = true;
  EXPECT_NEAR(PortalOverlayController::moment(m, t0.addMSecs(3300)).land, 0.5, 1e-9);
}

// Real encoded bytes let a test get past the format check, so that a refusal comes from the
// picture's size and not from unreadable data.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(image);
  return data;
}

TEST(PortalOverlayModel, ResetDecodesOnlyWhatIsSafeAndDrawsAFreshSeed) {
  PortalOverlayModel m;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  m.reset(CatchPortalCard{std::nullopt, 1, 1}, now);
  EXPECT_TRUE(m.card);
  EXPECT_FALSE(m.image || m.cardImage);
  // Unreadable bytes cost only the picture: the card itself is still set, so the delivery can be
  // shown.
  m.reset(CatchPortalCard{QByteArray("not a picture"), 1, 1}, now);
  EXPECT_TRUE(m.card);
  EXPECT_FALSE(m.image || m.cardImage);
  m.reset(CatchPortalCard{PortalSamplePhoto::jpeg(), 0.75, 1}, now);
  ASSERT_TRUE(m.image && m.cardImage);
  EXPECT_EQ(m.cardImage->size(), QSize(270, 360));  // the thumbnail of the 600 × 800 sample
  // A picture whose header claims a huge size is refused before decoding.
  QImage wide(5000, 2, QImage::Format_RGB32);
  wide.fill(Qt::red);
  m.reset(CatchPortalCard{encoded(wide, "png"), 1, 1}, now);
  EXPECT_TRUE(m.card);
  EXPECT_FALSE(m.image);
  m.reset(CatchPortalCard{QByteArray(PortalThumbnail::maximumIncomingBytes + 1, 'x'), 1, 1}, now);
  EXPECT_FALSE(m.image);
  // Zero is not allowed as a seed. Twenty resets must give at least 19 different values, which
  // tolerates a single repeat.
  std::set<quint64> seeds;
  for (int i = 0; i < 20; ++i) {
    m.reset(CatchPortalCard{}, now);
    EXPECT_NE(m.seed, 0u);
    seeds.insert(m.seed);
  }
  EXPECT_GT(seeds.size(), 18u);
}

TEST(PortalFailureNote, FadesInHoldsAndFadesOut) {
  // Rises evenly over 0.2 s, holds until 1.45 s, then falls over 0.35 s: the midpoint 1.45 + 0.175
  // = 1.625 gives 0.5. Later times stay at zero.
  const std::vector<std::pair<double, double>> table = {{0, 0},     {0.1, 0.5},   {0.2, 1}, {1.45, 1},
                                                        {1.625, 0.5}, {1.8, 0},   {3, 0}};
  for (const auto& [since, opacity] : table)
    EXPECT_NEAR((PortalFailureNote{since, QSizeF(1440, 900)}.opacity()), opacity, 1e-9) << since;
}

TEST(PortalFailureNote, TheHaloFadesWithoutBands) {
  QImage image(800, 500, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixels are read. One second lies in the note's
    // hold, so it is painted at full opacity.
    QPainter p(&image);
    PortalFailureNote{1, QSizeF(800, 500)}.paint(p);
  }
  // Down the middle of the capsule: past its face, the shadow thins to nothing.
  const int x = int(0.72 * 800);
  int y = int(0.47 * 500);
  while (y < 499 && qAlpha(image.pixel(x, y)) >= 200) ++y;
  // Besides finding the lower edge, this keeps the reads below, down to y + 30, inside the 500
  // rows.
  ASSERT_LT(y, 300);
  int largest = 0;
  // Starts one row past the edge, so the sharp drop from the face into the shadow is not counted,
  // only the 19 steps between neighbouring rows after it.
  for (int i = y + 1; i < y + 20; ++i) largest = std::max(largest, std::abs(qAlpha(image.pixel(x, i + 1)) - qAlpha(image.pixel(x, i))));
  EXPECT_LE(largest, 10);
  EXPECT_EQ(qAlpha(image.pixel(x, y + 30)), 0);
}

TEST(PortalOverlayView, PanelIsClickThroughAtTheStatusLevelAndClosesItself) {
  ManualClock clock;
  auto screens = std::make_shared<platform::SimulatedScreens>();
  auto windowing = std::make_shared<platform::SimulatedNotchWindowing>();
  PortalOverlayController overlay{PortalOverlayController::Environment{clock, screens, windowing, {}, true}};
  overlay.handle(begin());
  PortalOverlayView* view = overlay.view();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->isVisible());
  // The panel covers the whole screen, so both settings matter: the attribute stops mouse delivery
  // inside Qt, the window flag makes the window itself let input through.
  EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(view->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_EQ(windowing->level(view), 25);
  EXPECT_EQ(windowing->collectionBehavior(view), 0x151u);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 1512, 982));
  EXPECT_TRUE(view->mask().isEmpty());  // never cut to a shape
  overlay.handle(CatchPortalEvent::Cancel{});
  clock.advance(0.45);
  // The view is still read after the hiding, so closing must hide the panel without destroying it.
  EXPECT_FALSE(view->isVisible());
}

// Over a compositor the frame is clear where nothing is drawn; without one
// every pixel is opaque, the screen from before lying under the effect.
TEST(PortalOverlayView, TranslucentOverACompositorOpaqueOverTheScreenWithout) {
  for (bool composites : {true, false}) {
    ManualClock clock;
    auto screens = std::make_shared<platform::SimulatedScreens>();
    auto windowing = std::make_shared<platform::SimulatedNotchWindowing>();
    // Set before the begin, because the panel decides when it is shown whether it needs the
    // screen's picture under it.
    windowing->setComposites(composites);
    PortalOverlayController overlay{PortalOverlayController::Environment{clock, screens, windowing, {}, true}};
    overlay.style = PortalStyle::goal;
    overlay.handle(begin());
    // The wait below runs in real time while the manual clock stands still, so neither the
    // watchdog nor a hiding can take the panel away before a frame arrives.
    PortalOverlayView* view = overlay.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->composited(), composites);
    EXPECT_EQ(view->under().isNull(), composites);
    // Frames are drawn on their own thread: wait for one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesShown() > 0; }, 20'000));
    const QImage frame = view->lastFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), (QSizeF(1512, 982) * view->devicePixelRatioF()).toSize());
    // Samples every seventh pixel both ways and counts those not fully opaque. At a pixel ratio of
    // 1 that is 216 × 141 = 30456 samples, so 1000 is a little over 3 percent of the frame.
    int clear = 0;
    for (int y = 0; y < frame.height(); y += 7)
      for (int x = 0; x < frame.width(); x += 7) clear += qAlpha(frame.pixel(x, y)) < 255;
    if (composites)
      EXPECT_GT(clear, 1000);
    else
      EXPECT_EQ(clear, 0);
    EXPECT_TRUE(view->mask().isEmpty());
    overlay.handle(CatchPortalEvent::Cancel{});
    clock.advance(0.45);
    EXPECT_FALSE(view->isVisible());
  }
}

}  // namespace
}  // namespace zazur
