/*
 * Draws the lock screen's music pill and the panel that opens under it, and turns clicks on them
 * into model changes. A change of track, panel state or lyrics choice ends in refresh(), which
 * copies the current track, retargets the two springs and creates, updates or deletes the child
 * widgets. While a spring runs, the motion ticker only repositions and repaints; one last
 * refresh() then drops what a closed panel no longer needs. The pill and panel rectangles are
 * computed afresh from the widget's size and the springs' present values, so painting, layout and
 * hit testing agree.
 */
#include "Zazur/lockscreen/LockIslandView.h"

#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/lyrics/LockLyricsView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/notch/design/WidgetOpacity.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/lyrics/LyricsTimeline.h"

#include "core/shell/MainThread.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace L = LockScreenLayouts;

LockIslandView::LockIslandView(NotchViewModel& viewModel, LockIslandModel& model, Clock& clock, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), model_(model), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  waveTicker_.setInterval(120);
  // Only the pill repaints on a wave tick; toAlignedRect() rounds outwards, so fractional edges
  // are covered too.
  connect(&waveTicker_, &QTimer::timeout, this, [this] { update(pillRect().toAlignedRect()); });
  // Frames only while the panel opens or closes.
  motionTicker_.setInterval(16);
  connect(&motionTicker_, &QTimer::timeout, this, [this] {
    // Both springs are asked because toggling the lyrics in an open panel moves lyricsShown_
    // alone.
    if (openness_.isAnimating(clock_.uptime()) || lyricsShown_.isAnimating(clock_.uptime())) {
      relayout();
      update();
    } else {
      // Stopped before refresh(), which may start the ticker again for a new motion; the other way
      // round that motion would get no frames.
      motionTicker_.stop();
      refresh();  // a closed panel's controls go
    }
  });
  // refresh() can delete controls_, whose own callbacks change the model, so it has to run after
  // such a callback has returned and not inside it.
  viewModel_.nowPlaying.subscribe(this, [this](const auto&) { postToMain(this, [this] { refresh(); }); });
  model_.isPanelOpen.subscribe(this, [this](const auto&) { postToMain(this, [this] { refresh(); }); });
  model_.showsLyrics.subscribe(this, [this](const auto&) { postToMain(this, [this] { refresh(); }); });
  // The widget is not visible yet, so this first pass jumps the springs to the model's state
  // instead of animating.
  refresh();
}

double LockIslandView::lyricsRoom() const { return L::islandLyricsRoom(height()); }

const Motion& LockIslandView::spring() {
  static const Motion m = Motion::spring(0.38, 0.82);
  return m;
}

double LockIslandView::openness() const { return openness_.value(clock_.uptime()); }

double LockIslandView::panelOpacity() const { return std::clamp(openness(), 0.0, 1.0); }

// Stays true while the opening value still moves, so a closing panel remains until its spring
// settles. Losing the track makes it false at once, with no closing motion.
bool LockIslandView::showsPanel() const {
  return nowPlaying_ && (model_.isPanelOpen() || openness_.isAnimating(clock_.uptime()));
}

// Closed and open the band scales the stack differently; between the two
// it goes with the panel's opening.
double LockIslandView::contentScale() const {
  const double closed = L::islandScale(height(), false), open = L::islandScale(height(), true);
  // Clamped so the spring's overshoot does not push the scale past that of the open layout.
  return closed + (open - closed) * std::clamp(openness(), 0.0, 1.0);
}

bool LockIslandView::showsLyricsArea() const {
  return nowPlaying_ && LyricsTimeline::from(*nowPlaying_) && model_.showsLyrics() &&
         L::islandShowsLyricsArea(lyricsRoom());
}

