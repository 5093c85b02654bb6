/*
 * Draws the player page and the backdrop behind it, and turns clicks and drags into player
 * commands. The view model's changed signal runs PlayerPageView::refresh(), which pushes the
 * reading and its colours into the header, progress row and control bar; their commands travel
 * back through the sender they were given. Motion follows one pattern: paintEvent() derives the
 * current frame from the shared clock, while a timer merely asks for repaints and stops itself
 * once the motion is over. The backdrop is fed separately, through setArtwork().
 */
#include "Zazur/nowplaying/PlayerPageView.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/design/Brand.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/Formatters.h"
#include "Zazur/notch/design/ImageEffects.h"
#include "Zazur/notch/design/ProgressCapsule.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/system/AccessoryViews.h"
#include "Zazur/system/WaveformIndicator.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace zazur {

namespace {

constexpr double kBounceDuration = 0.35;

QFont timeFont() { return Design::font(10, Design::Weight::medium); }

}  // namespace

void paintControlBarHover(QPainter& p, const QRectF& rect, bool hovered) {
  if (!hovered) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(continuousRoundedRect(rect, 10), Design::white(0.14));
  p.restore();
}

// ---- ControlBarButton -------------------------------------------------------

ControlBarButton::ControlBarButton(ControlButtonSpec config, QColor foreground, Clock& clock, QWidget* parent)
    : QAbstractButton(parent), config_(std::move(config)), foreground_(foreground), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(32, 32);
  setAccessibleName(config_.label);
  setToolTip(config_.label);
  ticker_.setInterval(1000 / 60);
  connect(&ticker_, &QTimer::timeout, this, [this] {
    // One timer serves both effects, so it runs for the longer of the two. The update() after the
    // stop paints the resting frame.
    if (clock_.uptime() - changedAt_ > std::max(Symbols::replaceDuration, kBounceDuration)) ticker_.stop();
    update();
  });
}

// Starts an effect only when the symbol really changes, so repeated readings with the same symbol
// neither start nor restart one. The comparison and the copy of the old symbol must come before
// config_ is overwritten. With both flags off, a new symbol simply appears at the next paint.
void ControlBarButton::setSpec(const ControlButtonSpec& config, const QColor& foreground, bool replaces, bool bounces) {
  const bool symbolChanged = config.symbol != config_.symbol;
  if (symbolChanged && (replaces || bounces)) {
    // A bounce without replacement clears the old symbol, so paintEvent() reaches its scaled
    // drawing instead of the replacing branch.
    previousSymbol_ = replaces ? config_.symbol : QString();
    bouncing_ = bounces;
    changedAt_ = clock_.uptime();
    ticker_.start();
  }
  config_ = config;
  foreground_ = foreground;
  setAccessibleName(config_.label);
  setToolTip(config_.label);
  update();
}

void ControlBarButton::enterEvent(QEnterEvent*) {
  hovered_ = true;  // no animation
  update();
}

void ControlBarButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void ControlBarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, 32, 32);
  paintControlBarHover(p, box, hovered_);
  const double since = clock_.uptime() - changedAt_;
  Symbols::Style style;
  style.pointSize = config_.size;
  style.color = foreground_;
  double scale = 1;
  // Half a sine wave: the scale is 1 at the start, peaks at 1.22 after 0.175 s and is back at 1
  // after 0.35 s, so the symbol does not jump when the condition lapses.
  if (bouncing_ && since < kBounceDuration) scale = 1 + 0.22 * std::sin(std::numbers::pi * since / kBounceDuration);
  // While a replacement runs it is drawn alone; the bounce scale applies only past this return.
  if (!previousSymbol_.isEmpty() && since < Symbols::replaceDuration) {
    Symbols::paintReplacing(p, box, previousSymbol_, config_.symbol, style, since / Symbols::replaceDuration);
    return;
  }
  // Moving the origin to the centre and back makes the symbol grow around its middle rather than
  // its top-left corner.
  p.translate(box.center());
  p.scale(scale, scale);
  p.translate(-box.center());
  Symbols::paint(p, box, config_.symbol, style);
}

// ---- ProgressRow --------------------------------------------------------------

