/*
 * Lays out and animates what the lock screen shows above the login interface: a status row, the
 * player with an optional glass card and lyrics column, and the enlarged artwork that covers them.
 * State and settings changes run into one queued refresh(), which decides which child widgets
 * exist, where they sit and which springs must start. While a spring moves, the ticker calls
 * frame(), which only repositions and fades through applyMotion(); once all have settled, a last
 * refresh() removes leftovers. The children paint themselves, while paintEvent() draws the card
 * and the fading picture of the previous content beneath them. Clicks never change widgets
 * directly: they set state or send a player command, and the subscriptions bring the result back.
 */
#include "Zazur/lockscreen/SystemLockScreenWidgetsView.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/LayerBlend.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/WidgetOpacity.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/lyrics/LyricsTimeline.h"

#include "core/shell/MainThread.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <algorithm>

namespace zazur {

namespace L = LockScreenLayouts;

// The row must exist before the closing refresh(), which uses it without a check; player, lyrics
// and enlarged artwork are made on demand. Every subscription takes the same handler and ignores
// the value it is given, because refresh() reads the current state afresh. A new input that
// affects the layout or the ink has to be subscribed here, or the view stays as it was until
// something else refreshes it.
SystemLockScreenWidgetsView::SystemLockScreenWidgetsView(NotchViewModel& viewModel, SystemLockScreenState& state,
                                                         Clock& clock, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      state_(state),
      clock_(clock),
      ticker_(this, clock, [this](double now) { return frame(now); }) {
  setAttribute(Qt::WA_TranslucentBackground);
  row_ = new StatusWidgetsRow(this);
  const auto later = [this](const auto&) { scheduleRefresh(); };
  viewModel_.nowPlaying.subscribe(this, later);
  viewModel_.weather.subscribe(this, later);
  state_.status.subscribe(this, later);
  state_.isVisible.subscribe(this, later);
  state_.lyricsOverride.subscribe(this, later);
  state_.lyricsMissingTrack.subscribe(this, later);
  state_.wallpaperLuminance.subscribe(this, later);
  state_.hasBackdrop.subscribe(this, later);
  state_.isArtExpanded.subscribe(this, later);
  state_.isArtFromIsland.subscribe(this, later);
  state_.musicVideoURL.subscribe(this, later);
  state_.isMusicVideoReady.subscribe(this, later);
  auto& s = viewModel_.settings();
  s.lockWidgetsEnabled.subscribe(this, later);
  s.focusOnLockScreen.subscribe(this, later);
  s.lyricsOnLockScreen.subscribe(this, later);
  s.syncedLyricsEnabled.subscribe(this, later);
  s.lockScreenPreset.subscribe(this, later);
  s.lockGlassCardEnabled.subscribe(this, later);
  s.lockGlassTransparency.subscribe(this, later);
  s.lockGlassArt.subscribe(this, later);
  s.lockCardOffset.subscribe(this, later);
  s.lyricsSyncOffset.subscribe(this, later);
  s.syllableLyrics.subscribe(this, later);
  refresh();
}

void SystemLockScreenWidgetsView::setReduceMotion(bool on) {
  reduceMotion_ = on;
  refresh();
}

// Merges a burst of changes into one refresh on a later turn of the main thread: if track, weather
// and status change together, the first posts the work and the other two return at once. The flag
// is cleared before refresh() runs, so a change made during it books another pass.
void SystemLockScreenWidgetsView::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  postToMain(this, [this] {
    refreshPending_ = false;
    refresh();
  });
}

bool SystemLockScreenWidgetsView::showsLyrics() const {
  return state_.showsLyrics(viewModel_.settings().lyricsOnLockScreen());
}

// Answers "has or may still get" lyrics. Without a timeline it stays true while synced lyrics are
// enabled and this track is not the one recorded as missing, so the panel can be open with no
// lyrics view in it. Callers that need actual rows must check the timeline too.
bool SystemLockScreenWidgetsView::hasLyrics(const NowPlaying& np) const {
  if (LyricsTimeline::from(np)) return true;
  if (!viewModel_.settings().syncedLyricsEnabled()) return false;
  return state_.lyricsMissingTrack() != std::optional<Track>(np.track);
}

bool SystemLockScreenWidgetsView::showsMusicVideo() const {
  return viewModel_.settings().lockScreenPreset() == LockScreenPreset::musicVideo && state_.hasBackdrop() &&
         state_.musicVideoURL() && state_.isMusicVideoReady();
}

// Picks light or dark text from what lies behind it. The backdrop counts only when there is a
// track, the preset is not the clear one, and there is artwork or a ready music video to fill it;
// the glass card likewise counts only with a track.
LockInk SystemLockScreenWidgetsView::ink() const {
  const auto& np = viewModel_.nowPlaying();
  const auto& s = viewModel_.settings();
  const bool aurora = np && s.lockScreenPreset() != LockScreenPreset::clear && state_.hasBackdrop() &&
                      (np->artworkData || showsMusicVideo());
  return resolveLockInk(state_.wallpaperLuminance(), aurora, np && s.lockGlassCardEnabled(), s.lockGlassTransparency());
}

void SystemLockScreenWidgetsView::toggleLyrics() { state_.toggleLyrics(viewModel_.settings().lyricsOnLockScreen()); }

// The returned view has no parent yet: the caller must give it one or hand it to the enlarged
// artwork. Ink and options are taken at the moment of the call.
LockLyricsView* SystemLockScreenWidgetsView::makeLyrics(const NowPlaying& np, const LyricsTimeline& timeline,
                                                        double fontSize) {
  LockLyricsView::Options options;
  options.offset = viewModel_.settings().lyricsSyncOffset();
  options.fontSize = fontSize;
  options.karaoke = viewModel_.settings().syllableLyrics();
  options.reduceMotion = reduceMotion_;
  options.seek = [this](double seconds) { viewModel_.send(PlayerCommand::seek(seconds)); };
  options.ink = ink() == LockInk::light ? QColor(Qt::white) : QColor(Qt::black);
  return new LockLyricsView(timeline, np, options, clock_);
}

void SystemLockScreenWidgetsView::resizeEvent(QResizeEvent*) { refresh(); }

// The stage is everything except the enlarged artwork, and fades as the exact complement of its
// opening: at openness 0.3 it stands at 0.7. The clamp holds it within 0 to 1 if the spring runs
// past either end.
double SystemLockScreenWidgetsView::stageOpacity() const { return 1 - std::clamp(artworkOpenness(), 0.0, 1.0); }

const Motion& SystemLockScreenWidgetsView::lyricsSpring() {
  static const Motion m = Motion::spring(0.55, 0.86);
  return m;
}

SystemLockScreenWidgetsView::Presentation SystemLockScreenWidgetsView::entering() const {
  const double e = entry_.value(clock_.uptime());
  return {reduceMotion_ ? 1 : entryFrom_ + (1 - entryFrom_) * e, std::clamp(e, 0.0, 1.0)};
}

// Runs the old content's way out on the same spring as the new content's way in, so the two cannot
// drift apart. From 0.96, an entry value of 0.25 leaves the picture at scale 0.99 and opacity
// 0.75. Once the spring settles there is nothing to draw, even if the image is still held.
std::optional<SystemLockScreenWidgetsView::Presentation> SystemLockScreenWidgetsView::leaving() const {
  if (leaving_.isNull() || !entry_.isAnimating(clock_.uptime())) return std::nullopt;
  const double l = 1 - entry_.value(clock_.uptime());
  return Presentation{reduceMotion_ ? 1 : leavingFrom_ + (1 - leavingFrom_) * l, std::clamp(l, 0.0, 1.0)};
}

QTransform SystemLockScreenWidgetsView::entryTransform(double scale) const {
  const QPointF c = QRectF(rect()).center();
  return QTransform::fromTranslate(c.x(), c.y()).scale(scale, scale).translate(-c.x(), -c.y());
}

// Slides between the centred place and the place beside open lyrics. With closedX 300, openX 50
// and the panel at 0.4, the column starts at 200.
QRectF SystemLockScreenWidgetsView::playerColumnRect() const {
  const double x = places_.closedX + (places_.openX - places_.closedX) * lyricsPanel();
  return {x, places_.area.y(), columns_.columnWidth, places_.area.height()};
}

std::optional<QRectF> SystemLockScreenWidgetsView::lyricsColumnRect() const {
  if (!lyrics_) return std::nullopt;
  // In from the trailing edge (in place with reduce motion).
  const double away = reduceMotion_ ? 0 : 1 - lyricsPanel();
  // With the area's right edge at 900 and lyricsX at 500, a panel value of 0.25 puts the column at
  // 800; at 0 it starts on the right edge, at 1 in its final place.
  const double x = places_.lyricsX + away * (places_.area.right() - places_.lyricsX);
  return QRectF(x, places_.area.y(), places_.lyricsWidth, places_.area.height());
}

// The picture of the main content as it stands, for its way out.
QImage SystemLockScreenWidgetsView::stageSnapshot() const {
  const qreal dpr = devicePixelRatioF();
  QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  // Rendering children can deliver pending layout events that lead back into refresh(), which is
  // itself the caller here. The flag makes that inner call return, so the widgets being pictured
  // are not changed or deleted halfway.
  drawingSnapshot_ = true;
  QPainter p(&image);
  // The card image carries a margin of 2 on each side, so it is drawn that much up and left to
  // land on the card's rectangle.
  if (cardRect_ && !card_.isNull()) p.drawImage(cardRect_->topLeft() - QPointF(2, 2), card_);
  for (QWidget* w : {static_cast<QWidget*>(row_), static_cast<QWidget*>(player_.data()),
                     static_cast<QWidget*>(lyrics_.data())})
    if (w && w->isVisibleTo(this)) w->render(&p, w->pos(), QRegion(), QWidget::DrawChildren);
  drawingSnapshot_ = false;
  return image;
}

// While anything moves: frames until it settles, then one refresh that
// drops what is no longer shown.
bool SystemLockScreenWidgetsView::frame(double now) {
  // Each new animated value needs its test here; one left out would stop getting frames as soon as
  // the others settled. Moving frames skip refresh(), so widgets are neither created nor deleted
  // until the end.
  if (artOpen_.isAnimating(now) || entry_.isAnimating(now) || lyricsPanel_.isAnimating(now) ||
      artLyrics_.isAnimating(now)) {
    applyMotion();
    update();
    return true;
  }
  // The final refresh() sees no spring running, which is what lets it hide the stage behind fully
  // open artwork, delete a closed lyrics column and drop closed artwork.
  leaving_ = {};
  refresh();
  return false;
}

void SystemLockScreenWidgetsView::layoutColumns() {
  if (player_) {
    const QRectF column = playerColumnRect();
    // Wider than the column by the shadow's spread: the artwork stays centred
    // and its shadow is not cut at the sides.
    const double outset = LockNowPlayingView::shadowOutset(columns_.scale);
    player_->setGeometry(column.adjusted(-outset, 0, outset, 0).toRect());
  }
  if (const auto lyrics = lyricsColumnRect()) lyrics_->setGeometry(lyrics->toRect());
}

// Fades multiply: with the entry at 0.8, the stage at 0.5 and the lyrics panel at 0.5, the lyrics
// column shows at 0.2 while row and player show at 0.4. Scaling is about the centre of the whole
// view, so the pieces move as one picture.
void SystemLockScreenWidgetsView::applyMotion() {
  layoutColumns();
  const double stage = stageOpacity();
  const auto in = entering();
  const QPointF centre = QRectF(rect()).center();
  setWidgetPresentation(row_, in.scale, centre, in.opacity * stage);
  setWidgetPresentation(player_, in.scale, centre, in.opacity * stage);
  setWidgetPresentation(lyrics_, in.scale, centre, in.opacity * stage * std::clamp(lyricsPanel(), 0.0, 1.0));
  if (expanded_) {
    const double open = artworkOpenness();
    // The upper bound of 1.2 lets the cover follow the spring a little past its goal; below 0 it
    // is cut off.
    expanded_->setLyricsPresence(std::clamp(artworkLyrics(), 0.0, 1.2));
    expanded_->setPresentation(reduceMotion_ ? 1 : 0.9 + 0.1 * open, std::clamp(open, 0.0, 1.0));
  }
}

// Brings the widgets in line with the current state, and can be called at any time. The order
// matters: the old content is pictured before any widget changes, springs start before visibility
// is decided from them, and applyMotion() comes last so that newly made widgets get their place
// and opacity before they are painted.
void SystemLockScreenWidgetsView::refresh() {
  if (drawingSnapshot_) return;
  const auto& np = viewModel_.nowPlaying();
  const auto& s = viewModel_.settings();
  const QColor inkColor = ink() == LockInk::light ? QColor(Qt::white) : QColor(Qt::black);
  content_ = L::widgetsContent(state_.isVisible(), np.has_value(), s.lockWidgetsEnabled());
  const double now = clock_.uptime();
  // Showing, or something starting or stopping: what the panel shows comes
  // in on the spring (the fade with reduce motion) and what it showed goes;
  // a setting's change swaps them at once. Hidden, the panel is clear
  // already: nothing to see go.
  if (content_ != shownContent_) {
    // Compared with the values from the previous refresh, which are overwritten only after this
    // block. Updating them earlier would make every change look like a setting's change and lose
    // the animation.
    const bool animated = state_.isVisible() != wasVisible_ || np.has_value() != hadReading_;
    leaving_ = {};
    if (animated && state_.isVisible() && shownContent_ != L::WidgetsContent::nothing && stageOpacity() > 0) {
      leaving_ = stageSnapshot();
      leavingFrom_ = shownContent_ == L::WidgetsContent::player ? 0.96 : 0.94;
    }
    // Starting at 0 runs the spring, starting at 1 shows the content at once. It also runs when
    // the new content is nothing but a picture of the old was taken, since that picture needs the
    // spring to fade out.
    entry_.jumpTo(animated && (content_ != L::WidgetsContent::nothing || !leaving_.isNull()) ? 0 : 1);
    if (entry_.target() == 0) {
      entryFrom_ = content_ == L::WidgetsContent::statusRowOnly ? 0.94 : 0.96;
      entry_.animateTo(1, Design::morph(reduceMotion_), now);
      ticker_.kick();
    }
    shownContent_ = content_;
  }
  wasVisible_ = state_.isVisible();
  hadReading_ = np.has_value();
  // The enlarged artwork opens and closes on the spring (the fade with
  // reduce motion); it stays while it closes, the stage while it opens.
  const bool wantsArt = state_.isVisible() && state_.isArtExpanded() && np;
  // Only a change of the goal starts the spring; otherwise each refresh during the movement would
  // start it again.
  if (wantsArt != artTarget_) {
    artTarget_ = wantsArt;
    artOpen_.animateTo(wantsArt ? 1 : 0, Design::morph(reduceMotion_), now);
    ticker_.kick();
  }
  const bool moving = artOpen_.isAnimating(now);
  // While opening or closing, stage and artwork both exist and cross-fade; only when fully open is
  // the stage hidden. If the track goes away the artwork is dropped at once, because everything
  // below reads the track.
  const bool expanded = np && (wantsArt || moving);
  const bool stageHidden = wantsArt && !moving;
  const double W = width(), H = height();

  // The status row: above the player, or alone in the middle.
  const bool rowShown = content_ != L::WidgetsContent::nothing && s.lockWidgetsEnabled();
  row_->setVisible(rowShown && !stageHidden);
  if (rowShown) {
    row_->setInputs(viewModel_.weather(), state_.status(), s.focusOnLockScreen());
    row_->setInk(inkColor);
    if (content_ == L::WidgetsContent::player) row_->setGeometry(0, 0, int(W), int(L::statusRowHeight / 2 + 18));
    else row_->setGeometry(QRectF(0, H / 2 - 26, W, L::statusRowHeight).toRect());
  }

  cardRect_.reset();
  const bool showsPlayer = content_ == L::WidgetsContent::player;
  if (showsPlayer) {
    const double top = s.lockWidgetsEnabled() ? L::statusRowHeight : 0;
    const double h = std::max(0.0, H - top);
    QRectF area(0, top, W, h);
    if (s.lockGlassCardEnabled()) {
      const auto card = L::glassCard(h, s.lockCardOffset());
      // Centred in the space under the status row, then shifted by the offset: with top 60, h 400,
      // a card height of 300 and an offset of 10, the card starts at 120.
      cardRect_ = QRectF(0, top + (h - card.height) / 2 + card.offsetY, W, card.height);
      area = cardRect_->adjusted(32, 32, -32, -32);
    }
    playerArea_ = area;
    const auto timeline = LyricsTimeline::from(*np);
    const bool panel = hasLyrics(*np) && showsLyrics();
    columns_ = L::playerColumns(area.size(), panel);
    // The lyrics column opens and closes on its spring; a new player starts
    // with it as it is.
    if (panel != lyricsTarget_ || !player_) {
      // The test for a missing player catches a player made anew while the goal is unchanged: the
      // spring may still hold a value from before, so it is set outright.
      lyricsTarget_ = panel;
      if (!player_) {
        lyricsPanel_.jumpTo(panel ? 1 : 0);
      } else {
        lyricsPanel_.animateTo(panel ? 1 : 0, reduceMotion_ ? Design::contentFade() : lyricsSpring(), now);
        ticker_.kick();
      }
    }
    // The open layout is worked out even while the panel is closed, since the slide needs both
    // ends. In an area 1000 wide from x 0, an open column of 400, spacing 40 and lyrics 460 give
    // openX 50 and lyricsX 490.
    const auto open = L::playerColumns(area.size(), true);
    places_.area = area;
    places_.closedX = area.x() + (area.width() - columns_.columnWidth) / 2;
    places_.openX = area.x() + (area.width() - (open.columnWidth + open.spacing + open.lyricsWidth)) / 2;
    places_.lyricsX = places_.openX + open.columnWidth + open.spacing;
    places_.lyricsWidth = open.lyricsWidth;
    LockNowPlayingView::Inputs in;
    in.nowPlaying = *np;
    in.artworkSize = columns_.artworkSide;
    in.hasLyrics = hasLyrics(*np);
    in.isLyricsActive = panel;
    in.glassArt = s.lockGlassArt();
    // Only sets the state; the subscription then queues the refresh that opens the artwork.
    in.expandArtwork = [this] { state_.isArtExpanded = true; };
    in.send = [this](const PlayerCommand& c) { viewModel_.send(c); };
    in.toggleLyrics = [this] { toggleLyrics(); };
    in.reduceMotion = reduceMotion_;
    in.scale = columns_.scale;
    in.ink = inkColor;
    if (!player_) {
      player_ = new LockNowPlayingView(std::move(in), clock_, this);
      player_->show();
    } else {
      player_->setInputs(std::move(in));
    }
    player_->setVisible(!stageHidden);

    if (panel && timeline) {
      // Row count and timing are part of the identity, so lyrics replaced by a longer or newly
      // timed set for the same track get a new view, while mere playback updates keep the existing
      // one.
      const LyricsIdentity identity{np->track.title, np->track.artist, np->track.album, int(timeline->rows().size()),
                                    timeline->isTimed()};
      const double font = L::lyricsFontSize(area.height());
      if (!lyrics_ || lyricsIdentity_ != identity) {
        delete lyrics_.data();
        lyrics_ = makeLyrics(*np, *timeline, font);
        lyrics_->setParent(this);
        lyricsIdentity_ = identity;
      } else {
        lyrics_->setNowPlaying(*np);
        // Filled by position, so the order must match the fields of Options; makeLyrics() sets the
        // same six by name and has to stay in step.
        auto options = LockLyricsView::Options{s.lyricsSyncOffset(), font, s.syllableLyrics(), reduceMotion_,
                                               [this](double t) { viewModel_.send(PlayerCommand::seek(t)); },
                                               inkColor};
        lyrics_->setOptions(options);
      }
      lyrics_->setVisible(!stageHidden);
    } else if (lyrics_ && (panel || !lyricsPanel_.isAnimating(now))) {
      // Closing, the column stays until it is out.
      delete lyrics_.data();
      lyricsIdentity_.reset();
    }
    if (lyrics_) lyrics_->setAttribute(Qt::WA_TransparentForMouseEvents, !panel);
  } else {
    delete player_.data();
    delete lyrics_.data();
    lyricsIdentity_.reset();
  }

  // The enlarged artwork.
  if (expanded) {
    const bool fresh = !expanded_;
    if (fresh) {
      expanded_ = new ExpandedNowPlaying(clock_, this);
      expanded_->show();
      expandedLyricsIdentity_.reset();
    }
    expanded_->setGeometry(rect());
    QWidget* lyrics = expanded_->lyrics();
    const auto timeline = LyricsTimeline::from(*np);
    const bool wantsLyrics = showsLyrics() && timeline;
    // Turning the lyrics on or off moves the cover on the lyrics spring;
    // anything else places them at once.
    if (fresh || showsLyrics() == artShowsLyrics_) {
      if (wantsLyrics != artLyricsTarget_ || fresh) artLyrics_.jumpTo(wantsLyrics ? 1 : 0);
    } else {
      artLyrics_.animateTo(wantsLyrics ? 1 : 0, reduceMotion_ ? Design::contentFade() : lyricsSpring(), now);
      ticker_.kick();
    }
    artLyricsTarget_ = wantsLyrics;
    artShowsLyrics_ = showsLyrics();
    if (wantsLyrics) {
      const LyricsIdentity identity{np->track.title, np->track.artist, np->track.album, int(timeline->rows().size()),
                                    timeline->isTimed()};
      if (!lyrics || expandedLyricsIdentity_ != identity) {
        lyrics = makeLyrics(*np, *timeline, L::lyricsFontSize(H));
        expandedLyricsIdentity_ = identity;
      } else {
        static_cast<LockLyricsView*>(lyrics)->setNowPlaying(*np);
      }
    } else if (!artLyrics_.isAnimating(now)) {
      lyrics = nullptr;  // gone once faded out
      expandedLyricsIdentity_.reset();
    }
    // Three cases: no toggle unless the artwork was opened from the island, a working toggle when
    // the track has or may get lyrics, and one that is off with no action when it has none.
    std::optional<LyricsToggle> card;
    if (state_.isArtFromIsland())
      card = hasLyrics(*np) ? LyricsToggle{showsLyrics(), [this] { toggleLyrics(); }} : LyricsToggle{false, {}};
    expanded_->setInputs(*np, lyrics, card, [this](const PlayerCommand& c) { viewModel_.send(c); },
                         [this] { state_.isArtExpanded = false; }, reduceMotion_);
    // Closing, it no longer takes clicks: they reach the player again.
    expanded_->setAttribute(Qt::WA_TransparentForMouseEvents, !wantsArt);
    // Needed on every pass: a player or lyrics view created after the artwork would otherwise be
    // stacked above it.
    expanded_->raise();
  } else if (expanded_) {
    delete expanded_.data();
    expandedLyricsIdentity_.reset();
  }
  applyMotion();
  update();
}

void SystemLockScreenWidgetsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (const auto out = leaving()) {
    // Scaled about the centre: blended straight in where the painter allows.
    const QTransform device = p.deviceTransform();
    const QPointF centre = QRectF(rect()).center();
    // Where the view's top left corner lands when scaled about the centre: at 800 by 600 and scale
    // 0.96 that is (16, 12), then mapped to device pixels.
    const QPointF origin = device.map(centre - centre * out->scale);
    // The direct blend needs a plain, even scale and an image made at the same pixel ratio, so
    // that one image pixel is one device pixel before scaling. If that fails, or the blend
    // declines, the painter draws the picture instead.
    const bool blended = device.type() <= QTransform::TxScale && leaving_.devicePixelRatio() == device.m11() &&
                         device.m11() == device.m22() &&
                         LayerBlend::draw(p, leaving_, origin, out->scale, out->opacity);
    if (!blended) {
      p.save();
      p.setOpacity(out->opacity);
      p.setTransform(entryTransform(out->scale));
      p.setRenderHint(QPainter::SmoothPixmapTransform, out->scale != 1);
      p.drawImage(QRectF(rect()), leaving_);
      p.restore();
    }
  }
  if (!cardRect_ || content_ != L::WidgetsContent::player) return;
  const auto in = entering();
  const double stage = stageOpacity() * in.opacity;
  if (stage <= 0) return;
  const QPointF cardAt = cardRect_->topLeft() - QPointF(2, 2);
  // The card drawn once per place, look and pixel ratio.
  const double tint = L::glassCardTint(viewModel_.settings().lockGlassTransparency());
  const qreal dpr = PaintCache::ratioFor(p, *this);
  const CardKey key{*cardRect_, tint, dpr};
  if (!(cardKey_ == key) || card_.isNull()) {
    const QRectF local(QPointF(2, 2), cardRect_->size());
    // A card of 600 by 300 at pixel ratio 2 becomes an image of 1208 by 608, including the margin
    // that gives the border and its soft edge room.
    card_ = QImage((cardRect_->size() + QSizeF(4, 4)).toSize() * dpr, QImage::Format_ARGB32_Premultiplied);
    card_.setDevicePixelRatio(dpr);
    card_.fill(Qt::transparent);
    QPainter cp(&card_);
    cp.setRenderHint(QPainter::Antialiasing);
    const auto& style = GlassStyle::lockPill();
    paintGlassSurface(cp, local, GlassConfiguration::make(style, 36, false));
    cp.fillPath(continuousRoundedRect(local, 36), Design::black(tint));
    paintGlassBorder(cp, local, 36, Corners::all, style, 1);
    cardKey_ = key;
  }
  // Scaled in, blended straight in where the painter allows (at full size
  // the raster engine's own blit is as quick).
  const QTransform device = p.deviceTransform();
  if (in.scale != 1 && device.type() <= QTransform::TxScale && card_.devicePixelRatio() == device.m11() &&
      device.m11() == device.m22() &&
      LayerBlend::draw(p, card_, device.map(entryTransform(in.scale).map(cardAt)), in.scale, stage))
    return;
  p.setOpacity(stage);
  if (in.scale != 1) {
    p.setTransform(entryTransform(in.scale));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
  }
  p.drawImage(cardAt, card_);
}

}  // namespace zazur
