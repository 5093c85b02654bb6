/*
 * Builds the lock screen's player blocks from shared parts: a large artwork column, a compact set
 * of controls, a glass card around that set, and a full-view cover with optional lyrics beside it.
 * State comes down through setInputs(), which renews looks and layout; clicks and seeks go back up
 * as PlayerCommand values through the send callback. Springs are read from the clock at paint
 * time, and the frame tickers are kicked when a value gets a new target. Shadowed artwork, resting
 * button labels and the column's title text are kept as images and compared by their drawing
 * inputs, so a new input that changes such a picture has to join that comparison.
 */
#include "Zazur/lockscreen/LockPlayerViews.h"

#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/ProgressCapsule.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/notch/design/WidgetOpacity.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

// Replaces the colour's alpha rather than multiplying it, and clamps because setAlphaF() takes
// values from 0 to 1.
QColor withAlpha(QColor c, double a) {
  c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
  return c;
}

void drawElided(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color) {
  p.setFont(font);
  p.setPen(color);
  const QString elided = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
  p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, elided);
}

// The artwork's soft shadow: a few widening translucent rounded rectangles.
void paintShadow(QPainter& p, const QRectF& rect, double radius, double corner, double opacity, double dy) {
  p.save();
  p.setPen(Qt::NoPen);
  const int steps = 6;
  // Widest first, each layer over the last, so the middle gathers all six and the outer edge has
  // one. With a radius of 12 the layers reach 6, 5, 4, 3, 2 and 1 beyond the tile.
  for (int i = steps; i >= 1; --i) {
    const double grow = radius * i / steps;
    // Each layer has a sixth of the opacity, less a tenth: 0.45 becomes 0.0675 per layer.
    p.setBrush(Design::black(opacity / steps * 0.9));
    p.drawRoundedRect(rect.translated(0, dy).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), corner + grow / 2,
                      corner + grow / 2);
  }
  p.restore();
}

const GlassStyle& islandStyle() { return GlassStyle::lockIsland(); }

}  // namespace

void paintTitleBlock(QPainter& p, const QRectF& rect, const QString& title, const QString& subtitle, double titleSize,
                     double subtitleSize, double spacing, const QColor& ink, double subtitleOpacity,
                     bool titleSemibold) {
  const QFont tf = Design::font(titleSize, titleSemibold ? Design::Weight::semibold : Design::Weight::regular);
  const QFont sf = Design::font(subtitleSize);
  const double th = QFontMetricsF(tf).height(), sh = QFontMetricsF(sf).height();
  // Both lines are centred as one block by their font heights. Heights of 17 and 15 with a spacing
  // of 2 make 34, so the title starts 17 above the rectangle's centre.
  const double top = rect.center().y() - (th + spacing + sh) / 2;
  drawElided(p, QRectF(rect.x(), top, rect.width(), th), title, tf, ink);
  drawElided(p, QRectF(rect.x(), top + th + spacing, rect.width(), sh), subtitle, sf, withAlpha(ink, subtitleOpacity));
}

// ---- ShadowedArtwork -----------------------------------------------------------

void ShadowedArtwork::setData(const std::optional<QByteArray>& data) {
  // The same bytes with a picture already cached cost nothing. Otherwise the cache is emptied here
  // and rebuilt by the next paint().
  if (data == artwork_.data() && !cached_.isNull()) return;
  artwork_.setData(data);
  cached_ = {};
}

void ShadowedArtwork::paint(QPainter& p, const QRectF& rect, double corner, Shadow shadow, int overlayKey,
                            const std::function<void(QPainter&, const QRectF&)>& paintOver) {
  // A ratio of 0 or less falls back to the device's own, and to 1 when the painter has no device.
  const qreal aligned = PaintCache::alignedRatio(p);
  const qreal dpr = aligned > 0 ? aligned : p.device() ? p.device()->devicePixelRatioF() : 1;
  // A std::function cannot be compared, so overlayKey stands for paintOver. A caller whose overlay
  // changes without a new size, corner or shadow must pass another key, or the old picture stays.
  if (cached_.isNull() || rect.size() != size_ || corner != corner_ || !(shadow == shadow_) || dpr != dpr_ ||
      overlayKey != overlayKey_) {
    size_ = rect.size();
    corner_ = corner;
    shadow_ = shadow;
    dpr_ = dpr;
    overlayKey_ = overlayKey;
    // Only as far as the shadow reaches: half its radius around the tile,
    // moved down by its drop (every pixel kept is blended at each frame).
    const double spread = shadow.radius / 2 + 1;
    // For a radius of 28 and a drop of 16 the spread is 15, which gives margins of 15 at the
    // sides, 1 above and 31 below. The top keeps at least 1 for the smoothed edge.
    margins_ = QMarginsF(spread, std::max(1.0, spread - shadow.dy), spread, spread + std::max(0.0, shadow.dy));
    const QSizeF full = QRectF(QPointF(), rect.size()).marginsAdded(margins_).size();
    cached_ = QImage((full * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    cached_.setDevicePixelRatio(dpr);
    cached_.fill(Qt::transparent);
    QPainter cp(&cached_);
    cp.setRenderHint(QPainter::Antialiasing);
    cp.setRenderHint(QPainter::SmoothPixmapTransform);
    // The tile sits inside the image by the margins; the overlay gets this rectangle too, not the
    // one on screen.
    const QRectF tile(margins_.left(), margins_.top(), rect.width(), rect.height());
    if (shadow.radius > 0) paintShadow(cp, tile, shadow.radius, corner, shadow.opacity, shadow.dy);
    artwork_.paint(cp, tile, corner);
    if (paintOver) paintOver(cp, tile);
  }
  // Shifted back by the margins, so the tile, not its shadow, lands on rect.
  p.drawImage(QPointF(rect.x() - margins_.left(), rect.y() - margins_.top()), cached_);
}

// ---- LockSymbolButton ---------------------------------------------------------

LockSymbolButton::LockSymbolButton(Look look, const QString& label, std::function<void()> action, Clock& clock,
                                   QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)), ticker_(this, clock, [this](double now) {
        // The result tells the ticker whether the press or the symbol change still needs frames.
        update();
        return pressed_.isAnimating(now) || replaced_.isAnimating(now);
      }) {
  setAccessibleName(label);
  // Keys typed on the lock screen belong to its password field: a click here
  // must not take them (nor turn Space into play / pause).
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [action] {
    if (action) action();
  });
  // Pressing and letting go (also a press dragged off the button).
  const auto follow = [this] {
    if (!look_.pressable) return;
    // Both signals share this lambda and read the button's real state, so dragging off and back on
    // follows as well. A repeated state is dropped by the comparison with the target.
    const double target = isDown() ? 1 : 0;
    if (target == pressed_.target()) return;
    pressed_.animateTo(target, reduceMotion_ ? Design::contentFade() : press(), ticker_.now());
    ticker_.kick();
  };
  connect(this, &QAbstractButton::pressed, this, follow);
  connect(this, &QAbstractButton::released, this, follow);
}