ProgressRow::ProgressRow(Clock& clock, PlayerCommandSender send, QWidget* parent)
    : QWidget(parent), clock_(clock), send_(std::move(send)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, Qt sends moves only while a button is held, and hovering would go unnoticed.
  setMouseTracking(true);
  setFixedHeight(14);
  // A periodic timeline redraws the row every second from the observation
  // time; no position updates are needed.
  timeline_.setInterval(int(PlayerProgress::redrawInterval * 1000));
  connect(&timeline_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  timeline_.start();
  animation_.setInterval(1000 / 60);
  connect(&animation_, &QTimer::timeout, this, [this] {
    if (!height_.isAnimating(clock_.uptime())) animation_.stop();
    update();
  });
}

// Takes a new reading without touching the gesture, so one that arrives during a drag does not
// pull the bar from the pointer. Hovering is dropped when the new track cannot be scrubbed, and
// that must happen before refreshHeight(), whose target depends on it.
void ProgressRow::setReading(const NowPlaying& reading, const QColor& tint) {
  reading_ = reading;
  tint_ = tint;
  if (!PlayerProgress::isScrubbable(reading_.track.duration)) hovering_ = false;
  refreshHeight();
  update();
}

double ProgressRow::elapsed() const { return PlayerProgress::elapsed(reading_, clock_.now()); }

double ProgressRow::shownFraction() const {
  return PlayerProgress::fraction(elapsed(), reading_.track.duration, gesture_.dragFraction());
}

QString ProgressRow::leftText() const {
  return Formatters::duration(PlayerProgress::leftTime(elapsed(), reading_.track.duration, gesture_.dragFraction()));
}

QString ProgressRow::rightText() const { return Formatters::duration(reading_.track.duration); }

double ProgressRow::targetBarHeight() const {
  return PlayerProgress::barHeight(gesture_.isDragging(), hovering_,
                                   PlayerProgress::isScrubbable(reading_.track.duration));
}

// The bar gets what the two time texts leave, with 8 points on each side. In a row 200 wide with
// texts of 24 and 26, it starts at 32 and is 134 wide. It is measured anew on each call, because
// the left text changes with playback and dragging.
QRectF ProgressRow::barRect() const {
  const double left = Design::monospacedDigitsWidth(timeFont(), leftText());
  const double right = Design::monospacedDigitsWidth(timeFont(), rightText());
  return QRectF(left + 8, 0, std::max(0.0, width() - left - right - 16), 14);
}

void ProgressRow::refreshHeight() {
  const double target = targetBarHeight();
  // Compares with the target, not the current height, so the many mouse moves during an animation
  // do not restart it.
  if (target == height_.target()) return;
  height_.animateTo(target, Motion::easeOut(PlayerProgress::heightAnimation), clock_.uptime());
  animation_.start();
}

void ProgressRow::setHovering(bool hovering) {
  // Hovering counts only on a scrubbable bar.
  hovering = hovering && PlayerProgress::isScrubbable(reading_.track.duration);
  if (hovering == hovering_) return;
  hovering_ = hovering;
  refreshHeight();
  update();
}

void ProgressRow::mousePressEvent(QMouseEvent* e) {
  const QRectF bar = barRect();
  // A press on the time texts starts no drag. From here on x is measured from the bar's left edge,
  // as the gesture expects.
  if (!bar.contains(e->position())) return;
  gesture_.changed(e->position().x() - bar.left(), bar.width(), reading_.track.duration);
  refreshHeight();
  update();
}

void ProgressRow::mouseMoveEvent(QMouseEvent* e) {
  const QRectF bar = barRect();
  if (e->buttons() & Qt::LeftButton) {
    // A running drag goes on outside the bar, where the fraction is clamped to 0 or 1. A press
    // that began outside the bar has no drag to continue. Hovering is not updated while the button
    // is held.
    if (gesture_.isDragging()) gesture_.changed(e->position().x() - bar.left(), bar.width(), reading_.track.duration);
  } else {
    setHovering(bar.contains(e->position()));
  }
  refreshHeight();
  update();
}

void ProgressRow::mouseReleaseEvent(QMouseEvent* e) {
  if (!gesture_.isDragging() && !barRect().contains(e->position())) return;
  // The bar must be measured before ended() clears the drag: the left text then returns from the
  // dragged time to the elapsed time, which can change its width and move the bar under the
  // pointer.
  const QRectF bar = barRect();
  const auto seek = gesture_.ended(e->position().x() - bar.left(), bar.width(), reading_.track.duration);
  refreshHeight();
  update();
  // Sent last, once the row's own state is settled, so anything the sender sets off finds the drag
  // already over. Without a scrubbable duration there is no seek to send.
  if (seek && send_) send_(*seek);
}

void ProgressRow::leaveEvent(QEvent*) { setHovering(false); }

void ProgressRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(timeFont());
  p.setPen(Design::white(0.55));  // secondary
  const QRectF bar = barRect();
  // The bar starts 8 points after the left text, so taking 8 off its left edge gives back exactly
  // that text's width.
  Design::drawMonospacedDigits(p, QRectF(0, 0, bar.left() - 8, 14), Qt::AlignLeft | Qt::AlignVCenter, leftText(),
                               timeFont());
  Design::drawMonospacedDigits(p, QRectF(bar.right() + 8, 0, width() - bar.right() - 8, 14),
                               Qt::AlignRight | Qt::AlignVCenter, rightText(), timeFont());
  ProgressCapsule{shownFraction(), tint_, height_.value(clock_.uptime()), Qt::white}.paint(p, bar);
}

