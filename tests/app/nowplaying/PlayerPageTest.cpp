/*
 * Checks the player page from its pure arithmetic up to a shown widget: progress maths, the
 * drag-to-seek gesture, the choice of control buttons, the page itself and its backdrop. The page
 * tests put a reading into the view model, call refresh() and then read the widgets back. Clicks
 * and drags come out the other end as commands, which the fixture's handler collects in a vector.
 * Progress is computed from a stored position plus the time since it was observed, so readings
 * carry a timestamp from a fixed date or a manual clock.
 */
#include "Zazur/nowplaying/PlayerPageModel.h"
#include "Zazur/nowplaying/PlayerPageView.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace zazur;
using Kind = PlayerCommand::Kind;

namespace {

// Builds a sample as a player would report it: the position held at observedAt. Fields not set
// here, such as isFavorite, keep their defaults, and tests that need them set them afterwards.
NowPlaying reading(PlaybackState state, double position, double duration, const QDateTime& observedAt) {
  NowPlaying np;
  np.track = {QStringLiteral("Faixa"), QStringLiteral("Artista"), QString(), duration};
  np.state = state;
  np.position = position;
  np.observedAt = observedAt;
  return np;
}

// Delivers the event synchronously, so expectations can follow at once. Only x varies, in the
// widget's own coordinates. Pass Qt::NoButton as buttons for a release, since Qt's held-button
// state no longer includes the button that went up.
void mouse(QWidget* w, QEvent::Type type, double x, Qt::MouseButtons buttons = Qt::LeftButton) {
  const QPointF local(x, 7);
  // In Qt a move is caused by no button; the held one shows up only in buttons.
  QMouseEvent e(type, local, w->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(PlayerProgress, ElapsedFractionAndTimes) {
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  const auto playing = reading(PlaybackState::playing, 100, 200, t0);
  // 100 s stored plus 30 s since the observation.
  EXPECT_DOUBLE_EQ(PlayerProgress::elapsed(playing, t0.addSecs(30)), 130);
  EXPECT_DOUBLE_EQ(PlayerProgress::elapsed(playing, t0.addSecs(-30)), 100) << "never backwards";
  // 100 + 500 would be 600, past the 200 s track.
  EXPECT_DOUBLE_EQ(PlayerProgress::elapsed(playing, t0.addSecs(500)), 200) << "capped at the duration";
  const auto paused = reading(PlaybackState::paused, 250, 200, t0);
  // Neither the clock nor the cap applies when paused: 250 stays although the track is 200 long.
  EXPECT_DOUBLE_EQ(PlayerProgress::elapsed(paused, t0.addSecs(30)), 250) << "paused shows the stored position";

  EXPECT_DOUBLE_EQ(PlayerProgress::fraction(50, 200, std::nullopt), 0.25);
  EXPECT_DOUBLE_EQ(PlayerProgress::fraction(250, 200, std::nullopt), 1);
  // A drag fraction takes precedence over the played position, which alone would give 0.25.
  EXPECT_DOUBLE_EQ(PlayerProgress::fraction(50, 200, 0.75), 0.75);
  // While dragging, the left time previews the target: 0.75 of 200 is 150.
  EXPECT_DOUBLE_EQ(PlayerProgress::leftTime(50, 200, 0.75), 150);
  EXPECT_DOUBLE_EQ(PlayerProgress::leftTime(50, 200, std::nullopt), 50);
}

TEST(PlayerProgress, TrackWithoutLength) {
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  const auto live = reading(PlaybackState::playing, 0, 0, t0);
  EXPECT_DOUBLE_EQ(PlayerProgress::elapsed(live, t0.addSecs(95)), 95) << "not capped";
  // With duration 0 the results match a divisor of 1: 0.5 stays 0.5, and 95 is clamped to 1.
  EXPECT_DOUBLE_EQ(PlayerProgress::fraction(0.5, 0, std::nullopt), 0.5);
  EXPECT_DOUBLE_EQ(PlayerProgress::fraction(95, 0, std::nullopt), 1) << "a full bar from the first second on";
  EXPECT_FALSE(PlayerProgress::isScrubbable(0));
  // The bar is 6 high when the first flag is set, or when the second and third are both set;
  // otherwise it is 4.
  EXPECT_DOUBLE_EQ(PlayerProgress::barHeight(false, true, false), 4);
  EXPECT_DOUBLE_EQ(PlayerProgress::barHeight(false, true, true), 6);
  EXPECT_DOUBLE_EQ(PlayerProgress::barHeight(false, false, true), 4);
  EXPECT_DOUBLE_EQ(PlayerProgress::barHeight(true, false, true), 6);

  ScrubGesture g;
  // A zero duration keeps the gesture from starting, so the end of it has nothing to report.
  g.changed(10, 100, 0);
  EXPECT_FALSE(g.isDragging());
  EXPECT_FALSE(g.ended(10, 100, 0)) << "no seek without a duration";
}

TEST(ScrubGesture, OneSeekAtTheEndClampedToTheBar) {
  ScrubGesture g;
  // 50 of 200 wide is 0.25. Positions outside the bar clamp: -40 gives 0, and 500 gives 1.
  g.changed(50, 200, 300);
  EXPECT_EQ(g.dragFraction(), 0.25);
  g.changed(-40, 200, 300);
  EXPECT_EQ(g.dragFraction(), 0);
  // Only ended() yields a command, with the fraction turned into seconds of the 300 s track. It
  // also clears the drag, so the same object can start another.
  EXPECT_EQ(g.ended(-40, 200, 300), PlayerCommand::seek(0));
  EXPECT_FALSE(g.isDragging());
  g.changed(500, 200, 300);
  EXPECT_EQ(g.ended(500, 200, 300), PlayerCommand::seek(300));
  EXPECT_DOUBLE_EQ(PlayerProgress::dragFraction(5, 0), 1) << "a bar narrower than 1 counts as 1 wide";
}

TEST(LeftControl, Variants) {
  NowPlaying np;
  np.player = MediaPlayer::spotify;
  // Captures np by reference, so each change to np below shows in the next call.
  auto left = [&](PlayerLeftButton b, std::optional<QColor> heart = std::nullopt) {
    return LeftControl::make(np, b, heart);
  };
  EXPECT_FALSE(left(PlayerLeftButton::favorite).button) << "unknown favourite: a gap";
  np.isFavorite = true;
  EXPECT_EQ(left(PlayerLeftButton::favorite).button->symbol, QStringLiteral("heart.fill"));
  EXPECT_EQ(left(PlayerLeftButton::favorite).button->label, QStringLiteral("Remover dos favoritos"));
  // Without a heart colour passed in, a favourite falls back to pink; the next line shows a given
  // colour winning.
  EXPECT_EQ(left(PlayerLeftButton::favorite).button->foreground, ControlBar::pink());
  EXPECT_EQ(left(PlayerLeftButton::favorite, QColor(Qt::cyan)).button->foreground, QColor(Qt::cyan));
  EXPECT_TRUE(left(PlayerLeftButton::favorite).bouncesOnFavoriteChange);
  np.isFavorite = false;
  EXPECT_EQ(left(PlayerLeftButton::favorite).button->label, QStringLiteral("Favoritar"));
  EXPECT_EQ(left(PlayerLeftButton::favorite).button->foreground, QColor(Qt::white));
  EXPECT_EQ(left(PlayerLeftButton::favorite).button->command, PlayerCommand(Kind::toggleFavorite));

  EXPECT_EQ(left(PlayerLeftButton::shuffle).button->symbol, QStringLiteral("shuffle"));
  EXPECT_EQ(left(PlayerLeftButton::shuffle).button->command, PlayerCommand(Kind::toggleShuffle));
  // A source name turns the shuffle button into one that opens that app.
  np.sourceName = QStringLiteral("VLC");
  EXPECT_EQ(left(PlayerLeftButton::shuffle).button->label, QStringLiteral("Abrir VLC"));
  EXPECT_EQ(left(PlayerLeftButton::shuffle).button->command, PlayerCommand(Kind::activate));
  // Without a source name the label uses the name of np.player.
  np.sourceName.reset();
  EXPECT_EQ(left(PlayerLeftButton::openApp).button->label, QStringLiteral("Abrir Spotify"));

  EXPECT_EQ(ControlBar::playPause(PlaybackState::playing).symbol, QStringLiteral("pause.fill"));
  EXPECT_EQ(ControlBar::playPause(PlaybackState::stopped).label, QStringLiteral("Tocar"));
  EXPECT_EQ(ControlBar::playPause(PlaybackState::paused).size, 18);

  const auto frames = ControlBar::buttonFrames(316);
  // Five frames span the width with a 6 margin at each end: 316 - 6 = 310.
  EXPECT_EQ(frames[0].left(), 6);
  EXPECT_EQ(frames[4].right(), 310);
  EXPECT_NEAR(frames[2].center().x(), 158, 1e-9) << "play/pause in the middle";
}

// Declaration order matters: settings is built from defaults, and vm comes last so that it is
// destroyed before the vector its handler writes to.
class PlayerPageViewTest : public ::testing::Test {
 protected:
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  std::vector<PlayerCommand> sent;
  std::unique_ptr<NotchViewModel> vm;

  void SetUp() override {
    vm = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
        .settings = settings, .clock = clock, .commandHandler = [this](const PlayerCommand& c) { sent.push_back(c); }});
  }
};

TEST_F(PlayerPageViewTest, EmptyStateAndControls) {
  PlayerPageView page(*vm);
  page.resize(316, 98);
  page.show();
  EXPECT_TRUE(page.showsEmptyState());

  auto np = reading(PlaybackState::playing, 10, 200, clock.now());
  np.isFavorite = false;
  vm->nowPlaying = np;
  page.refresh();
  EXPECT_FALSE(page.showsEmptyState());
  EXPECT_EQ(page.header()->title(), QStringLiteral("Faixa"));
  EXPECT_EQ(page.header()->subtitle(), QStringLiteral("Artista"));
  EXPECT_EQ(page.controls()->playPauseButton()->config().label, QStringLiteral("Pausar"));
  page.controls()->playPauseButton()->click();
  page.controls()->leftButton()->click();
  page.controls()->nextButton()->click();
  // The left button sends toggleFavorite because isFavorite is false, which is a known value;
  // unset, there is no button at all, as checked next.
  EXPECT_EQ(sent, (std::vector<PlayerCommand>{Kind::togglePlayPause, Kind::toggleFavorite, Kind::next}));

  np.isFavorite.reset();
  vm->nowPlaying = np;
  page.refresh();
  EXPECT_EQ(page.controls()->leftButton(), nullptr);
  // The inner width 304 less 160 and 64 leaves 80, or 20 for each of four gaps, so x is 6 + 32 + 8
  // + 8 + 20 = 74. Were the empty slot dropped, this button would move.
  EXPECT_EQ(page.controls()->previousButton()->x(), 6 + 32 + 8 + 8 + int((316 - 12 - 160 - 64) / 4)) << "the gap stays";

  settings.tintControls = true;
  settings.heartMatchesSongColor = true;
  page.refresh();
  EXPECT_EQ(page.controls()->nextButton()->foreground(), QColor(Qt::white)) << "no artwork: white";
}

TEST_F(PlayerPageViewTest, OneSeekPerDrag) {
  PlayerPageView page(*vm);
  page.resize(316, 98);
  page.show();
  vm->nowPlaying = reading(PlaybackState::paused, 30, 200, clock.now());
  page.refresh();
  ProgressRow* row = page.progress();
  EXPECT_EQ(row->leftText(), QStringLiteral("0:30"));
  EXPECT_EQ(row->rightText(), QStringLiteral("3:20"));
  // 30 of 200 seconds.
  EXPECT_DOUBLE_EQ(row->shownFraction(), 0.15);
  const QRectF bar = row->barRect();
  // The press alone starts the drag, before any move, and thickens the bar.
  mouse(row, QEvent::MouseButtonPress, bar.left() + bar.width() / 2);
  EXPECT_EQ(row->dragFraction(), 0.5);
  EXPECT_DOUBLE_EQ(row->targetBarHeight(), 6);
  for (double x : {0.6, 0.8, 0.9}) mouse(row, QEvent::MouseMove, bar.left() + bar.width() * x, Qt::LeftButton);
  EXPECT_TRUE(sent.empty()) << "no seek while dragging";
  // The text follows the last move: 0.9 of 200 is 180 s.
  EXPECT_EQ(row->leftText(), QStringLiteral("3:00"));
  // Released 40 past the right edge, so the fraction clamps to 1 and the seek goes to 200.
  mouse(row, QEvent::MouseButtonRelease, bar.right() + 40, Qt::NoButton);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], PlayerCommand::seek(200));
  EXPECT_FALSE(row->dragFraction());

  // Without a length the bar does not scrub.
  vm->nowPlaying = reading(PlaybackState::playing, 0, 0, clock.now());
  page.refresh();
  mouse(row, QEvent::MouseButtonPress, row->barRect().center().x());
  mouse(row, QEvent::MouseButtonRelease, row->barRect().center().x(), Qt::NoButton);
  // Still the one seek from the drag above.
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(row->rightText(), QStringLiteral("0:00"));
  EXPECT_DOUBLE_EQ(row->targetBarHeight(), 4);
}