double LockIslandView::panelHeight() const {
  // Artwork row, scrubber and buttons with their gaps: 152 in all. relayout() repeats this sum and
  // LockCompactControls::relayout() stacks the same rows, so the three change together.
  const double controls = 56 + 12 + 36 + 12 + 36;
  // Unscaled points. Without lyrics this gives 16 + 152 + 16 = 184; with a lyrics room of 200
  // fully shown it gives 396. Overshoot may stretch the panel, but a value below 0 counts as 0.
  return 16 + controls + std::max(0.0, lyricsShown()) * (12 + lyricsRoom()) + 16;
}

// The stack (pill, then the panel) centred in the band and scaled about the
// band's centre.
QRectF LockIslandView::pillRect() const {
  const double s = contentScale();
  // The stack grows with the panel's opening.
  const double stack = L::islandPillHeight + (showsPanel() ? std::max(0.0, openness()) * (10 + panelHeight()) : 0);
  const QPointF c = QRectF(rect()).center();
  // At scale 1 a closed island is 60 high and starts 30 above the centre; with a 184 panel fully
  // open the stack is 254 and the pill has moved up to 127 above it.
  const double top = c.y() - stack * s / 2;
  return {c.x() - L::islandPillWidth * s / 2, top, L::islandPillWidth * s, L::islandPillHeight * s};
}

std::optional<QRectF> LockIslandView::panelRect() const {
  if (!showsPanel()) return std::nullopt;
  const double s = contentScale();
  const QRectF pill = pillRect();
  // Entering and leaving it scales from 0.92, anchored at its top centre.
  const double k = 0.92 + 0.08 * openness();
  // k takes the unclamped openness, so an overshoot to 1.05 draws the panel at 1.004 of its size.
  // relayout() uses the same factor for the children.
  const double w = L::islandPanelWidth * s * k, h = panelHeight() * s * k;
  return QRectF(QRectF(rect()).center().x() - w / 2, pill.bottom() + 10 * s, w, h);
}

QRectF LockIslandView::pillArtworkRect() const {
  const double s = contentScale();
  const QRectF pill = pillRect();
  return {pill.x() + 8 * s, pill.center().y() - 22 * s, 44 * s, 44 * s};
}

QString LockIslandView::pillAccessibilityLabel() const {
  return nowPlaying_ ? nowPlaying_->track.title + QStringLiteral(", ") + nowPlaying_->subtitle() : QString();
}

QString LockIslandView::pillAccessibilityHint() const {
  return model_.isPanelOpen() ? QStringLiteral("Fecha o player") : QStringLiteral("Abre o player");
}

QString LockIslandView::artworkAccessibilityLabel() const {
  return nowPlaying_ ? QStringLiteral("Capa de ") + nowPlaying_->track.title : QString();
}

// Shared by the pill's artwork and the one in the compact controls. The model already says closed
// when the callback runs.
void LockIslandView::openArtwork() {
  model_.isPanelOpen = false;
  if (model_.onOpenArtwork) model_.onOpenArtwork();
}