const Motion& LockSymbolButton::press() {
  static const Motion m = Motion::spring(0.25, 0.7);
  return m;
}

// 0.86 at a full press. The value is not clamped, so the spring can carry the label slightly past
// its size on release; with reduced motion only the highlight answers.
double LockSymbolButton::pressScale() const { return reduceMotion_ ? 1 : 1 - 0.14 * pressedness(); }

double LockSymbolButton::highlightOpacity() const {
  return look_.showsHighlight ? 0.14 * std::clamp(pressedness(), 0.0, 1.0) : 0;
}

// Empty once the change is over, which sends paintEvent() back to the cached label.
std::optional<QString> LockSymbolButton::replacedSymbol() const {
  if (oldSymbol_.isEmpty() || !replaced_.isAnimating(ticker_.now())) return std::nullopt;
  return oldSymbol_;
}

void LockSymbolButton::setLook(const Look& look, const QString& label) {
  // The change animates only on a visible button that already had another symbol, so a first look
  // appears at once. The old symbol must be saved before look_ is overwritten below.
  if (look.replacesSymbol && !look_.symbol.isEmpty() && look.symbol != look_.symbol && isVisible()) {
    oldSymbol_ = look_.symbol;
    // Restarts from 0, so a second change during a running one plays in full.
    replaced_.jumpTo(0);
    replaced_.animateTo(1, Motion::easeInOut(Symbols::replaceDuration), ticker_.now());
    ticker_.kick();
  }
  look_ = look;
  setAccessibleName(label);
  update();
}

QSize LockSymbolButton::sizeHint() const {
  return QSizeF(look_.frame.width() * look_.scale, look_.frame.height() * look_.scale).toSize();
}

bool LockSymbolButton::hitButton(const QPoint& pos) const {
  // A filled circle makes the hit area round as well. In a 30 by 30 button the radius is 15, and a
  // click at (2, 2) lies about 18 from the centre and misses.
  if (!look_.circularHit && !look_.circleFill) return rect().contains(pos);
  const QPointF c = QRectF(rect()).center();
  const double r = std::min(width(), height()) / 2.0;
  return QLineF(c, QPointF(pos)).length() <= r;
}

// Serves both the live drawing and the cached one. The scaling about the centre is left on the
// painter, so callers draw nothing more with it afterwards.
void LockSymbolButton::paintLabel(QPainter& p, double press) {
  const QRectF box = rect();
  const double side = std::min(box.width(), box.height());
  const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  // The label, its filled circle included, shrinks while pressed.
  p.translate(box.center());
  p.scale(press, press);
  p.translate(-box.center());
  if (look_.circleFill) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(ink_, *look_.circleFill));
    p.drawEllipse(circle);
  }
  Symbols::Style style;
  style.color = withAlpha(ink_, look_.symbolOpacity);
  style.pointSize = look_.pointSize * look_.scale;
  if (const auto old = replacedSymbol()) Symbols::paintReplacing(p, box, *old, look_.symbol, style, replacement());
  else Symbols::paint(p, box, look_.symbol, style);
}

void LockSymbolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  // Drawn outside paintLabel(), so the highlight keeps its full size while the label shrinks.
  if (const double highlight = highlightOpacity(); highlight > 0) {
    const double side = std::min(box.width(), box.height());
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(ink_, highlight));
    p.drawEllipse(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
  }
  const double press = look_.pressable ? pressScale() : 1;
  // A moving label differs at each frame, so it is drawn directly and leaves the cached image as
  // it is.
  if (press != 1 || replacedSymbol()) {
    paintLabel(p, press);
    return;
  }
  // At rest the label is drawn once per look, ink, size and pixel ratio.
  const qreal dpr = PaintCache::ratioFor(p, *this);
  // The separator keeps neighbouring fields apart: without it, sizes 1 and 23 would give the same
  // key as 12 and 3. Whatever paintLabel() comes to depend on at rest belongs in this list.
  const QString key = QStringList{look_.symbol, QString::number(look_.pointSize * look_.scale),
                                  QString::number(look_.symbolOpacity),
                                  look_.circleFill ? QString::number(*look_.circleFill) : QString(),
                                  ink_.name(QColor::HexArgb), QString::number(width()), QString::number(height()),
                                  QString::number(dpr)}
                          .join(QChar(0x1f));
  if (key != labelKey_ || label_.isNull()) {
    labelKey_ = key;
    label_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    label_.setDevicePixelRatio(dpr);
    label_.fill(Qt::transparent);
    QPainter lp(&label_);
    lp.setRenderHint(QPainter::Antialiasing);
    paintLabel(lp, 1);
  }
  p.drawImage(QPointF(0, 0), label_);
}

// ---- LockScrubber -----------------------------------------------------------

LockScrubber::LockScrubber(Clock& clock, LockCommandSender send, QWidget* parent)
    : QWidget(parent),
      clock_(clock),
      send_(std::move(send)),
      frames_(this, clock, [this](double now) {
        // Thickening alters only the bar, so the times below are left out; the extra pixel covers
        // the fraction cut off by int().
        update(QRect(0, 0, width(), int(16 * scale_) + 1));
        return thick_.isAnimating(now);
      }) {
  setAccessibleName(QStringLiteral("Posição na faixa"));
  // Four repaints a second move the bar and the times of a playing track; no new data is needed,
  // because the position is worked out from the clock.
  ticker_.setInterval(250);
  connect(&ticker_, &QTimer::timeout, this, [this] { update(); });
}

void LockScrubber::setNowPlaying(const NowPlaying& nowPlaying) {
  nowPlaying_ = nowPlaying;
  updateTicker();
  update();
}

void LockScrubber::setScale(double scale) {
  scale_ = scale;
  update();
}

void LockScrubber::setInk(const QColor& ink) {
  ink_ = ink;
  update();
}

// 36 is the 16 band, a gap of 6 and the 14 high times, as placed in paintEvent().
QSize LockScrubber::sizeHint() const { return QSizeF(200, 36 * scale_).toSize(); }

void LockScrubber::updateTicker() {
  if (isVisible() && nowPlaying_.state == PlaybackState::playing) {
    // A running timer is not restarted, so frequent updates of the track cannot keep pushing its
    // next tick back.
    if (!ticker_.isActive()) ticker_.start();
  } else {
    ticker_.stop();
  }
}

void LockScrubber::showEvent(QShowEvent*) { updateTicker(); }
void LockScrubber::hideEvent(QHideEvent*) { ticker_.stop(); }

void LockScrubber::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A drag in progress passes its fraction along, so the reading can follow the pointer before
  // anything has been sent.
  const auto reading = LockScreenLayouts::scrubberReading(nowPlaying_, clock_.now(), dragFraction_);
  setAccessibleDescription(reading.accessibilityValue);
  const bool dragging = dragFraction_.has_value();
  const double band = 16 * scale_;
  ProgressCapsule capsule;
  capsule.fraction = reading.fraction;
  const double thick = std::clamp(thickness(), 0.0, 1.0);
  // Alpha goes from 0.72 at rest to 0.95 while dragged; halfway it is 0.835.
  capsule.color = withAlpha(ink_, 0.72 + 0.23 * thick);
  capsule.trackColor = ink_;
  capsule.height = barHeight();
  capsule.paint(p, QRectF(0, 0, width(), band));
  QFont f = Design::font(11.5 * scale_, Design::Weight::semibold);
  p.setFont(f);
  p.setPen(withAlpha(ink_, dragging ? 0.85 : 0.5));
  const QRectF times(0, band + 6 * scale_, width(), 14 * scale_);
  // Digits of one width: the times do not jiggle as they count.
  Design::drawMonospacedDigits(p, times, Qt::AlignLeft | Qt::AlignVCenter, reading.elapsed, f);
  Design::drawMonospacedDigits(p, times, Qt::AlignRight | Qt::AlignVCenter, reading.remaining, f);
}

const Motion& LockScrubber::thicken() {
  static const Motion m = Motion::spring(0.3, 0.8);
  return m;
}

void LockScrubber::thickenTo(bool dragging) {
  // Called for each mouse move, so an unchanged target must return here or the spring would
  // restart all through the drag.
  if ((dragging ? 1 : 0) == thick_.target()) return;
  thick_.animateTo(dragging ? 1 : 0, reduceMotion_ ? Design::contentFade() : thicken(), clock_.uptime());
  frames_.kick();
}

// A press is handled as a move, so a plain click already shows its position before the release.
void LockScrubber::mousePressEvent(QMouseEvent* event) { mouseMoveEvent(event); }