// ---- GlassControlBar ------------------------------------------------------------

GlassControlBar::GlassControlBar(Clock& clock, PlayerCommandSender send, std::function<void(bool)> onAirPlayPopoverChange,
                                 const OutputMenuMaker& makeOutputMenu, QWidget* parent)
    : QWidget(parent), clock_(clock), send_(std::move(send)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedHeight(int(ControlBar::height));
  // The left button is made from an empty reading and stays hidden until setReading() gives it a
  // real role. Later changes swap its spec, so the widget itself stays the same.
  left_ = makeButton(ControlBar::openApp(NowPlaying()), Qt::white);
  left_->hide();
  previous_ = makeButton(ControlBar::previous(), Qt::white);
  playPause_ = makeButton(ControlBar::playPause(PlaybackState::paused), Qt::white);
  next_ = makeButton(ControlBar::next(), Qt::white);
  // The output menu is optional: there may be no maker, and a maker may return null. resizeEvent()
  // therefore checks the slot too.
  if (makeOutputMenu) outputMenu_ = makeOutputMenu(this, std::move(onAirPlayPopoverChange));
  if (outputMenu_) outputMenu_->setAccessibleName(ControlBar::outputMenuLabel);
}

ControlBarButton* GlassControlBar::makeButton(const ControlButtonSpec& config, const QColor& foreground) {
  auto* b = new ControlBarButton(config, foreground, clock_, this);
  connect(b, &QAbstractButton::clicked, this, [this, b] {
    // The command is read at the click, not captured when the button is made, so a button whose
    // spec has changed sends its current command.
    if (send_) send_(b->config().command);
  });
  return b;
}

// isVisibleTo() tells whether the button would show if the bar did, so the answer holds even while
// the whole page is hidden.
ControlBarButton* GlassControlBar::leftButton() const { return left_->isVisibleTo(this) ? left_ : nullptr; }

void GlassControlBar::setReading(const NowPlaying& reading, PlayerLeftButton leftButton,
                                 std::optional<QColor> heartColor, const QColor& controlTint) {
  const LeftControl left = LeftControl::make(reading, leftButton, heartColor);
  // The first reading has nothing to compare with and never bounces. An unknown flag that becomes
  // known counts as a change. reading_ is replaced at the end of the method, since this line needs
  // the former one.
  const bool favoriteChanged = reading_ && reading_->isFavorite != reading.isFavorite;
  if (left.button) {
    left_->setSpec(*left.button, left.button->foreground.value_or(QColor(Qt::white)), false,
                   left.bouncesOnFavoriteChange && favoriteChanged);
    left_->show();
  } else {
    left_->hide();  // the 32-point gap stays: the frames do not move
  }
  previous_->setSpec(ControlBar::previous(), controlTint);
  // The last argument asks for the symbol to be replaced with an animation, which only play and
  // pause use here.
  playPause_->setSpec(ControlBar::playPause(reading.state), controlTint, true);
  next_->setSpec(ControlBar::next(), controlTint);
  reading_ = reading;
}

void GlassControlBar::resizeEvent(QResizeEvent*) {
  const auto frames = ControlBar::buttonFrames(width());
  // The order must match the slots of buttonFrames(): left control, previous, play/pause, next,
  // output menu.
  QWidget* items[] = {left_, previous_, playPause_, next_, outputMenu_};
  for (int i = 0; i < 5; ++i)
    if (items[i]) items[i]->setGeometry(frames[std::size_t(i)].toRect());
}

// ---- NowPlayingHeader ---------------------------------------------------------