// Wanted states are compared with stored targets, so calling this again with nothing changed
// starts no motion.
void LockIslandView::refresh() {
  nowPlaying_ = viewModel_.nowPlaying();
  artwork_.setData(nowPlaying_ ? nowPlaying_->artworkData : std::nullopt);
  waveColor_ = nowPlaying_ ? ArtworkPalette::color(nowPlaying_->artworkData) : QColor(Qt::white);
  const bool playing = nowPlaying_ && nowPlaying_->state == PlaybackState::playing;
  // The waveform moves only while the island is on screen.
  if (playing && !reduceMotion_ && isVisible()) waveTicker_.start();
  else waveTicker_.stop();
  setAccessibleName(pillAccessibilityLabel());
  setAccessibleDescription(pillAccessibilityHint());

  // Opening and closing: the spring, or the content fade with reduce motion.
  const bool wantsOpen = model_.isPanelOpen() && nowPlaying_;
  // The target is compared, not the present value: closing halfway through an opening turns the
  // spring round, while refreshes during a motion leave it alone.
  if (wantsOpen != (openness_.target() > 0.5)) {
    // Off screen there is nothing to watch: it is there at once.
    if (isVisible()) {
      openness_.animateTo(wantsOpen ? 1 : 0, reduceMotion_ ? Design::contentFade() : spring(), clock_.uptime());
      motionTicker_.start();
    } else {
      openness_.jumpTo(wantsOpen ? 1 : 0);
    }
  }
  // Read after the spring has its new target: on a visible close the motion is already running, so
  // the controls live on until it ends.
  const bool open = showsPanel();
  const auto timeline = nowPlaying_ ? LyricsTimeline::from(*nowPlaying_) : std::nullopt;
  // The lyrics area comes and goes on the same motion while the panel is
  // open (only the user's toggle animates: another track changes it at
  // once); with the panel closed it is set for the next opening.
  const bool wantsLyrics = showsLyricsArea();
  const bool toggled = model_.showsLyrics() != lastShowsLyrics_;
  // Stored on every pass, even when the area stays as it was, so a toggle made without room for
  // lyrics does not count as fresh later.
  lastShowsLyrics_ = model_.showsLyrics();
  if (wantsLyrics != lyricsTarget_) {
    lyricsTarget_ = wantsLyrics;
    if (open && toggled && isVisible()) {
      lyricsShown_.animateTo(wantsLyrics ? 1 : 0, reduceMotion_ ? Design::contentFade() : spring(), clock_.uptime());
      motionTicker_.start();
    } else {
      lyricsShown_.jumpTo(wantsLyrics ? 1 : 0);
    }
  }
  // Keeps the lyrics widget alive while it fades out of an open panel.
  const bool lyricsLeaving = !wantsLyrics && lyricsShown_.isAnimating(clock_.uptime());
  if (open) {
    std::optional<LyricsToggle> toggle;
    // Without a timeline the toggle stays empty and the controls hide their lyrics button. The
    // button shows the user's choice, even when there is no room for the area.
    if (timeline) toggle = LyricsToggle{model_.showsLyrics(), [this] { model_.showsLyrics = !model_.showsLyrics(); }};
    LockCompactControls::Inputs in{*nowPlaying_, 56, toggle,
                                   [this](const PlayerCommand& c) { viewModel_.send(c); }, 56.0,
                                   [this] { openArtwork(); }, reduceMotion_};
    if (!controls_) {
      controls_ = new LockCompactControls(std::move(in), clock_, this);
      controls_->show();
    } else {
      controls_->setInputs(std::move(in));
    }
  } else if (controls_) {
    delete controls_;
    controls_ = nullptr;
  }

  if (open && timeline && showsLyricsArea()) {
    const LyricsIdentity identity{nowPlaying_->track.title, nowPlaying_->track.artist, nowPlaying_->track.album,
                                  int(timeline->rows().size()), timeline->isTimed()};
    LockLyricsView::Options options;
    options.offset = viewModel_.settings().lyricsSyncOffset();
    options.fontSize = 17;
    options.karaoke = viewModel_.settings().syllableLyrics();
    options.reduceMotion = reduceMotion_;
    options.seek = [this](double seconds) { viewModel_.send(PlayerCommand::seek(seconds)); };
    // A new widget is built only when title, artist, album, row count or timing differs; otherwise
    // the existing one just takes the new playback state and options.
    if (!lyrics_ || lyricsIdentity_ != identity) {
      delete lyrics_.data();
      lyrics_ = new LockLyricsView(*timeline, *nowPlaying_, options, clock_, this);
      lyrics_->show();
      lyricsIdentity_ = identity;
    } else {
      lyrics_->setNowPlaying(*nowPlaying_);
      lyrics_->setOptions(options);
    }
  } else if (lyrics_ && !(open && lyricsLeaving)) {
    delete lyrics_.data();
    lyricsIdentity_.reset();
  }
  relayout();
  update();
}

// The height decides both the scale and the room for lyrics, so a new size can add or remove the
// lyrics widget.
void LockIslandView::resizeEvent(QResizeEvent*) { refresh(); }