void LockScrubber::mouseMoveEvent(QMouseEvent* event) {
  // With no duration there is nothing to seek in, so the bar neither thickens nor follows the
  // pointer.
  if (nowPlaying_.track.duration > 0) {
    dragFraction_ = LockScreenLayouts::scrubberFraction(event->position().x(), width());
    thickenTo(true);
    update();
  }
}

void LockScrubber::mouseReleaseEvent(QMouseEvent* event) {
  if (nowPlaying_.track.duration > 0 && send_) {
    const double fraction = LockScreenLayouts::scrubberFraction(event->position().x(), width());
    // The seek goes out once, on release, not during the drag. A release at a quarter of a 200
    // second track asks for 50 seconds.
    send_(PlayerCommand::seek(fraction * nowPlaying_.track.duration));
  }
  // Cleared even when nothing was sent, so the bar returns to the playing position and thins
  // again.
  dragFraction_.reset();
  thickenTo(false);
  update();
}

// ---- LockNowPlayingView -------------------------------------------------------

namespace {

LockSymbolButton::Look transportLook(const QString& symbol, double size, double scale) {
  LockSymbolButton::Look look;
  look.symbol = symbol;
  look.pointSize = size;
  // The frame is 1.6 times the symbol: 41.6 for size 26 and 60.8 for 38.
  // LockNowPlayingView::relayout() uses the same factor and has to change with it.
  look.frame = QSizeF(size * 1.6, size * 1.6);
  look.circularHit = true;
  look.pressable = true;
  look.showsHighlight = true;
  look.replacesSymbol = true;
  look.scale = scale;
  return look;
}

LockSymbolButton::Look columnLyricsLook(bool active, double scale) {
  LockSymbolButton::Look look;
  look.symbol = active ? QStringLiteral("quote.bubble.fill") : QStringLiteral("quote.bubble");
  look.pointSize = 14;
  look.frame = QSizeF(32, 32);
  look.symbolOpacity = active ? 1 : 0.7;
  // Besides the denser look when active, having a fill at all makes hitButton() test a circle.
  look.circleFill = active ? 0.24 : 0.12;
  look.pressable = true;
  look.scale = scale;
  return look;
}

QString playLabel(bool playing) { return playing ? QStringLiteral("Pausar") : QStringLiteral("Tocar"); }
QString playSymbol(bool playing) { return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"); }

// The position bar and the three transport buttons of a player block, all
// sending through `send`; their looks are set by the owner.
struct TransportWidgets {
  // Plain pointers: the widgets belong to the owner passed to makeTransport(), their Qt parent.
  LockScrubber* scrubber;
  LockSymbolButton *previous, *play, *next;
};

// Each button keeps its own copy of send. The play button starts without symbol or label, since
// both depend on the playback state that the owner's setInputs() supplies.
TransportWidgets makeTransport(QWidget* owner, Clock& clock, const LockCommandSender& send) {
  return {new LockScrubber(clock, send, owner),
          new LockSymbolButton({}, QStringLiteral("Faixa anterior"), [send] { send(PlayerCommand::Kind::previous); },
                               clock, owner),
          new LockSymbolButton({}, {}, [send] { send(PlayerCommand::Kind::togglePlayPause); }, clock, owner),
          new LockSymbolButton({}, QStringLiteral("Próxima faixa"), [send] { send(PlayerCommand::Kind::next); }, clock,
                               owner)};
}

}  // namespace

LockNowPlayingView::LockNowPlayingView(Inputs inputs, Clock& clock, QWidget* parent)
    : QWidget(parent),
      in_(std::move(inputs)),
      playing_(in_.nowPlaying.state == PlaybackState::playing ? 1 : 0),
      ticker_(this, clock, [this](double now) {
        update();
        return playing_.isAnimating(now) || fade_.isAnimating(now);
      }) {
  // The callbacks look in in_ at the moment of the click, so later inputs take effect without
  // rebuilding the buttons.
  const auto transport = makeTransport(this, clock, [this](const PlayerCommand& c) {
    if (in_.send) in_.send(c);
  });
  scrubber_ = transport.scrubber;
  previous_ = transport.previous;
  play_ = transport.play;
  next_ = transport.next;
  lyrics_ = new LockSymbolButton({}, {}, [this] {
    if (in_.toggleLyrics) in_.toggleLyrics();
  }, clock, this);
  // Moves in_ into the parameter and back again. The comparison with the emptied member may report
  // new artwork, but the view is not visible yet, so no cross-fade starts.
  setInputs(std::move(in_));
}

const Motion& LockNowPlayingView::artworkSpring() {
  static const Motion m = Motion::spring(0.5, 0.72);
  return m;
}

// 0.88 when paused and 1 when playing, with the spring free to overshoot; reduced motion keeps the
// cover at full size.
double LockNowPlayingView::artworkScale() const { return in_.reduceMotion ? 1 : 0.88 + 0.12 * playingness(); }

void LockNowPlayingView::setInputs(Inputs inputs) {
  // Has to be compared before in_ is overwritten on the next line.
  const bool newArtwork = in_.nowPlaying.artworkData != inputs.nowPlaying.artworkData;
  in_ = std::move(inputs);
  if (newArtwork && isVisible()) {
    // The copy is taken before artwork_ receives the new data further down. Hidden views skip the
    // fade and simply switch.
    previousArtwork_ = artwork_;
    fade_.jumpTo(0);
    fade_.animateTo(1, Design::contentFade(), ticker_.now());
    ticker_.kick();
  }
  artwork_.setData(in_.nowPlaying.artworkData);
  const bool playing = in_.nowPlaying.state == PlaybackState::playing;
  // Only a change between playing and not playing moves the spring; other updates, such as a new
  // title, leave it running.
  if ((playing ? 1 : 0) != playing_.target()) {
    playing_.animateTo(playing ? 1 : 0, in_.reduceMotion ? Design::contentFade() : artworkSpring(), ticker_.now());
    ticker_.kick();
  }
  const double s = in_.scale;
  previous_->setLook(transportLook(QStringLiteral("backward.fill"), 26, s), QStringLiteral("Faixa anterior"));
  play_->setLook(transportLook(playSymbol(playing), 38, s), playLabel(playing));
  next_->setLook(transportLook(QStringLiteral("forward.fill"), 26, s), QStringLiteral("Próxima faixa"));
  lyrics_->setLook(columnLyricsLook(in_.isLyricsActive, s),
                   in_.isLyricsActive ? QStringLiteral("Ocultar letra") : QStringLiteral("Mostrar letra"));
  lyrics_->setVisible(in_.hasLyrics);
  for (auto* b : {previous_, play_, next_, lyrics_}) {
    b->setInk(in_.ink);
    b->setReduceMotion(in_.reduceMotion);
  }
  scrubber_->setNowPlaying(in_.nowPlaying);
  scrubber_->setScale(s);
  scrubber_->setReduceMotion(in_.reduceMotion);
  scrubber_->setInk(in_.ink);
  // The hint is offered only when a click on the cover does something.
  setAccessibleDescription(in_.expandArtwork ? QStringLiteral("Amplia a capa") : QString());
  relayout();
  update();
}

// Room for an owner to leave around the cover. It exceeds what is drawn, as the shadow reaches
// only half its radius plus the drop.
double LockNowPlayingView::shadowOutset(double scale) { return (playingShadowRadius + playingShadowDrop) * scale + 2; }

QSizeF LockNowPlayingView::columnSize() const {
  return {in_.artworkSize * in_.scale, (in_.artworkSize + LockScreenLayouts::playerBelowArtwork) * in_.scale};
}

// The column is centred in the widget. This is the cover's full place, not its shrunken paused
// size, so the rows below and the click area stay put on pause.
QRectF LockNowPlayingView::artworkRect() const {
  const double s = in_.scale;
  const double side = in_.artworkSize * s;
  const QSizeF column = columnSize();
  const QPointF origin((width() - column.width()) / 2, (height() - column.height()) / 2);
  return {origin, QSizeF(side, side)};
}

void LockNowPlayingView::resizeEvent(QResizeEvent*) { relayout(); }

void LockNowPlayingView::relayout() {
  const double s = in_.scale;
  const QRectF art = artworkRect();
  const double x = art.x(), w = art.width();
  double y = art.bottom() + 22 * s;
  // Title row: 44 high; the lyrics button at its end.
  if (in_.hasLyrics) lyrics_->setGeometry(QRectF(x + w - 32 * s, y + 6 * s, 32 * s, 32 * s).toRect());
  y += 44 * s + 12 * s;
  scrubber_->setGeometry(QRectF(x, y, w, 36 * s).toRect());
  y += 36 * s + 12 * s;
  // Transport: four equal spacers around three buttons.
  const double small = 26 * 1.6 * s, big = 38 * 1.6 * s;
  // At scale 1 and a width of 320 the buttons take 144, which leaves four gaps of 44. A narrow
  // column stops at 0 instead of going negative.
  const double gap = std::max(0.0, (w - 2 * small - big) / 4);
  // The smaller side buttons are centred on the middle line of the play button.
  const double mid = y + big / 2;
  previous_->setGeometry(QRectF(x + gap, mid - small / 2, small, small).toRect());
  play_->setGeometry(QRectF(x + 2 * gap + small, y, big, big).toRect());
  next_->setGeometry(QRectF(x + 3 * gap + small + big, mid - small / 2, small, small).toRect());
}

void LockNowPlayingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = in_.scale;
  const QRectF art = artworkRect();
  const double artScale = artworkScale();
  // The shadow deepens with the playing spring (0.28, 14, 8 paused; 0.45, 28, 16 playing).
  const double deep = std::clamp(playingness(), 0.0, 1.0);
  // The cover is scaled about its own centre, so a pause shrinks it evenly on all sides.
  const QRectF shown(art.center().x() - art.width() * artScale / 2, art.center().y() - art.height() * artScale / 2,
                     art.width() * artScale, art.height() * artScale);
  const double corner = shown.width() * 0.045;
  const auto sheen = [corner, s](QPainter& p, const QRectF& shown) {
    // The glass sheen: a light gradient towards the centre and a rim.
    const QPainterPath path = continuousRoundedRect(shown, corner);
    QLinearGradient light(shown.topLeft(), shown.center());
    light.setColorAt(0, Design::white(0.32));
    light.setColorAt(0.5, Design::white(0.06));
    light.setColorAt(1, Design::white(0));
    p.save();
    // Adds light to the pixels beneath rather than covering them, so the artwork's colours show
    // through the sheen.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.fillPath(path, light);
    p.restore();
    QLinearGradient rim(shown.topLeft(), shown.bottomRight());
    rim.setColorAt(0, Design::white(0.55));
    rim.setColorAt(1, Design::white(0.12));
    p.setPen(QPen(QBrush(rim), 1.5 * s));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the whole rim falls inside the cover's edge.
    p.drawPath(continuousRoundedRect(shown.adjusted(0.75 * s, 0.75 * s, -0.75 * s, -0.75 * s), corner));
  };
  // Halfway between paused and playing at scale 1, the shadow has a radius of 21, an opacity of
  // 0.365 and a drop of 12.
  const ShadowedArtwork::Shadow shadow{(14 + (playingShadowRadius - 14) * deep) * s, 0.28 + 0.17 * deep,
                                       (8 + (playingShadowDrop - 8) * deep) * s};
  // Paired with the overlay key of 1 or 0 below, so switching the glass on or off rebuilds the
  // cached picture.
  const auto over = in_.glassArt ? std::function<void(QPainter&, const QRectF&)>(sheen) : nullptr;
  // The old artwork fades out under the new one fading in.
  const double fade = std::clamp(artworkFade(), 0.0, 1.0);
  if (isCrossFading()) {
    p.setOpacity(1 - fade);
    previousArtwork_.paint(p, shown, corner, shadow, in_.glassArt ? 1 : 0, over);
    p.setOpacity(fade);
  }
  artwork_.paint(p, shown, corner, shadow, in_.glassArt ? 1 : 0, over);
  // Back to full, or the title would fade with the new artwork.
  p.setOpacity(1);
  const double titleTop = art.bottom() + 22 * s;
  // The 44 kept free is the 32 wide lyrics button and a gap of 12.
  const double titleWidth = art.width() - (in_.hasLyrics ? 44 * s : 0);
  const QString subtitle = LockScreenLayouts::titleBlockSubtitle(in_.nowPlaying);
  const qreal dpr = PaintCache::ratioFor(p, *this);
  const QString key = QStringList{in_.nowPlaying.track.title, subtitle, QString::number(titleWidth),
                                  QString::number(s), in_.ink.name(QColor::HexArgb), QString::number(dpr)}
                          .join(QChar(0x1f));
  if (key != titleKey_ || titleImage_.isNull()) {
    titleKey_ = key;
    // At least 1 wide, because an image of zero width is null and could not be painted on.
    titleImage_ = QImage((QSizeF(std::max(1.0, titleWidth), 44 * s) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    titleImage_.setDevicePixelRatio(dpr);
    titleImage_.fill(Qt::transparent);
    QPainter tp(&titleImage_);
    tp.setRenderHint(QPainter::TextAntialiasing);
    paintTitleBlock(tp, QRectF(0, 0, titleWidth, 44 * s), in_.nowPlaying.track.title, subtitle, 18 * s, 18 * s, 2 * s,
                    in_.ink, 0.62);
  }
  // Placed from the full artwork rectangle, so the title does not move with the playing spring.
  p.drawImage(QPointF(art.x(), titleTop), titleImage_);
}

void LockNowPlayingView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && in_.expandArtwork && artworkRect().contains(event->position()))
    in_.expandArtwork();
}