NowPlayingHeader::NowPlayingHeader(double artworkSize, double titleSize, LevelMeterFeeds levels, Clock& clock,
                                   QWidget* parent)
    : QWidget(parent), artworkSize_(artworkSize), titleSize_(titleSize), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedHeight(int(std::ceil(artworkSize)));
  artwork_ = new ArtworkView(std::nullopt, artworkSize, 10, this);
  waveform_ = new WaveformIndicator(levels, false, Qt::white, 14, clock, this);
}

void NowPlayingHeader::setReading(const NowPlaying& reading, std::optional<HeadphoneModel> headphone,
                                  const QColor& artworkColor) {
  artwork_->setData(reading.artworkData);
  // A width of -1 marks the cached lines as stale. paintEvent() never computes a negative width,
  // so the mark cannot match and the text is laid out again.
  if (title_ != reading.track.title || subtitle_ != reading.subtitle()) lines_.width = -1;
  title_ = reading.track.title;
  subtitle_ = reading.subtitle();
  // The glyph is rebuilt only when the model changes, so ordinary readings keep the existing
  // widget.
  if (headphone != headphoneModel_) {
    delete headphone_;
    headphone_ = nullptr;
    headphoneModel_ = headphone;
    if (headphone) {
      headphone_ = new HeadphoneGlyph(symbolName(*headphone), 30, true, std::nullopt, clock_, this);
      // A child created after its parent is already on screen stays hidden until it is shown
      // explicitly.
      headphone_->show();
    }
  }
  waveform_->setPlaying(reading.state == PlaybackState::playing);
  waveform_->setColor(artworkColor);
  place();
  update();
}

// Places the children from the right edge inwards. In a header 300 wide with a waveform of 20, the
// waveform sits at 280 and the 30-point headphone glyph at 238, with 12 between them. paintEvent()
// reserves the same widths for the text, so the two must change together.
void NowPlayingHeader::place() {
  const double h = height();
  artwork_->move(0, int(std::lround((h - artworkSize_) / 2)));
  double right = width();
  const QSize wave = waveform_->size();
  waveform_->move(int(std::lround(right - wave.width())), int(std::lround((h - wave.height()) / 2)));
  right -= wave.width() + 12;
  if (headphone_) headphone_->move(int(std::lround(right - 30)), int(std::lround((h - 30) / 2)));
}

void NowPlayingHeader::resizeEvent(QResizeEvent*) {
  // The line boxes also depend on the height, which the width check in paintEvent() would miss.
  lines_.width = -1;
  place();
}

void NowPlayingHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The artwork's shadow (black 0.4, radius 6, 3 points down), drawn once:
  // faint under the placeholder, whose tile is mostly clear.
  const double blur = 6, margin = blur * 3;
  const QImage shadow = tileShadow(artworkSize_, 10, blur, artwork_->isPlaceholder() ? 0.04 : 0.4,
                                  PaintCache::ratioFor(p, *this));
  p.drawImage(QPointF(artwork_->x() - margin, artwork_->y() + 3 - margin), shadow);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double left = artworkSize_ + 12;
  double right = width() - waveform_->width() - 12;
  if (headphone_) right -= 30 + 12;
  const double w = std::max(0.0, right - left);
  const QFont titleFont = Design::font(titleSize_, Design::Weight::semibold);
  const QFont subtitleFont = Design::font(titleSize_ - 2);
  // Measuring and eliding run only when the available width differs or the cache was marked stale;
  // other paints reuse the prepared text.
  if (lines_.width != w) {
    const QFontMetricsF tf(titleFont), sf(subtitleFont);
    const double block = tf.height() + 2 + sf.height();
    const double y = (height() - block) / 2;
    lines_.width = w;
    lines_.titleBox = QRectF(left, y, w, tf.height());
    lines_.subtitleBox = QRectF(left, y + tf.height() + 2, w, sf.height());
    lines_.title = QStaticText(tf.elidedText(title_, Qt::ElideRight, w));
    lines_.subtitle = QStaticText(sf.elidedText(subtitle_, Qt::ElideRight, w));
    for (QStaticText* text : {&lines_.title, &lines_.subtitle}) {
      // By default QStaticText guesses the format, so a track title that looks like markup would
      // be rendered as rich text.
      text->setTextFormat(Qt::PlainText);
      text->setPerformanceHint(QStaticText::AggressiveCaching);
    }
    // Laid out with the font it is drawn in, so that the size used for centring below is the right
    // one.
    lines_.title.prepare(QTransform(), titleFont);
    lines_.subtitle.prepare(QTransform(), subtitleFont);
  }
  // Left-aligned, centred in each line's box.
  auto draw = [&p](const QRectF& box, const QStaticText& text) {
    p.drawStaticText(QPointF(box.left(), box.center().y() - text.size().height() / 2), text);
  };
  p.setFont(titleFont);
  p.setPen(Qt::white);
  draw(lines_.titleBox, lines_.title);
  p.setFont(subtitleFont);
  p.setPen(Design::white(0.55));
  draw(lines_.subtitleBox, lines_.subtitle);
}

