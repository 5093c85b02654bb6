#include "Zazur/lyrics/LockLyricsView.h"

#include "Zazur/lyrics/KaraokeLineView.h"
#include "Zazur/notch/design/Design.h"

#include <QEnterEvent>
#include <QImage>
#include <QLinearGradient>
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
  std::unique_ptr<QTextLayout> layout;
  double height = 0;
};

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
  if (timeline == timeline_) return;
  timeline_ = timeline;
  rowHeights_.clear();
  motion_.clear();
  lastAnchor_.reset();
  lastActive_.reset();
  advance();
  update();
}

void LockLyricsView::setOptions(const Options& options) {
  const bool relayout = options.fontSize != options_.fontSize;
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
  advance();
}

LockLyricsLayout::Frame LockLyricsView::currentFrame() const {
  return LockLyricsLayout::frame(timeline_, nowPlaying_, clock_.now(), options_.offset);
}

QString LockLyricsView::accessibilityValue() const {
  return LockLyricsLayout::accessibilityValue(timeline_, currentFrame().active);
}

double LockLyricsView::lineHeight(std::size_t row) const {
  if (const auto it = rowHeights_.find(row); it != rowHeights_.end()) return it->second;
  const auto* line = row < timeline_.rows().size() ? timeline_.rows()[row].asLine() : nullptr;
  if (!line || width() <= 0) return 1.25 * options_.fontSize;
  const double h = wrap(line->text, options_.fontSize, width()).height + 2 * rowPaddingY;
  rowHeights_[row] = h;
  return h;
}