// ---- LockCompactControls ------------------------------------------------------

namespace {

LockSymbolButton::Look compactTransport(const QString& symbol, double size) {
  LockSymbolButton::Look look;
  look.symbol = symbol;
  look.pointSize = size;
  // Matches the 40 by 36 rectangles that LockCompactControls::relayout() gives the buttons.
  look.frame = QSizeF(40, 36);
  return look;
}

LockSymbolButton::Look compactLyricsLook(bool shown) {
  LockSymbolButton::Look look;
  look.symbol = QStringLiteral("quote.bubble.fill");
  look.pointSize = 14;
  look.frame = QSizeF(30, 30);
  look.symbolOpacity = shown ? 1 : 0.5;
  look.circleFill = shown ? 0.2 : 0.08;
  return look;
}

}  // namespace

LockCompactControls::LockCompactControls(Inputs inputs, Clock& clock, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  const auto transport = makeTransport(this, clock, [this](const PlayerCommand& c) {
    if (in_.send) in_.send(c);
  });
  scrubber_ = transport.scrubber;
  previous_ = transport.previous;
  play_ = transport.play;
  next_ = transport.next;
  // Previous and next look the same in all states, so they are set once here; play and lyrics are
  // renewed in setInputs().
  previous_->setLook(compactTransport(QStringLiteral("backward.fill"), 18), QStringLiteral("Faixa anterior"));
  next_->setLook(compactTransport(QStringLiteral("forward.fill"), 18), QStringLiteral("Próxima faixa"));
  lyricsButton_ = new LockSymbolButton({}, {}, [this] {
    // Both the toggle and its function may be empty, and a click then does nothing.
    if (in_.lyrics && in_.lyrics->toggle) in_.lyrics->toggle();
  }, clock, this);
  setInputs(std::move(in_));
}