// ---- PlayerPageView -------------------------------------------------------------

PlayerPageView::PlayerPageView(NotchViewModel& viewModel, LevelMeterFeeds levels,
                               GlassControlBar::OutputMenuMaker makeOutputMenu, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Feeds passed in by the caller win; the view model fills only those that are missing.
  if (!levels.levels) levels.levels = viewModel.audioLevels();
  if (!levels.isActive) levels.isActive = viewModel.audioLevelsActive();
  auto send = [vm = &viewModel](const PlayerCommand& c) { vm->send(c); };
  header_ = new NowPlayingHeader(40, 13, levels, viewModel.clock(), this);
  progress_ = new ProgressRow(viewModel.clock(), send, this);
  // The QPointer becomes null when the view model is destroyed, so a popover that reports after
  // that changes nothing.
  QPointer<NotchViewModel> vm(&viewModel);
  controls_ = new GlassControlBar(
      viewModel.clock(), send,
      [vm](bool open) {
        if (vm) vm->isAirPlayPopoverOpen = open;
      },
      makeOutputMenu, this);
  connect(&viewModel, &NotchViewModel::changed, this, &PlayerPageView::refresh);
  refresh();
}

// Shows the three parts only while there is a reading; otherwise they keep their last content,
// hidden. The progress row and waveform take the artwork colour whatever the settings say, while
// the buttons follow the tint setting through controlTint.
void PlayerPageView::refresh() {
  const auto& reading = viewModel_.nowPlaying();
  header_->setVisible(reading.has_value());
  progress_->setVisible(reading.has_value());
  controls_->setVisible(reading.has_value());
  if (reading) {
    SettingsStore& s = viewModel_.settings();
    const PlayerPageLook look = PlayerPageLook::make(*reading, s.heartMatchesSongColor(), s.tintControls());
    header_->setReading(*reading, viewModel_.playerHeadphone(), look.artworkColor);
    progress_->setReading(*reading, look.artworkColor);
    controls_->setReading(*reading, s.leftButton(), look.heartColor, look.controlTint);
  }
  setAccessibleName(reading ? reading->track.title : PlayerEmptyState::title);
  update();
}

// With parts 40, 14 and 32 high the column is 98. In a page 120 high it starts at 11, the row
// follows at 57 and the bar at 77.
void PlayerPageView::place() {
  // A centred column with spacing 6: header, progress row, control bar.
  const double total = header_->height() + 6 + progress_->height() + 6 + controls_->height();
  int y = int(std::lround((height() - total) / 2));
  header_->setGeometry(0, y, width(), header_->height());
  y += header_->height() + 6;
  progress_->setGeometry(0, y, width(), progress_->height());
  y += progress_->height() + 6;
  controls_->setGeometry(0, y, width(), controls_->height());
}

void PlayerPageView::resizeEvent(QResizeEvent*) { place(); }

void PlayerPageView::paintEvent(QPaintEvent*) {
  if (!showsEmptyState()) return;
  // Nothing plays: the brand mark over the title and the hint, in white.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The height follows from the fixed mark width, so the brand's proportions hold.
  const double markHeight = PlayerEmptyState::markWidth / Brand::markAspectRatio;
  const QFont titleFont = Design::font(15, Design::Weight::semibold);
  const QFont bodyFont = Design::font(11);
  const QFontMetricsF tf(titleFont), bf(bodyFont);
  const double total = markHeight + 6 + tf.height() + 2 + bf.height();
  double y = (height() - total) / 2;
  Brand::paintMark(p, QRectF((width() - PlayerEmptyState::markWidth) / 2, y, PlayerEmptyState::markWidth, markHeight),
                   QColor(Qt::white));
  y += markHeight + 6;
  p.setPen(Qt::white);
  p.setFont(titleFont);
  p.drawText(QRectF(0, y, width(), tf.height()), Qt::AlignCenter, PlayerEmptyState::title);
  y += tf.height() + 2;
  p.setFont(bodyFont);
  p.setPen(Design::white(0.7));
  // The hint is shortened with an ellipsis when the page is too narrow for it.
  p.drawText(QRectF(0, y, width(), bf.height()), Qt::AlignCenter,
             bf.elidedText(PlayerEmptyState::description, Qt::ElideRight, width()));
}