void LockLyricsView::advance() {
  const auto frame = currentFrame();
  const double now = clock_.uptime();
  const bool relaid = size() != laidOutSize_;
  if (relaid) {
    // A new size places every row at once, without motion.
    laidOutSize_ = size();
    rowHeights_.clear();
    motion_.clear();
  }
  std::map<std::size_t, double> measured;
  for (std::size_t k = frame.first; k < frame.end; ++k)
    if (timeline_.rows()[k].asLine() && width() > 0) measured[k] = lineHeight(k);
  const auto tops = LockLyricsLayout::rowTops(timeline_, frame, measured, options_.fontSize, height());
  const bool anchorMoved = lastAnchor_ && *lastAnchor_ != frame.anchor;
  const bool activeChanged = !lastActive_ || *lastActive_ != frame.active;

  std::erase_if(motion_, [&](const auto& entry) { return entry.first < frame.first || entry.first >= frame.end; });
  for (const auto& [k, top] : tops) {
    auto [it, added] = motion_.try_emplace(k);
    RowMotion& m = it->second;
    const double highlight = frame.active == k ? 1 : 0;
    if (added) {
      m.top.jumpTo(top);
      m.highlight.jumpTo(highlight);
      if (relaid) m.appearance.jumpTo(1);
      else m.appearance.animateTo(1, Design::contentFade(), now);
      continue;
    }
    if (m.top.target() != top) {
      const Motion& move = options_.reduceMotion
                               ? Design::contentFade()
                               : scrollSpring().delayed(LockLyricsLayout::moveDelay(k, frame.anchor, false));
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

void LockLyricsView::ensureLayout() {
  if (size() != laidOutSize_) advance();
}

void LockLyricsView::paintEvent(QPaintEvent*) {
  if (timeline_.rows().empty()) return;
  ensureLayout();
  const auto frame = currentFrame();
  const double now = clock_.uptime();
  const qreal dpr = devicePixelRatioF();
  QImage canvas((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(dpr);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (std::size_t k = frame.first; k < frame.end; ++k) {
      const auto it = motion_.find(k);
      const double top = it != motion_.end() ? it->second.top.value(now) : 0;
      if (timeline_.rows()[k].asLine()) paintLine(p, k, top, frame, now);
      else paintDots(p, k, top, frame, now);
    }
    // Lines fade out towards both edges.
    QLinearGradient mask(0, 0, 0, height());
    mask.setColorAt(0, QColor(0, 0, 0, 0));
    mask.setColorAt(0.14, QColor(0, 0, 0, 255));
    mask.setColorAt(0.74, QColor(0, 0, 0, 255));
    mask.setColorAt(1, QColor(0, 0, 0, 0));
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(rect(), mask);
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), canvas);
}

void LockLyricsView::paintLine(QPainter& p, std::size_t k, double top, const LockLyricsLayout::Frame& frame,
                               double now) {
  const auto& line = *timeline_.rows()[k].asLine();
  const double f = options_.fontSize;
  const auto motion = motion_.find(k);
  const double highlight = motion != motion_.end() ? std::clamp(motion->second.highlight.value(now), 0.0, 1.2) : 0;
  const double appearance = motion != motion_.end() ? std::clamp(motion->second.appearance.value(now), 0.0, 1.0) : 1;
  const std::optional<long> distance =
      frame.active ? std::optional(long(k) - long(*frame.active)) : std::nullopt;
  const auto look = LockLyricsLayout::lineLook(distance, !isHovering_, options_.reduceMotion);
  const auto rest = LockLyricsLayout::lineLook(distance == 0L ? std::optional(1L) : distance, !isHovering_,
                                               options_.reduceMotion);
  // Between the resting look and the active one as the highlight moves.
  const double opacity = lerp(rest.opacity, 1, std::min(highlight, 1.0)) * appearance;
  const double scale = lerp(rest.scale, 1, highlight);
  const double blur = distance == 0L ? 0 : look.blur;
  const double h = lineHeight(k);

  p.save();
  if (timeline_.isTimed() && hoveredRow_ == k) {
    QPainterPath bg;
    bg.addRoundedRect(QRectF(-rowPaddingX, top, width() + 2 * rowPaddingX, h), 12, 12);
    p.fillPath(bg, Design::white(0.1));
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
    KaraokeLineView::paint(p, QRectF(0, 0, width(), h), karaoke->first, karaoke->second, f, Qt::white, appearance);
  } else {
    const auto wrapped = wrap(line.text, f, width());
    // Blur stand-in: the text spread over a small ring at a lower opacity.
    const int taps = blur > 0.2 ? 6 : 1;
    for (int i = 0; i < taps; ++i) {
      const double angle = 2 * std::numbers::pi * i / taps;
      const QPointF shift = taps > 1 ? QPointF(std::cos(angle), std::sin(angle)) * blur * 0.6 : QPointF();
      p.setOpacity(opacity / (taps > 1 ? taps * 0.55 : 1));
      p.setPen(Qt::white);
      wrapped.layout->draw(&p, shift);
    }
  }
  p.restore();
}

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
  if (breathing && look.scale == 1) look.scale = 1 + 0.12 * phase;
  p.save();
  p.translate(2, top + 1.25 * f / 2);
  p.scale(look.scale, look.scale);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    p.setBrush(Design::white(look.opacity[std::size_t(i)] * look.groupOpacity));
    p.drawEllipse(QRectF(i * 1.75 * dot, -dot / 2, dot, dot));
  }
  p.restore();
}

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
  isHovering_ = false;
  hoveredRow_.reset();
  update();
}

void LockLyricsView::mouseMoveEvent(QMouseEvent* event) {
  isHovering_ = true;
  const auto row = timeline_.isTimed() ? rowAt(event->position()) : std::nullopt;
  if (row != hoveredRow_) {
    hoveredRow_ = row;
    update();
  }
}

void LockLyricsView::mouseReleaseEvent(QMouseEvent* event) {
  if (!timeline_.isTimed() || event->button() != Qt::LeftButton) return;
  const auto row = rowAt(event->position());
  if (!row) return;
  const auto* line = timeline_.rows()[*row].asLine();
  const auto target = LockLyricsLayout::seekTarget(line ? line->start : std::nullopt, options_.offset);
  if (target && options_.seek) options_.seek(*target);
}

}  // namespace zazur