void LockCompactControls::setInputs(Inputs inputs) {
  in_ = std::move(inputs);
  artwork_.setData(in_.nowPlaying.artworkData);
  const bool playing = in_.nowPlaying.state == PlaybackState::playing;
  play_->setLook(compactTransport(playSymbol(playing), 26), playLabel(playing));
  const bool shown = in_.lyrics && in_.lyrics->isShown;
  lyricsButton_->setLook(compactLyricsLook(shown),
                         shown ? QStringLiteral("Esconder a letra") : QStringLiteral("Mostrar a letra"));
  lyricsButton_->setVisible(in_.lyrics.has_value());
  scrubber_->setNowPlaying(in_.nowPlaying);
  scrubber_->setReduceMotion(in_.reduceMotion);
  relayout();
  update();
}

QSize LockCompactControls::sizeHint() const { return QSizeF(348, heightFor()).toSize(); }

QRectF LockCompactControls::artworkRect() const {
  // With no leading artwork the rectangle is empty and the title starts at the left edge.
  if (!in_.leadingArtwork) return {};
  const double side = *in_.leadingArtwork;
  return {0, (in_.rowHeight - side) / 2, side, side};
}

void LockCompactControls::resizeEvent(QResizeEvent*) { relayout(); }

void LockCompactControls::relayout() {
  const double w = width();
  if (in_.lyrics) lyricsButton_->setGeometry(QRectF(w - 30, (in_.rowHeight - 30) / 2, 30, 30).toRect());
  // The row height sets all that follows: with 56 the scrubber starts at 68 and the buttons at
  // 116, ending at 152.
  double y = in_.rowHeight + 12;
  scrubber_->setGeometry(QRectF(0, y, w, 36).toRect());
  y += 36 + 12;
  // Three buttons of 40 and two gaps of 36 make 192, so each button starts 76 after the last. In a
  // width of 308 they stand at 58, 134 and 210.
  const double total = 3 * 40 + 2 * 36;
  const double x = (w - total) / 2;
  previous_->setGeometry(QRectF(x, y, 40, 36).toRect());
  play_->setGeometry(QRectF(x + 76, y, 40, 36).toRect());
  next_->setGeometry(QRectF(x + 152, y, 40, 36).toRect());
}

