/*
 * Draws either level bars or a waveform symbol with a moving highlight, chosen anew at each paint
 * from the meter feeds. The free functions hold the geometry and drawing and take the time as a
 * parameter; the widget supplies the feeds, colour and clock. Feed changes, setPlaying and
 * setLevels lead to updateTicker, which runs the frame timer just while the symbol is animated.
 * The feeds are held as plain pointers, so they must outlive the widget or be replaced through
 * setLevels first.
 */
#include "Zazur/system/WaveformIndicator.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"

#include <QPainter>

#include <cmath>

namespace zazur {

namespace Waveform {

namespace {
constexpr double kGap = 2;
constexpr double kMinBarHeight = 2;

bool anyAbove0(const std::array<float, 5>& levels) {
  return std::any_of(levels.begin(), levels.end(), [](float v) { return v > 0; });
}
}  // namespace

Face face(bool hasMonitor, bool isActive) { return hasMonitor && isActive ? Face::bars : Face::symbol; }

QSizeF barsCanvas(double size) { return QSizeF(1.3 * size, size); }

std::vector<QRectF> barRects(const std::vector<float>& levels, QSizeF size) {
  std::vector<QRectF> out;
  const auto n = levels.size();
  if (n == 0 || !(size.width() > 0)) return out;
  double gap = kGap;
  // Five bars on a canvas 26 wide: (26 - 4 * 2) / 5 = 3.6 per bar. The last one starts at 4 * 5.6
  // = 22.4 and ends at 26, flush with the edge.
  double bar = (size.width() - kGap * double(n - 1)) / double(n);
  if (bar < 0) {
    // Too many bars for the frame: bars and gaps take equal shares.
    bar = size.width() / double(2 * n - 1);
    gap = bar;
  }
  const double H = size.height();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float raw = levels[i];
    // NaN is caught first because std::clamp would let it through to the rectangle.
    const double v = std::isnan(raw) ? 0.0 : std::clamp(double(raw), 0.0, 1.0);
    // A silent bar on a canvas 20 high is 2 high with its top at 9. On a canvas lower than 2 the
    // minimum wins and the bar sticks out equally above and below.
    const double h = std::max(v * H, kMinBarHeight);
    out.emplace_back(double(i) * (bar + gap), (H - h) / 2, bar, h);
  }
  return out;
}

void paintBars(QPainter& p, const QRectF& canvas, const std::vector<float>& levels, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  for (const QRectF& r : barRects(levels, canvas.size()))
    p.drawPath(continuousRoundedRect(r.translated(canvas.topLeft()), r.width() / 2));
  p.restore();
}

std::optional<SymbolHighlight> symbolHighlight(bool isPlaying, double t) {
  if (!isPlaying) return std::nullopt;
  // The second fmod brings negative times into range as well: t = -0.3 gives -0.3 + 1.2 = 0.9, a
  // phase of 0.75. The phase stays at 0 or above and below 1.
  const double phase = std::fmod(std::fmod(t, symbolCycle) + symbolCycle, symbolCycle) / symbolCycle;
  // The band enters from the left edge and leaves past the right one.
  constexpr double width = 0.34;
  // At phase 0 the band spans -0.34 to 0, just outside the left edge; at 0.5 it starts at 0.33;
  // near 1 it starts close to the right edge. The jump back to the start is therefore not visible.
  return SymbolHighlight{-width + phase * (1 + width), width};
}

void paintSymbol(QPainter& p, const QRectF& box, double size, const QColor& color, bool isPlaying, double t) {
  Symbols::Style style;
  style.pointSize = size;
  style.color = color;
  const auto band = symbolHighlight(isPlaying, t);
  if (!band) {
    Symbols::paint(p, box, QStringLiteral("waveform"), style);
    return;
  }
  // Variable colour, iterative: the layers light up one after another.
  QColor dim = color;
  dim.setAlphaF(color.alphaF() * 0.35f);
  style.color = dim;
  Symbols::paint(p, box, QStringLiteral("waveform"), style);
  p.save();
  // The full-colour copy is drawn over the dimmed one and shows just inside the band. Intersecting
  // keeps a clip already set on the painter in force, and the save and restore around it undo the
  // narrowing.
  p.setClipRect(QRectF(box.left() + band->left * box.width(), box.top(), band->width * box.width(), box.height()),
                Qt::IntersectClip);
  style.color = color;
  Symbols::paint(p, box, QStringLiteral("waveform"), style);
  p.restore();
}

void paint(QPainter& p, const QRectF& box, const std::optional<std::vector<float>>& meterLevels, bool meterActive,
           bool isPlaying, const QColor& color, double t) {
  const double size = box.height();
  if (face(meterLevels.has_value(), meterActive) == Face::bars) {
    const QSizeF canvas = barsCanvas(size);
    // The bars are centred across the box at their own width, so a box narrower than 1.3 times its
    // height is overdrawn on both sides.
    paintBars(p, QRectF(box.center().x() - canvas.width() / 2, box.top(), canvas.width(), canvas.height()),
              *meterLevels, color);
    return;
  }
  paintSymbol(p, box, size, color, isPlaying, t);
}

}  // namespace Waveform