// ---- PlayerBackdrop --------------------------------------------------------------


PlayerBackdrop::PlayerBackdrop(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Mouse events pass through the backdrop, so it never takes clicks meant for other widgets.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  ticker_.setInterval(1000 / 60);
  connect(&ticker_, &QTimer::timeout, this, [this] {
    if (!fade_.isAnimating(clock_.uptime())) {
      ticker_.stop();
      // Once the fade is over the old image has no opacity left, so its memory is released.
      previous_ = QImage();
    }
    update();
  });
}

bool PlayerBackdrop::draws(PlayerStyle style, const ArtworkImage& artwork) {
  return style == PlayerStyle::fullArt && !artwork.isPlaceholder();
}

// Builds the blurred layer small and enlarges it, which costs far less than blurring at full size.
// For 400 by 160 the work size is 100 by 40: a square cover becomes 100 by 100, and its middle 40
// rows are kept. Null artwork or an empty size gives a null image, which paintEvent() skips.
QImage PlayerBackdrop::blurredArtwork(const QImage& artwork, QSize size) {
  if (artwork.isNull() || size.isEmpty()) return {};
  // Work at a quarter of the size; radius 16 becomes 4 there.
  constexpr int factor = 4;
  const QSize small(std::max(1, size.width() / factor), std::max(1, size.height() / factor));
  QImage scaled = artwork.scaled(small, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  scaled = scaled.copy((scaled.width() - small.width()) / 2, (scaled.height() - small.height()) / 2, small.width(),
                       small.height())
               .convertToFormat(QImage::Format_RGB32);  // opaque blur
  // The quarter-size radius of 4 is halved again to a box radius of 2.
  ImageEffects::boxBlur(scaled, 16 / factor / 2);
  ImageEffects::saturate(scaled, 1.35);
  return scaled.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PlayerBackdrop::setArtwork(const std::optional<QByteArray>& artwork, PlayerStyle style) {
  // Must be asked before the artwork and style are replaced, because it decides whether there is
  // an old layer to fade out.
  const bool wasDrawing = isDrawing();
  const bool changed = artwork != artwork_.data() || style != style_;
  // The view model's signal also fires for unrelated changes; without this return each of them
  // would blur again and restart the fade.
  if (!changed) return;
  const QImage old = wasDrawing ? blurred_ : QImage();
  artwork_.setData(artwork);
  style_ = style;
  // A style or artwork that draws nothing leaves this null, so the old layer fades out to nothing.
  blurred_ = isDrawing() ? blurredArtwork(artwork_.image(), size()) : QImage();
  // A new artwork replaces the layer: the old one fades out, the new in.
  previous_ = old;
  fade_.jumpTo(0);
  fade_.animateTo(1, Design::contentFade(), clock_.uptime());
  ticker_.start();
  update();
}

void PlayerBackdrop::resizeEvent(QResizeEvent*) {
  // Artwork can arrive before the widget has its size, so the blur is rebuilt here from the kept
  // image. An old layer still fading out is not rebuilt; it is stretched to the new rectangle when
  // drawn.
  blurred_ = isDrawing() ? blurredArtwork(artwork_.image(), size()) : QImage();
}

void PlayerBackdrop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double u = std::clamp(fade_.value(clock_.uptime()), 0.0, 1.0);
  // Each layer carries its own darkening at the same opacity as its image, so nothing is darkened
  // where there is no artwork. A quarter into the fade the old layer is drawn at 0.66 and the new
  // one at 0.22.
  auto layer = [&](const QImage& image, double opacity) {
    if (image.isNull() || opacity <= 0) return;
    p.save();
    p.setOpacity(0.88 * opacity);
    const QRectF r(rect());
    p.drawImage(r, image);
    p.fillRect(r, Design::black(0.38));
    // The gradient darkens the top and bottom edges and leaves the middle clear.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Design::black(0.35));
    g.setColorAt(0.5, Qt::transparent);
    g.setColorAt(1, Design::black(0.45));
    p.fillRect(r, g);
    p.restore();
  };
  // The old layer goes first, so the new one appears on top of it.
  layer(previous_, 1 - u);
  layer(blurred_, u);
}

}  // namespace zazur
