/*
 * Shows scrolling lyrics that follow playback and lets a click on a timed line seek to it. A
 * ticker, or any change of reading, timeline, options or size, leads to advance, which works out
 * the current frame and gives each row in the window new targets for place and highlight. Painting
 * samples those motions at the current time and draws from cached pictures: one per line and blur,
 * and one of the whole resting column. The caches and motions are keyed by row index, so they must
 * be dropped whenever the rows, the size or the type change.
 */
#include "Zazur/lyrics/LockLyricsView.h"

#include "Zazur/lyrics/KaraokeLineView.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/ImageEffects.h"
#include "Zazur/notch/design/LayerBlend.h"
#include "Zazur/notch/design/PaintCache.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <numbers>

namespace zazur {

namespace {

constexpr double rowPaddingX = 10;
constexpr double rowPaddingY = 6;

QFont lineFont(double fontSize) { return KaraokeLineView::font(fontSize); }

// The text wrapped at `width` with the extra line spacing; the lines'
// positions and the total height.
struct WrappedText {
  // Held by pointer because a QTextLayout cannot be copied or moved, while this struct is returned
  // by value.
  std::unique_ptr<QTextLayout> layout;
  double height = 0;
};

// Each line gets its width before its height is read, since the width decides which words it
// takes. The width is kept at 1 or more so that a view without a size still yields lines.
WrappedText wrap(const QString& text, double fontSize, double width) {
  WrappedText out;
  out.layout = std::make_unique<QTextLayout>(text, lineFont(fontSize));
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  out.layout->setTextOption(option);
  out.layout->beginLayout();
  double y = 0;
  bool first = true;
  for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
    line.setLineWidth(std::max(width, 1.0));
    // The extra spacing goes between lines only, so a text of one line is exactly one line high.
    if (!first) y += 0.08 * fontSize;
    line.setPosition(QPointF(0, y));
    y += line.height();
    first = false;
  }
  out.layout->endLayout();
  out.height = y;
  return out;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

const Motion& LockLyricsView::scrollSpring() {
  static const Motion m = Motion::spring(0.62, 0.84, 0);
  return m;
}

const Motion& LockLyricsView::highlightSpring() {
  static const Motion m = Motion::spring(0.5, 0.86, 0);
  return m;
}

LockLyricsView::LockLyricsView(LyricsTimeline timeline, NowPlaying nowPlaying, Options options, Clock& clock,
                               QWidget* parent)
    : QWidget(parent), timeline_(std::move(timeline)), nowPlaying_(std::move(nowPlaying)),
      options_(std::move(options)), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Letra"));
  // The interval is in seconds and the timer wants milliseconds: 0.05 becomes 50.
  ticker_.setInterval(int(LockLyricsLayout::frameInterval * 1000));
  connect(&ticker_, &QTimer::timeout, this, [this] {
    advance();
    update();
  });
  updateTicker();
}

void LockLyricsView::setNowPlaying(const NowPlaying& nowPlaying) {
  nowPlaying_ = nowPlaying;
  updateTicker();
  update();
}

void LockLyricsView::setTimeline(const LyricsTimeline& timeline) {
  // An equal timeline leaves motions under way alone instead of placing every row afresh.
  if (timeline == timeline_) return;
  timeline_ = timeline;
  rowHeights_.clear();
  lineImages_.clear();
  // The resting picture's key holds row numbers but no text, so new lyrics with the same numbers
  // would match it and show the old words.
  resting_.image = {};
  motion_.clear();
  lastAnchor_.reset();
  lastActive_.reset();
  advance();
  update();
}

void LockLyricsView::setOptions(const Options& options) {
  // Compared before the new options are stored. Heights depend on the type size alone, line
  // pictures also on the ink, and the resting picture is dropped on any change because its key
  // holds none of the options.
  const bool relayout = options.fontSize != options_.fontSize;
  if (relayout || options.ink != options_.ink) lineImages_.clear();
  resting_.image = {};
  options_ = options;
  if (relayout) rowHeights_.clear();
  advance();
  update();
}

void LockLyricsView::updateTicker() {
  if (nowPlaying_.state == PlaybackState::playing) {
    if (!ticker_.isActive()) ticker_.start();
  } else {
    ticker_.stop();
  }
  // Also runs when playback has stopped: with no more ticks to come, the rows must move to the
  // reading's position now.
  advance();
}

LockLyricsLayout::Frame LockLyricsView::currentFrame() const {
  // The clock is read on every call, so two calls may give different rows. Code that must agree
  // with itself keeps one frame and passes it on.
  return LockLyricsLayout::frame(timeline_, nowPlaying_, clock_.now(), options_.offset);
}

QString LockLyricsView::accessibilityValue() const {
  return LockLyricsLayout::accessibilityValue(timeline_, currentFrame().active);
}

// Wraps the text once and remembers the height, padding above and below included. Without a width
// or a line it answers one line's height and stores nothing, so a later call can still measure.
// The stored heights hold for one width and type size only.
double LockLyricsView::lineHeight(std::size_t row) const {
  if (const auto it = rowHeights_.find(row); it != rowHeights_.end()) return it->second;
  const auto* line = row < timeline_.rows().size() ? timeline_.rows()[row].asLine() : nullptr;
  if (!line || width() <= 0) return 1.25 * options_.fontSize;
  const double h = wrap(line->text, options_.fontSize, width()).height + 2 * rowPaddingY;
  rowHeights_[row] = h;
  return h;
}

// Brings the stored motions in line with the current frame: measure the rows in the window, work
// out their tops, forget rows that left, then place new rows and retarget the others. It draws
// nothing, so callers ask for an update themselves. Calling it again with nothing changed starts
// no motion.
void LockLyricsView::advance() {
  const auto frame = currentFrame();
  const double now = clock_.uptime();
  const bool relaid = size() != laidOutSize_;
  if (relaid) {
    // A new size places every row at once, without motion.
    laidOutSize_ = size();
    rowHeights_.clear();
    motion_.clear();
    lineImages_.clear();
    resting_.image = {};
  }
  std::map<std::size_t, double> measured;
  // Interludes are not measured; their room follows from the type size alone.
  for (std::size_t k = frame.first; k < frame.end; ++k)
    if (timeline_.rows()[k].asLine() && width() > 0) measured[k] = lineHeight(k);
  const auto tops = LockLyricsLayout::rowTops(timeline_, frame, measured, options_.fontSize, height());
  const bool anchorMoved = lastAnchor_ && *lastAnchor_ != frame.anchor;
  const bool activeChanged = !lastActive_ || *lastActive_ != frame.active;

  // Rows outside the window lose their motion and pictures, which keeps both bounded in long
  // lyrics. A row that comes back is treated as new.
  std::erase_if(motion_, [&](const auto& entry) { return entry.first < frame.first || entry.first >= frame.end; });
  std::erase_if(lineImages_, [&](const auto& entry) { return entry.first < frame.first || entry.first >= frame.end; });
  for (const auto& [k, top] : tops) {
    auto [it, added] = motion_.try_emplace(k);
    RowMotion& m = it->second;
    const double highlight = frame.active == k ? 1 : 0;
    // A new row starts at its place instead of sliding in from the top, and fades in there. After
    // a resize it appears at once.
    if (added) {
      m.top.jumpTo(top);
      m.highlight.jumpTo(highlight);
      if (relaid) m.appearance.jumpTo(1);
      else m.appearance.animateTo(1, Design::contentFade(), now);
      continue;
    }
    // The target is compared, not the current value; otherwise every tick during a scroll would
    // restart the spring.
    if (m.top.target() != top) {
      const Motion& move = options_.reduceMotion
                               ? Design::contentFade()
                               : scrollSpring().delayed(LockLyricsLayout::moveDelay(k, frame.anchor, false));
      // The staggered start belongs to a change of line. When only the rows' room changes, all of
      // them move together.
      if (anchorMoved) m.top.animateTo(top, move, now);
      else m.top.animateTo(top, options_.reduceMotion ? Design::contentFade() : scrollSpring(), now);
    }
    if (activeChanged && m.highlight.target() != highlight)
      m.highlight.animateTo(highlight, options_.reduceMotion ? Design::contentFade() : highlightSpring(), now);
  }
  lastAnchor_ = frame.anchor;
  lastActive_ = frame.active;
  setAccessibleDescription(LockLyricsLayout::accessibilityValue(timeline_, frame.active));
}

void LockLyricsView::resizeEvent(QResizeEvent*) { ensureLayout(); }

// Painting and hit testing call this first, so neither works with places made for another size.
void LockLyricsView::ensureLayout() {
  if (size() != laidOutSize_) advance();
}

// The line's end is needed to time its last word. These conditions must match those in paintLine:
// a row judged differently there would be frozen into the resting picture or redrawn for nothing.
bool LockLyricsView::isKaraokeRow(std::size_t k, const LockLyricsLayout::Frame& frame) const {
  if (!options_.karaoke || frame.active != k || !timeline_.isTimed()) return false;
  const auto words = timeline_.words(k);
  return words && !words->empty() && timeline_.lineEnd(k);
}

// Draws in one of two ways. While any row moves, every row is painted directly; once all are
// still, they come from one stored picture and only the karaoke line and the interlude dots are
// painted on top.
void LockLyricsView::paintEvent(QPaintEvent*) {
  if (timeline_.rows().empty()) return;
  ensureLayout();
  auto frame = currentFrame();
  // A frame drawn before the next tick still moves the rows to the new line.
  if (!lastActive_ || *lastActive_ != frame.active || lastAnchor_ != frame.anchor) {
    advance();
    frame = currentFrame();
  }
  const double now = clock_.uptime();
  QPainter p(this);
  // The rows' pictures are kept at the pixels they land on.
  paintRatio_ = PaintCache::ratioFor(p, *this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto topOf = [&](std::size_t k) {
    const auto it = motion_.find(k);
    return it != motion_.end() ? it->second.top.value(now) : 0.0;
  };
  const auto paintRow = [&](QPainter& painter, std::size_t k) {
    if (timeline_.rows()[k].asLine()) paintLine(painter, k, topOf(k), frame, now);
    else paintDots(painter, k, topOf(k), frame, now);
  };
  bool moving = false;
  for (const auto& [k, m] : motion_)
    if (m.top.isAnimating(now) || m.highlight.isAnimating(now) || m.appearance.isAnimating(now)) moving = true;
  // Interlude dots breathe and fill: they are drawn live like the karaoke line.
  const auto live = [&](std::size_t k) { return isKaraokeRow(k, frame) || !timeline_.rows()[k].asLine(); };
  // The places change with every paint here, so a stored picture would be out of date at once.
  if (moving) {
    resting_.image = {};
    for (std::size_t k = frame.first; k < frame.end; ++k) paintRow(p, k);
    return;
  }
  RestingFrame key;
  key.first = frame.first;
  key.end = frame.end;
  key.anchor = frame.anchor;
  key.active = frame.active;
  key.hovered = hoveredRow_;
  key.hovering = isHovering_;
  const qreal dpr = paintRatio_;
  // Built again when the window, the anchor, the active row or the hover changes, and also when
  // the view's size or the pixel ratio no longer fits the picture.
  if (resting_.image.isNull() || !(resting_ == key) || resting_.image.size() != size() * dpr) {
    key.image = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    key.image.setDevicePixelRatio(dpr);
    key.image.fill(Qt::transparent);
    QPainter rp(&key.image);
    rp.setRenderHint(QPainter::Antialiasing);
    rp.setRenderHint(QPainter::TextAntialiasing);
    rp.setRenderHint(QPainter::SmoothPixmapTransform);
    for (std::size_t k = frame.first; k < frame.end; ++k)
      if (!live(k)) paintRow(rp, k);
    // The painter has to finish before its image is moved into the cache.
    rp.end();
    resting_ = std::move(key);
    ++restingFrameBuilds_;
  }
  // Pixel for pixel: no filtering (which would also send it through the
  // raster engine's thread pool).
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QPointF(0, 0), resting_.image);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // These rows were left out of the stored picture, so they are added on every paint.
  for (std::size_t k = frame.first; k < frame.end; ++k)
    if (live(k)) paintRow(p, k);
}

namespace {

// Lines fade out towards both edges: transparent at 0, opaque from 14 % to
// 74 %, transparent at the bottom. The opacity at `y` of the view's height.
double edgeOpacity(double y, double height) {
  const double t = height > 0 ? y / height : 0;
  if (t <= 0 || t >= 1) return 0;
  // In a height of 400, y = 28 gives 0.07 / 0.14 = 0.5 on the way in, and y = 348 gives 0.13 /
  // 0.26 = 0.5 on the way out.
  if (t < 0.14) return t / 0.14;
  if (t > 0.74) return (1 - t) / 0.26;
  return 1;
}

// The share (0…255) each row of a row's layer keeps, its top at `top` in
// the view.
std::vector<quint32> edgeShares(const QImage& layer, double top, double height) {
  const qreal dpr = layer.devicePixelRatio();
  std::vector<quint32> shares(std::size_t(layer.height()));
  // Each pixel row is sampled at its centre and turned into view units: at a ratio of 2 the first
  // lies 0.25 below the layer's top.
  for (int y = 0; y < layer.height(); ++y)
    shares[std::size_t(y)] = quint32(std::lround(edgeOpacity(top + (y + 0.5) / dpr, height) * 255));
  return shares;
}

// The layer faded row by row (each channel times the share over 255, as
// the raster engine rounds it).
void fadeRows(QImage& layer, const std::vector<quint32>& shares) {
  const int width = layer.width();
  auto* pixels = reinterpret_cast<quint32*>(layer.bits());
  const qsizetype stride = layer.bytesPerLine() / 4;
  for (int y = 0; y < layer.height(); ++y) {
    const quint32 k = shares[std::size_t(y)];
    if (k == 255) continue;
    quint32* row = pixels + y * stride;
    for (int x = 0; x < width; ++x) {
      const quint32 c = row[x];
      // Two channels are scaled in one multiplication, each with eight spare bits above it for the
      // product. The next step divides by 255 with rounding: 200 at share 128 is 25600, and (25600
      // + 100 + 128) >> 8 gives 100.
      quint32 rb = (c & 0xff00ff) * k;
      rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
      quint32 ag = ((c >> 8) & 0xff00ff) * k;
      // No shift back is needed: after the sum, alpha and green already stand in their final
      // bytes.
      ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
      row[x] = rb | ag;
    }
  }
}

// `image` drawn into `placed` (in the painter's coordinates) straight into
// the frame where the painter allows; false where it does not.
bool blendImage(QPainter& p, const QImage& image, const QRectF& placed, const std::vector<quint32>& rowOpacity = {}) {
  const QTransform device = p.deviceTransform();
  // Only moves and an equal scale on both axes are taken; for anything else the caller draws
  // through the painter.
  if (device.type() > QTransform::TxScale || device.m11() != device.m22() || image.width() <= 0) return false;
  // Device pixels per image pixel: an image 400 pixels wide placed at 200 on a device scale of 2
  // gives 1, a plain copy.
  const double scale = device.m11() * placed.width() / image.width();
  return LayerBlend::draw(p, image, device.map(placed.topLeft()), scale, 1, rowOpacity);
}

// White text on black becomes the ink at the text's coverage.
QImage inked(const QImage& coverage, const QColor& ink) {
  QImage out(coverage.size(), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(coverage.devicePixelRatio());
  const int alpha = ink.alpha(), red = ink.red(), green = ink.green(), blue = ink.blue();
  const int width = coverage.width();
  for (int y = 0; y < coverage.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // The coverage is grey, so one channel is enough. The colours are multiplied by the
      // resulting alpha because the image format is premultiplied.
      const int a = qRed(in[x]) * alpha / 255;
      o[x] = qRgba(red * a / 255, green * a / 255, blue * a / 255, a);
    }
  }
  return out;
}

}  // namespace

// Gives the picture of a line at a given blur, made on first use, with the offset and pixel ratio
// needed to place it. The row must be a line, not an interlude. The result refers into
// lineImages_, so it has to be drawn before anything clears that cache.
const QImage& LockLyricsView::lineImage(std::size_t row, double blur, QPointF& origin, double& pixelRatio) {
  const auto& line = *timeline_.rows()[row].asLine();
  const qreal dpr = paintRatio_;
  auto& images = lineImages_[row];
  // Everything the picture depends on is compared, so a change in any of it makes the sharp
  // picture anew and drops the blurred ones.
  if (images.sharp.isNull() || images.text != line.text || images.width != width() ||
      images.fontSize != options_.fontSize || images.dpr != dpr || images.ink != options_.ink) {
    images = LineImages{line.text, double(width()), options_.fontSize, dpr, options_.ink, {}, {}, {}};
    const auto wrapped = wrap(line.text, options_.fontSize, width());
    // Room around the text for the blur to spread into.
    const double margin = 8;
    images.origin = QPointF(-margin, -margin);
    QImage coverage((QSizeF(width() + 2 * margin, wrapped.height + 2 * margin) * dpr).toSize(), QImage::Format_RGB32);
    coverage.setDevicePixelRatio(dpr);
    coverage.fill(Qt::black);
    {
      QPainter cp(&coverage);
      cp.setRenderHint(QPainter::TextAntialiasing);
      cp.setPen(Qt::white);
      wrapped.layout->draw(&cp, QPointF(margin, margin));
    }
    images.sharp = inked(coverage, options_.ink);
    images.blurred.clear();
    // Slot 0 holds the uncoloured coverage, not a finished picture. It cannot be handed out by
    // mistake, because level 0 returns the sharp image before the lookup.
    images.blurred[0] = coverage;  // kept to blur from
  }
  origin = images.origin;
  // Blur is cached in quarter steps, so nearby values share a picture: 0.9 becomes level 4 and 1.8
  // level 7.
  const int level = int(std::lround(blur * 4));
  if (level <= 0) {
    pixelRatio = dpr;
    return images.sharp;
  }
  // A light blur at full resolution; stronger ones at half resolution,
  // where the blur hides the lost detail anyway.
  const bool half = blur * dpr > 2.5;
  auto found = images.blurred.find(level);
  if (found == images.blurred.end()) {
    const QImage& coverage = images.blurred[0];
    QImage work = half ? coverage.scaled(coverage.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       : coverage.copy();
    // Half the pixels at half the ratio cover the same area of the view, so the line keeps its
    // size.
    work.setDevicePixelRatio(half ? dpr / 2 : dpr);
    // Three box passes of radius r spread like a Gaussian of sigma ≈ r.
    const double pixels = blur * (half ? dpr / 2 : dpr) * 0.6;
    ImageEffects::boxBlur(work, std::max(1, int(std::lround(pixels))));
    found = images.blurred.emplace(level, inked(work, options_.ink)).first;
  }
  pixelRatio = half ? dpr / 2 : dpr;
  return found->second;
}

// Paints one line at the given top: its look is blended from the highlight, then the hover
// background and the text are drawn, straight to the view or through a layer near the edges. The
// same drawing code serves both cases, since only the painter behind it differs.
void LockLyricsView::paintLine(QPainter& out, std::size_t k, double top, const LockLyricsLayout::Frame& frame,
                               double now) {
  const auto& line = *timeline_.rows()[k].asLine();
  (void)line;
  const double f = options_.fontSize;
  const auto motion = motion_.find(k);
  // Up to 1.2 is let through so the spring's overshoot shows in the scale: from 0.965 it can reach
  // 1.007. The opacity stops at 1.
  const double highlight = motion != motion_.end() ? std::clamp(motion->second.highlight.value(now), 0.0, 1.2) : 0;
  const double appearance = motion != motion_.end() ? std::clamp(motion->second.appearance.value(now), 0.0, 1.0) : 1;
  const std::optional<long> distance =
      frame.active ? std::optional(long(k) - long(*frame.active)) : std::nullopt;
  const auto look = LockLyricsLayout::lineLook(distance, !isHovering_, options_.reduceMotion);
  // The active row borrows the look of a neighbour as its starting point, so it brightens from
  // 0.32 with the highlight instead of jumping: halfway it is at 0.66.
  const auto rest = LockLyricsLayout::lineLook(distance == 0L ? std::optional(1L) : distance, !isHovering_,
                                               options_.reduceMotion);
  // Between the resting look and the active one as the highlight moves.
  const double opacity = lerp(rest.opacity, 1, std::min(highlight, 1.0)) * appearance;
  const double scale = lerp(rest.scale, 1, highlight);
  // The blur does not follow the highlight: it is gone as soon as the row becomes active.
  const double blur = distance == 0L ? 0 : look.blur;
  const double h = lineHeight(k);
  if (top + h < 0 || top > height() || opacity <= 0.002) return;

  // Rows inside the opaque band draw straight; rows at the edges through a
  // small layer that takes the fade.
  const bool faded = top < 0.14 * height() || top + h > 0.74 * height();
  QImage* layer = nullptr;
  QPainter layerPainter;
  QPainter* pp = &out;
  // Room on all sides for the hover background, which reaches past the text, and for the spread of
  // the blur.
  const double pad = rowPaddingX + 10;
  if (faded) {
    const qreal dpr = paintRatio_;
    const QSize pixels = (QSizeF(width() + 2 * pad, h + 2 * pad) * dpr).toSize();
    // Layers are reused by pixel size, and changing row heights would let them pile up. They are
    // cleared before the reference below is taken, which keeps it valid while the row is drawn.
    if (fadeLayers_.size() > 8) fadeLayers_.clear();
    QImage& buffer = fadeLayers_[{pixels.width(), pixels.height()}];
    if (buffer.isNull() || buffer.devicePixelRatio() != dpr) {
      buffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      buffer.setDevicePixelRatio(dpr);
    }
    // The buffer may still hold the last row painted with this size.
    buffer.fill(Qt::transparent);
    layer = &buffer;
    layerPainter.begin(layer);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    layerPainter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Shifts the view's coordinates so that the row's top lands at the pad inside the layer.
    layerPainter.translate(pad, pad - top);
    pp = &layerPainter;
  }
  QPainter& p = *pp;
  p.save();
  // Only timed lyrics can be clicked to seek, so only they show a hover. It is filled before the
  // scaling below and keeps its full size.
  if (timeline_.isTimed() && hoveredRow_ == k) {
    QPainterPath bg;
    bg.addRoundedRect(QRectF(-rowPaddingX, top, width() + 2 * rowPaddingX, h), 12, 12);
    QColor hover = options_.ink;
    hover.setAlphaF(0.1f);
    p.fillPath(bg, hover);
  }
  p.translate(0, top + rowPaddingY);
  p.scale(scale, scale);

  std::optional<std::pair<QStringList, std::vector<double>>> karaoke;
  if (options_.karaoke && frame.active == k && timeline_.isTimed()) {
    const auto words = timeline_.words(k);
    const auto end = timeline_.lineEnd(k);
    if (words && !words->empty() && end) {
      QStringList texts;
      for (const auto& w : *words) texts << w.text;
      karaoke.emplace(texts, KaraokeTiming::fill(*words, *end, frame.lyricTime));
    }
  }
  if (karaoke) {
    // The words carry their own dim and lit strengths, so only the fade-in is passed, not the
    // line's blended opacity.
    KaraokeLineView::paint(p, QRectF(0, 0, width(), h), karaoke->first, karaoke->second, f, options_.ink, appearance);
  } else {
    QPointF origin;
    double ratio = 1;
    const QImage& image = lineImage(k, blur, origin, ratio);
    p.setOpacity(opacity);
    const QRectF placed(origin, QSizeF(image.size()) / ratio);
    if (!blendImage(p, image, placed)) p.drawImage(placed, image);
  }
  p.restore();
  if (faded) {
    // The layer's pixels are read next, so its painter must be finished.
    layerPainter.end();
    // The fade taken by the blend as it draws the layer's rows (or, where
    // the painter does not allow it, first).
    std::vector<quint32> shares = edgeShares(*layer, top - pad, height());
    const QRectF placed(QPointF(-pad, top - pad), QSizeF(layer->size()) / layer->devicePixelRatio());
    std::vector<quint32> weights(shares.size());
    // Shares run to 255, the weights for the blend to 256: 255 becomes 256, 128 becomes 129 and
    // 127 stays.
    std::transform(shares.begin(), shares.end(), weights.begin(), [](quint32 k) { return k + (k >> 7); });
    if (!blendImage(out, *layer, placed, weights)) {
      // The fallback uses the shares, not the weights, and writes the fade into the layer itself.
      fadeRows(*layer, shares);
      out.drawImage(placed.topLeft(), *layer);
    }
  }
}

// Paints the three dots of the active interlude, filled by its progress and growing and shrinking
// with the clock.
void LockLyricsView::paintDots(QPainter& p, std::size_t k, double top, const LockLyricsLayout::Frame& frame,
                               double now) {
  const bool active = frame.active == k;
  if (!active) return;  // collapsed to no height, fully transparent
  const double f = options_.fontSize;
  const double dot = 0.36 * f;
  const bool breathing = !options_.reduceMotion;
  // Ease-in-out pulse of 1.6 s each way between scale 1 and 1.12.
  const double phase = breathing ? 0.5 - 0.5 * std::cos(std::numbers::pi * std::fmod(now, 3.2) / 1.6) : 0;
  auto look = LockLyricsLayout::dotsLook(timeline_.progress(k, frame.lyricTime), true, false);
  // The look is asked for without breathing, so a scale of 1 means the dots are still filling and
  // may pulse. The smaller closing scale is left as it is.
  if (breathing && look.scale == 1) look.scale = 1 + 0.12 * phase;
  p.save();
  p.translate(2, top + 1.25 * f / 2);
  p.scale(look.scale, look.scale);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    QColor dotColour = options_.ink;
    dotColour.setAlphaF(float(look.opacity[std::size_t(i)] * look.groupOpacity));
    p.setBrush(dotColour);
    // At size 20 each dot is 7.2 wide and they start 12.6 apart, centred on the middle of the
    // interlude's line.
    p.drawEllipse(QRectF(i * 1.75 * dot, -dot / 2, dot, dot));
  }
  p.restore();
}

// Tests the point against the places the rows have at this instant, so during a scroll it finds
// the line seen under the pointer. Interludes and the gaps between rows give nothing.
std::optional<std::size_t> LockLyricsView::rowAt(const QPointF& point) {
  ensureLayout();
  const double now = clock_.uptime();
  for (const auto& [k, m] : motion_) {
    if (!timeline_.rows()[k].asLine()) continue;
    const double top = m.top.value(now);
    if (point.y() >= top && point.y() < top + lineHeight(k)) return k;
  }
  return std::nullopt;
}

void LockLyricsView::enterEvent(QEnterEvent*) {
  isHovering_ = true;
  update();
}

void LockLyricsView::leaveEvent(QEvent*) {
  // Hovering lifts the blur from all lines, so leaving needs a repaint even if no row was marked.
  isHovering_ = false;
  hoveredRow_.reset();
  update();
}

void LockLyricsView::mouseMoveEvent(QMouseEvent* event) {
  isHovering_ = true;
  const auto row = timeline_.isTimed() ? rowAt(event->position()) : std::nullopt;
  // Repaints only when the pointer crosses to another row, not on every move.
  if (row != hoveredRow_) {
    hoveredRow_ = row;
    update();
  }
}

// A left click seeks through the callback in the options. Nothing happens for untimed lyrics,
// between rows, on a line without a start, or when no callback is set.
void LockLyricsView::mouseReleaseEvent(QMouseEvent* event) {
  if (!timeline_.isTimed() || event->button() != Qt::LeftButton) return;
  const auto row = rowAt(event->position());
  if (!row) return;
  const auto* line = timeline_.rows()[*row].asLine();
  const auto target = LockLyricsLayout::seekTarget(line ? line->start : std::nullopt, options_.offset);
  if (target && options_.seek) options_.seek(*target);
}

}  // namespace zazur