WaveformIndicator::WaveformIndicator(LevelMeterFeeds levels, bool isPlaying, QColor color, double size, Clock& clock,
                                     QWidget* parent)
    : QWidget(parent), isPlaying_(isPlaying), color_(color), size_(size), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
  ticker_.setInterval(1000 / 30);
  connect(&ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  setLevels(levels);
}

void WaveformIndicator::setLevels(LevelMeterFeeds levels) {
  // The old subscriptions go before the feeds are swapped. A repaint still queued from them does
  // no harm, since it reads whichever feeds are current when it runs.
  subscriptions_.clear();
  feeds_ = levels;
  // The feeds tell their subscribers before they store: repaint a turn later.
  auto repaint = [this](const auto&) {
    QMetaObject::invokeMethod(this, [this] {
      updateTicker();
      update();
    }, Qt::QueuedConnection);
  };
  if (feeds_.levels) subscriptions_ += feeds_.levels->subscribe(repaint);
  if (feeds_.isActive) subscriptions_ += feeds_.isActive->subscribe(repaint);
  updateTicker();
  update();
}

void WaveformIndicator::setPlaying(bool isPlaying) {
  if (isPlaying == isPlaying_) return;
  isPlaying_ = isPlaying;
  updateTicker();
  update();
}

void WaveformIndicator::setColor(const QColor& color) {
  color_ = color;
  update();
}

bool WaveformIndicator::meterActive() const {
  if (!feeds_.levels) return false;
  // A running flag, when given, decides alone: a meter that runs in silence still shows bars, at
  // their minimum height.
  if (feeds_.isActive) return (*feeds_.isActive)();
  return Waveform::anyAbove0((*feeds_.levels)());
}

Waveform::Face WaveformIndicator::face() const { return Waveform::face(feeds_.levels != nullptr, meterActive()); }

std::vector<float> WaveformIndicator::levels() const {
  if (!feeds_.levels) return {};
  const auto& l = (*feeds_.levels)();
  return {l.begin(), l.end()};
}

QSize WaveformIndicator::sizeHint() const {
  const QSizeF canvas = Waveform::barsCanvas(size_);
  // Rounded up so that the bars are not cut off: a size of 15 gives a canvas 19.5 wide and a
  // widget 20 wide.
  return QSize(int(std::ceil(canvas.width())), int(std::ceil(canvas.height())));
}

void WaveformIndicator::updateTicker() {
  // The symbol's effect runs only while playing; the bars follow the meter.
  const bool animate = isPlaying_ && face() == Waveform::Face::symbol;
  // Starting an active QTimer restarts its countdown, so frequent feed changes could keep putting
  // off the next frame without this check.
  if (animate && !ticker_.isActive()) ticker_.start();
  if (!animate) ticker_.stop();
}

void WaveformIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Left empty when there is no meter, which paint takes as the sign to draw the symbol.
  std::optional<std::vector<float>> levels;
  if (feeds_.levels) levels = this->levels();
  Waveform::paint(p, QRectF(0, 0, width(), size_), levels, meterActive(), isPlaying_, color_, clock_.uptime());
}

}  // namespace zazur