void LockCompactControls::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  double x = 0;
  if (in_.leadingArtwork) {
    const QRectF art = artworkRect();
    artwork_.paint(p, art, 0.2 * art.width());
    x = art.right() + 12;
  }
  // Keeps the title clear of the lyrics button: its 30 and a gap of 12.
  const double right = width() - (in_.lyrics ? 30 + 12 : 0);
  paintTitleBlock(p, QRectF(x, 0, std::max(0.0, right - x), in_.rowHeight), in_.nowPlaying.track.title,
                  in_.nowPlaying.subtitle(), 14, 12, 2, Qt::white, 0.55);
}

// Only the leading artwork reacts, and only when the owner gave a callback for it.
void LockCompactControls::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && in_.leadingArtwork && artworkRect().contains(event->position()) &&
      in_.onArtwork)
    in_.onArtwork();
}

// ---- ExpandedControlsCard -----------------------------------------------------

ExpandedControlsCard::ExpandedControlsCard(NowPlaying nowPlaying, std::optional<LyricsToggle> lyrics,
                                           LockCommandSender send, Clock& clock, QWidget* parent)
    : QWidget(parent) {
  // The card's row is 34 high and has no leading artwork, since the large cover already shows it.
  controls_ = new LockCompactControls({std::move(nowPlaying), 34, std::move(lyrics), std::move(send), {}, {}}, clock, this);
}

void ExpandedControlsCard::setInputs(NowPlaying nowPlaying, std::optional<LyricsToggle> lyrics, LockCommandSender send,
                                     bool reduceMotion) {
  controls_->setInputs({std::move(nowPlaying), 34, std::move(lyrics), std::move(send), {}, {}, reduceMotion});
}

void ExpandedControlsCard::resizeEvent(QResizeEvent*) { controls_->setGeometry(rect().adjusted(16, 16, -16, -16)); }

void ExpandedControlsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintGlassSurface(p, rect(), GlassConfiguration::make(islandStyle(), 24, false));
  paintGlassBorder(p, rect(), 24, Corners::all, islandStyle(), 1);
}

// The card takes taps on its empty parts, so they do not close the artwork.
void ExpandedControlsCard::mousePressEvent(QMouseEvent* event) { event->accept(); }
// The release matters as much as the press: the parent view closes on a left release, and
// QWidget's default handler would pass it up.
void ExpandedControlsCard::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// ---- ExpandedNowPlaying -------------------------------------------------------

ExpandedNowPlaying::ExpandedNowPlaying(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  setAccessibleName(QStringLiteral("Fechar a capa"));
}

void ExpandedNowPlaying::setInputs(const NowPlaying& nowPlaying, QWidget* lyrics, std::optional<LyricsToggle> card,
                                   LockCommandSender send, std::function<void()> close, bool reduceMotion) {
  nowPlaying_ = nowPlaying;
  artwork_.setData(nowPlaying.artworkData);
  close_ = std::move(close);
  // This view takes over the lyrics widget. Passing the same pointer keeps it, another one deletes
  // and replaces it, and null removes it, so a caller must not go on using the old pointer.
  if (lyrics_ != lyrics) {
    delete lyrics_.data();
    lyrics_ = lyrics;
    if (lyrics_) {
      lyrics_->setParent(this);
      lyrics_->show();
    }
  }
  if (card) {
    // A card whose toggle function is empty still shows the controls, but without a lyrics button.
    std::optional<LyricsToggle> toggle = card->toggle ? std::optional<LyricsToggle>(*card) : std::nullopt;
    if (!card_) {
      card_ = new ExpandedControlsCard(nowPlaying, toggle, send, clock_, this);
      card_->show();
    }
    // Also runs right after creation, because the card's constructor does not take the reduced
    // motion setting.
    card_->setInputs(nowPlaying, toggle, send, reduceMotion);
  } else if (card_) {
    delete card_;
    card_ = nullptr;
  }
  relayout();
  update();
}