void LockIslandView::showEvent(QShowEvent*) { refresh(); }

void LockIslandView::hideEvent(QHideEvent*) {
  waveTicker_.stop();
  motionTicker_.stop();
}

void LockIslandView::relayout() {
  const auto panel = panelRect();
  if (!panel) return;
  // Must equal the scale used in panelRect(), or the children would drift from the glass drawn
  // behind them.
  const double s = contentScale() * (0.92 + 0.08 * openness());
  const QRectF inner = panel->adjusted(16 * s, 16 * s, -16 * s, -16 * s);
  const double controlsHeight = (56 + 12 + 36 + 12 + 36) * s;
  // The panel's content fades with it; the lyrics with their own coming
  // and going too.
  setWidgetOpacity(controls_, panelOpacity() >= 0.999 ? 1 : panelOpacity());
  // The two fades multiply: a half-open panel with half-shown lyrics draws them at 0.25.
  const double lyricsOpacity = panelOpacity() * std::clamp(lyricsShown(), 0.0, 1.0);
  setWidgetOpacity(lyrics_, lyricsOpacity >= 0.999 ? 1 : lyricsOpacity);
  if (controls_) controls_->setGeometry(QRectF(inner.x(), inner.y(), inner.width(), controlsHeight).toRect());
  if (lyrics_)
    lyrics_->setGeometry(QRectF(inner.x(), inner.y() + controlsHeight + 12 * s, inner.width(), lyricsRoom() * s).toRect());
}

void LockIslandView::paintEvent(QPaintEvent*) {
  if (!nowPlaying_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = contentScale();
  const QRectF pill = pillRect();
  const auto& style = GlassStyle::lockIsland();
  paintGlassSurface(p, pill, GlassConfiguration::make(style, 30 * s, false));
  paintGlassBorder(p, pill, pill.height() / 2, Corners::all, style, 1);
  artwork_.paint(p, pillArtworkRect(), 8.8 * s);
  const double textLeft = pillArtworkRect().right() + 12 * s;
  const double waveSide = Symbols::side(15 * s);
  const QRectF wave(pill.right() - 20 * s - waveSide, pill.center().y() - waveSide / 2, waveSide, waveSide);
  paintTitleBlock(p, QRectF(textLeft, pill.y(), wave.left() - 12 * s - textLeft, pill.height()),
                  nowPlaying_->track.title, nowPlaying_->subtitle(), 14 * s, 12 * s, 1 * s, Qt::white, 0.55);
  Symbols::Style wavestyle;
  wavestyle.color = waveColor_;
  wavestyle.pointSize = 15 * s;
  if (waveTicker_.isActive()) {
    // The iterative variable-colour effect: the layers light up in turn.
    const double phase = std::fmod(clock_.uptime(), 1.2) / 1.2;
    // One cycle lasts 1.2 seconds: alpha is 0.55 at its start, 1 after 0.6 seconds and 0.55 again
    // at the end.
    wavestyle.color.setAlphaF(float(0.55 + 0.45 * std::abs(std::sin(phase * 3.14159))));
  }
  Symbols::paint(p, wave, QStringLiteral("waveform"), wavestyle);
  if (const auto panel = panelRect()) {
    // Set after the pill is drawn, so only the panel's glass fades; the child widgets carry their
    // own opacity from relayout().
    p.setOpacity(panelOpacity());
    paintGlassSurface(p, *panel, GlassConfiguration::make(style, 26 * s, false));
    paintGlassBorder(p, *panel, 26 * s, Corners::all, style, 1);
  }
}

void LockIslandView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !nowPlaying_) return;
  const QPointF at = event->position();
  // Tested first because the artwork lies inside the pill, whose own click toggles the panel.
  if (pillArtworkRect().contains(at)) {
    openArtwork();
  } else if (pillRect().contains(at)) {
    model_.isPanelOpen = !model_.isPanelOpen();
  }
}

}  // namespace zazur