// The time texts have monospaced digits: as the time ticks, the bar's edges
// stay where they are.
TEST_F(PlayerPageViewTest, BarEdgesStayAsTheTimeTicks) {
  PlayerPageView page(*vm);
  page.resize(316, 98);
  page.show();
  std::optional<QRectF> first;
  // The readings mix digits that differ in width in many proportional fonts, such as 0:11 and
  // 0:40. The duration is constant, so only the left text changes.
  for (double elapsed : {11.0, 8.0, 40.0, 51.0}) {
    vm->nowPlaying = reading(PlaybackState::paused, elapsed, 111, clock.now());
    page.refresh();
    const QRectF bar = page.progress()->barRect();
    // The first reading sets the edges that the later ones must match.
    if (!first) first = bar;
    EXPECT_DOUBLE_EQ(bar.left(), first->left()) << page.progress()->leftText().toStdString();
    EXPECT_DOUBLE_EQ(bar.right(), first->right());
  }
}

TEST(PlayerBackdrop, OnlyFullArtWithDecodableArtwork) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  {
    // The inner scope ends the buffer before png is read. Encoding a real image gives bytes that
    // decode, unlike "xx" below.
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
  }
  EXPECT_TRUE(PlayerBackdrop::draws(PlayerStyle::fullArt, ArtworkImage(png)));
  EXPECT_FALSE(PlayerBackdrop::draws(PlayerStyle::classic, ArtworkImage(png)));
  EXPECT_FALSE(PlayerBackdrop::draws(PlayerStyle::glass, ArtworkImage(png)));
  EXPECT_FALSE(PlayerBackdrop::draws(PlayerStyle::fullArt, ArtworkImage(QByteArrayLiteral("xx"))));
  EXPECT_FALSE(PlayerBackdrop::draws(PlayerStyle::fullArt, ArtworkImage(std::nullopt)));
  // The result takes the requested size, not the square shape of the 8 by 8 source.
  EXPECT_EQ(PlayerBackdrop::blurredArtwork(image, QSize(100, 40)).size(), QSize(100, 40));
}