// Works out the layout with and without lyrics and blends the two by the lyrics' presence, so the
// cover and card glide between them instead of jumping.
ExpandedNowPlaying::Places ExpandedNowPlaying::places() const {
  const bool card = card_ != nullptr;
  const auto without = LockScreenLayouts::expandedLayout(size(), card, false);
  const auto with = LockScreenLayouts::expandedLayout(size(), card, true);
  const double p = lyricsPresence();
  // Cover sides of 500 without and 400 with lyrics give 450 at a presence of 0.5.
  const auto lerp = [p](double a, double b) { return a + (b - a) * p; };
  const double side = lerp(without.coverSide, with.coverSide);
  const double cardWidth = lerp(without.cardWidth, with.cardWidth);
  const double columnWidth = std::max(side, cardWidth);
  const double cardHeight = card ? card_->cardHeight() : 0;
  const double columnHeight = side + (card ? 16 + cardHeight : 0);
  const double openColumn = std::max(with.coverSide, with.cardWidth);
  const double openRow = openColumn + 64 + with.lyricsWidth;
  const double rowWidth = lerp(std::max(without.coverSide, without.cardWidth), openRow);
  // Centres the whole row, then the cover within its column. In a width of 1200 with a 400 cover,
  // a narrower card and 400 of lyrics, the cover moves from 400 with no lyrics to 168, as the row
  // grows to 864.
  const double x = (width() - rowWidth) / 2 + (columnWidth - side) / 2;
  Places out;
  out.cover = QRectF(x, (height() - columnHeight) / 2, side, side);
  out.card = QRectF(out.cover.center().x() - cardWidth / 2, out.cover.bottom() + 16, cardWidth, cardHeight);
  // The lyrics stand where they end up and fade in or out there.
  out.lyrics = QRectF((width() - openRow) / 2 + openColumn + 64, 0, with.lyricsWidth, height());
  return out;
}

// The cover's resting place, before presentation() scales it.
QRectF ExpandedNowPlaying::coverRect() const { return places().cover; }

void ExpandedNowPlaying::setLyricsPresence(double presence) {
  if (presence == presence_) return;
  presence_ = presence;
  relayout();
  update();
}

void ExpandedNowPlaying::resizeEvent(QResizeEvent*) { relayout(); }

// Scale and opacity are handed in from outside while the view enters or leaves; unchanged values
// return early and cost no layout.
void ExpandedNowPlaying::setPresentation(double scale, double opacity) {
  if (scale == scale_ && opacity == opacity_) return;
  scale_ = scale;
  opacity_ = opacity;
  relayout();
  update();
}

QTransform ExpandedNowPlaying::presentation() const {
  const QPointF c = QRectF(rect()).center();
  // Moves the centre to the origin, scales, and moves it back. At 0.9 in a width of 1000, a point
  // at 100 lands at 140.
  return QTransform::fromTranslate(c.x(), c.y()).scale(scale_, scale_).translate(-c.x(), -c.y());
}

void ExpandedNowPlaying::relayout() {
  const Places at = places();
  // Entering and leaving, the card and the lyrics scale with the cover
  // about the view's centre.
  const QPointF centre = QRectF(rect()).center();
  if (card_) {
    // The geometry stays unscaled; the presentation set next does the scaling, so the two must not
    // both include scale_.
    card_->setGeometry(at.card.toRect());
    setWidgetPresentation(card_, scale_, centre, opacity_);
  }
  if (lyrics_) {
    lyrics_->setGeometry(at.lyrics.toRect());
    // The view's own fade and the lyrics' presence multiply, so lyrics half present in a
    // half-faded view show at 0.25. The presence is clamped here, though it stays unclamped in
    // setLyricsPresence().
    setWidgetPresentation(lyrics_, scale_, centre, opacity_ * std::clamp(presence_, 0.0, 1.0));
  }
}

void ExpandedNowPlaying::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The nearly invisible surface that closes the view when clicked.
  p.fillRect(rect(), Design::black(0.001));
  // Set after the fill, so the surface behind does not depend on the view's fade.
  p.setOpacity(opacity_);
  const QRectF cover = presentedCoverRect();
  // The corner, shadow radius and drop all scale with the cover, so it keeps its proportions while
  // it enters and leaves.
  artwork_.paint(p, cover, cover.width() * 0.04, {40 * scale_, 0.5, 20 * scale_});
}

void ExpandedNowPlaying::mouseReleaseEvent(QMouseEvent* event) {
  // A left release that reaches this view closes it, on the cover as well as beside it.
  if (event->button() == Qt::LeftButton && close_) close_();
}

}  // namespace zazur
