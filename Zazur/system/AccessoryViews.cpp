/*
 * Supplies the colours, motion formulas, painters and small widgets that accessory displays are
 * built from. The free paint functions take all they need as arguments and restore the painter
 * they are given, so a widget or a larger card can call them alike. The headphone glyph joins two
 * kinds of motion: a one-time spring entrance timed by the clock's uptime, and an endless sway and
 * shine computed from its date and time. A single timer repaints the glyph while either runs, and
 * is checked again after each change that could start or stop it.
 */
#include "Zazur/system/AccessoryViews.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"

#include <QFontMetricsF>
#include <QMatrix4x4>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <cmath>
#include <numbers>

namespace zazur {

namespace AccessoryColors {
QColor blue() { return QColor::fromRgbF(0.204f, 0.471f, 0.965f); }
QColor orange() { return QColor::fromRgbF(1.0f, 0.624f, 0.039f); }
QColor violet() { return QColor::fromRgbF(0.75f, 0.55f, 1.0f); }
QColor batteryGreen() { return QColor::fromRgbF(0.204f, 0.78f, 0.349f); }
QColor batteryYellow() { return QColor::fromRgbF(1.0f, 0.8f, 0.0f); }
QColor batteryRed() { return QColor::fromRgbF(1.0f, 0.271f, 0.227f); }
QColor battery(int level) {
  switch (BatteryRing::color(level)) {
    case BatteryRingColor::green: return batteryGreen();
    case BatteryRingColor::yellow: return batteryYellow();
    case BatteryRingColor::red: return batteryRed();
  }
  // The switch covers each level colour; this return answers only for a value outside the
  // enumeration.
  return batteryGreen();
}
}  // namespace AccessoryColors

QBrush badgeFill(ListeningMode mode, const QRectF& box) {
  switch (mode) {
    case ListeningMode::off: return QColor::fromRgbF(0.33f, 0.33f, 0.33f);
    case ListeningMode::noiseCancellation: return AccessoryColors::blue();
    case ListeningMode::transparency: return AccessoryColors::orange();
    case ListeningMode::adaptive: {
      // The gradient is in painter coordinates, so the box has to be the very circle that gets
      // filled.
      QLinearGradient g(box.topLeft(), box.bottomRight());
      g.setColorAt(0, AccessoryColors::blue());
      g.setColorAt(1, AccessoryColors::orange());
      return g;
    }
  }
  return Qt::gray;
}

QColor modeColor(ListeningMode mode) {
  switch (mode) {
    case ListeningMode::off: return Design::white(0.7);
    case ListeningMode::noiseCancellation: return AccessoryColors::blue();
    case ListeningMode::transparency: return AccessoryColors::orange();
    case ListeningMode::adaptive: return AccessoryColors::violet();
  }
  return Qt::white;
}

// Seconds since the start of 2001 in UTC, to the millisecond: midnight UTC on 2 January 2001 gives
// 86400, and earlier dates are negative.
double referenceSeconds(const QDateTime& date) {
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
  return double(reference.msecsTo(date)) / 1000.0;
}

namespace HeadphoneMotion {

// One full swing takes 3.2 seconds: 0 at the start, 1 at 0.8, 0 again at 1.6 and -1 at 2.4. No
// time means no sway.
double sway(std::optional<double> t) { return t ? std::sin(2 * std::numbers::pi * *t / 3.2) : 0.0; }

double tiltDegrees(std::optional<double> t) { return 18 * sway(t); }

double shineOffset(double t) {
  // The second fmod brings negative times into the cycle as well: -1 becomes 1.8.
  const double cycle = std::fmod(std::fmod(t, 2.8) + 2.8, 2.8);
  // The sweep fills 55% of the 2.8 second cycle, and the streak then rests at its end. It eases in
  // and out: -1.1 at 0, 0 at 0.77 seconds and 1.1 from 1.54 on.
  const double p = cycle / 2.8 / 0.55;
  double e;
  if (p >= 1)
    e = 1;
  else if (p < 0.5)
    e = 2 * p * p;
  else
    e = 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
  return e * 2.2 - 1.1;
}

QTransform tilt(std::optional<double> t, const QRectF& box) {
  const double w = sway(t);
  if (w == 0) return QTransform();
  QMatrix4x4 rotation;
  // The angle and the axis's x part both carry the sway. Their product keeps its sign, so the
  // glyph swings from side to side but tips vertically the same way on both swings.
  rotation.rotate(float(18 * w), float(-0.3 * w), 1.0f, 0.0f);
  // Perspective 0.5 over the larger side: points brought towards the viewer
  // grow, those pushed away shrink.
  const double k = 0.5 / std::max(box.width(), box.height());
  // QTransform multiplies row vectors and QMatrix4x4 column vectors, so the rotation goes in
  // transposed. The third column makes the divisor 1 - k * depth, which drops below 1 for points
  // nearer the viewer.
  const QTransform project(rotation(0, 0), rotation(1, 0), -k * rotation(2, 0),  //
                           rotation(0, 1), rotation(1, 1), -k * rotation(2, 1),  //
                           0, 0, 1);
  const QPointF c = box.center();
  // Moving the centre to the origin and back makes the glyph turn about its middle instead of the
  // painter's origin.
  return QTransform::fromTranslate(-c.x(), -c.y()) * project * QTransform::fromTranslate(c.x(), c.y());
}

bool isWaiting(bool entered, bool reduceMotion, bool animates, bool frozen) {
  return !entered && !reduceMotion && animates && !frozen;
}

bool moves(bool reduceMotion, bool animates, bool frozen) { return !frozen && !reduceMotion && animates; }

const Motion& entranceSpring() {
  static const Motion m = Motion::spring(0.45, 0.55, 0);
  return m;
}

namespace {
// Fractions outside 0 to 1 are allowed and give points beyond the box, which the moving streak
// needs.
QPointF unit(const QRectF& box, double x, double y) {
  return {box.left() + x * box.width(), box.top() + y * box.height()};
}
}  // namespace

QLinearGradient metal(const QRectF& box) {
  QLinearGradient g(unit(box, 0.18, 0.12), unit(box, 0.82, 0.88));
  g.setColorAt(0, QColor::fromRgbF(1.0f, 1.0f, 1.0f));
  g.setColorAt(0.3, QColor::fromRgbF(0.914f, 0.922f, 0.937f));
  g.setColorAt(0.55, QColor::fromRgbF(0.682f, 0.702f, 0.733f));
  g.setColorAt(0.75, QColor::fromRgbF(0.969f, 0.973f, 0.98f));
  g.setColorAt(1.0, QColor::fromRgbF(0.765f, 0.78f, 0.808f));
  return g;
}

QLinearGradient shine(double t, const QRectF& box) {
  const double x = shineOffset(t);
  // The streak is centred at x + 0.5 and visible only between the stops 0.4 and 0.6. At x = -1.1
  // and 1.1 it lies wholly outside a square box, so the jump back at the start of a cycle is not
  // seen.
  QLinearGradient g(unit(box, x + 0.13, 0.25), unit(box, x + 0.87, 0.75));
  g.setColorAt(0, Qt::transparent);
  g.setColorAt(0.4, QColor(255, 255, 255, 0));
  g.setColorAt(0.5, Design::white(0.95));
  g.setColorAt(0.6, QColor(255, 255, 255, 0));
  g.setColorAt(1, Qt::transparent);
  return g;
}

}  // namespace HeadphoneMotion

void paintHeadphoneGlyph(QPainter& p, const QRectF& box, const QString& symbolName, std::optional<double> t,
                         double scale, double opacity) {
  if (box.isEmpty() || opacity <= 0) return;
  // A scale above 1 adds pixels, so that an overshooting entrance stays sharp: a 62 box at ratio 2
  // and scale 1.05 gets a 131 pixel layer. Smaller scales do not reduce it.
  const double dpr = std::max(1.0, p.device() ? p.device()->devicePixelRatioF() : 1.0) * std::max(1.0, scale);
  // The composition modes below act on whatever is already painted, so the glyph is put together
  // on its own transparent layer, away from the target's background.
  QImage layer(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  const QRectF local(0, 0, box.width(), box.height());
  {
    QPainter lp(&layer);
    Symbols::Style style;
    style.pointSize = std::min(box.width(), box.height()) / Symbols::side(1.0);  // scaled to fit the frame
    Symbols::paint(lp, local, symbolName, style);
    // SourceIn keeps the symbol's coverage and replaces its colour with the metal. The later
    // SourceAtop adds the streak within that coverage, leaving the symbol's outline as it was.
    lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
    lp.fillRect(local, HeadphoneMotion::metal(local));
    if (t) {
      // The streak, masked by the same symbol.
      lp.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      lp.fillRect(local, HeadphoneMotion::shine(*t, local));
    }
  }
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(p.opacity() * opacity);
  const QPointF c = box.center();
  QTransform entrance = QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(scale, scale) *
                        QTransform::fromTranslate(c.x(), c.y());
  // The leftmost transform applies first: tilt, then entrance scale, then the caller's own
  // transform. The first two both work about the box centre.
  p.setTransform(HeadphoneMotion::tilt(t, box) * entrance * p.transform());
  p.drawImage(box, layer);
  p.restore();
}

void paintModeBadge(QPainter& p, const QRectF& box, ListeningMode mode) {
  const double d = std::min(box.width(), box.height());
  const QRectF circle(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(badgeFill(mode, circle));
  p.drawEllipse(circle);
  Symbols::Style style;
  style.pointSize = 0.5 * d;
  style.color = Qt::white;
  Symbols::paint(p, circle, symbolName(mode), style);
  // The black outline is drawn inward by half its width, so it stays inside the disc: for a
  // diameter of 38 it is 3.04 wide and inset by 1.52.
  const double line = 0.08 * d;
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, line));
  p.drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
  p.restore();
}

// Levels are clamped first: on a width of 150, 40 fills 60 and 130 fills the whole 150.
double batteryBarFill(double width, int level) { return std::max(0.0, width * std::clamp(level, 0, 100) / 100.0); }

void paintBatteryBar(QPainter& p, const QRectF& rect, const BatteryRing& ring) {
  // The track is 6 high and centred, however tall the given row is.
  const QRectF track(rect.left(), rect.center().y() - 3, rect.width(), 6);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Design::white(0.14));
  p.drawPath(capsule(track));
  const double w = batteryBarFill(track.width(), ring.level);
  if (w > 0) {
    const QRectF fill(track.left(), track.top(), w, track.height());
    const QColor c = AccessoryColors::battery(ring.level);
    QColor faded = c;
    faded.setAlphaF(0.7f);
    // The gradient spans the filled part and not the track, so the fade reaches its end at the tip
    // for any level.
    QLinearGradient g(fill.topLeft(), fill.topRight());
    g.setColorAt(0, c);
    g.setColorAt(1, faded);
    p.setBrush(g);
    p.drawPath(capsule(fill));
  }
  p.restore();
}

double batteryRingSweep(int level) { return 360.0 * std::clamp(level, 0, 100) / 100.0; }

QString batteryRingAccessibilityLabel(const BatteryRing& ring) {
  return QStringLiteral("%1, %2%").arg(ring.label).arg(ring.level);
}

namespace {
QFont ringLabelFont() { return Design::font(9.5, Design::Weight::medium); }
constexpr double kRingSpacing = 3;
}  // namespace

// The stroke is not counted: half of it falls outside the circle, and callers must leave room for
// that. A label wider than the ring widens the result, and the ring is then centred over it.
QSizeF batteryRingSize(const BatteryRing& ring, double diameter, bool showsLabel) {
  if (!showsLabel) return {diameter, diameter};
  const QFontMetricsF fm(ringLabelFont());
  return {std::max(diameter, fm.horizontalAdvance(ring.label)), diameter + kRingSpacing + fm.height()};
}

void paintBatteryRing(QPainter& p, const QPointF& topLeft, const BatteryRing& ring, double d, double w,
                      bool showsLabel, bool showsValue) {
  const QSizeF size = batteryRingSize(ring, d, showsLabel);
  const QRectF square(topLeft.x() + (size.width() - d) / 2, topLeft.y(), d, d);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Design::white(0.15), w));
  p.drawEllipse(square);
  const double sweep = batteryRingSweep(ring.level);
  if (sweep > 0) {
    p.setPen(QPen(AccessoryColors::battery(ring.level), w, Qt::SolidLine, Qt::RoundCap));
    // A full ring is a closed ellipse, without round caps meeting at the top.
    if (sweep >= 360)
      p.drawEllipse(square);
    else
      p.drawArc(square, 90 * 16, -int(std::lround(sweep * 16)));
  }
  if (showsValue) {
    p.setPen(Qt::white);
    Design::drawMonospacedDigits(p, square, Qt::AlignCenter, QString::number(ring.level),
                                 Design::font(0.26 * d, Design::Weight::bold, true));
  }
  if (showsLabel) {
    p.setPen(Design::white(0.55));
    p.setFont(ringLabelFont());
    p.drawText(QRectF(topLeft.x(), square.bottom() + kRingSpacing, size.width(), size.height() - d - kRingSpacing),
               Qt::AlignHCenter | Qt::AlignTop, ring.label);
  }
  p.restore();
}

// ---- Widgets -------------------------------------------------------------

HeadphoneGlyph::HeadphoneGlyph(QString symbolName, double size, bool animates, std::optional<double> frozenAt,
                               Clock& clock, QWidget* parent)
    : QWidget(parent),
      symbolName_(std::move(symbolName)),
      size_(size),
      animates_(animates),
      frozenAt_(frozenAt),
      clock_(clock),
      scale_(1),
      opacity_(1) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
  ticker_.setInterval(1000 / 60);
  // Each tick checks again whether it is still needed, so the timer stops itself once the entrance
  // is over or the glyph is hidden.
  connect(&ticker_, &QTimer::timeout, this, [this] {
    update();
    refreshTicker();
  });
  // A glyph with an entrance to come starts small and invisible; a frozen or still one keeps full
  // scale and opacity and is complete on its first paint.
  if (HeadphoneMotion::isWaiting(entered_, reduceMotion_, animates_, frozenAt_.has_value())) {
    scale_.jumpTo(0.6);
    opacity_.jumpTo(0);
  }
}

void HeadphoneGlyph::setReduceMotion(bool reduceMotion) {
  reduceMotion_ = reduceMotion;
  if (!HeadphoneMotion::isWaiting(entered_, reduceMotion_, animates_, frozenAt_.has_value())) {
    // Turning reduced motion on ends a running entrance at once in its final state. Turning it off
    // leaves the current values alone.
    if (reduceMotion_) {
      scale_.jumpTo(1);
      opacity_.jumpTo(1);
    }
  }
  refreshTicker();
  update();
}

void HeadphoneGlyph::setSymbolName(const QString& name) {
  symbolName_ = name;
  update();
}

bool HeadphoneGlyph::isMoving() const { return HeadphoneMotion::moves(reduceMotion_, animates_, frozenAt_.has_value()); }

double HeadphoneGlyph::entranceScale() const { return scale_.value(clock_.uptime()); }
// A spring can run past its target, which suits the scale but is no valid opacity, hence the
// clamp.
double HeadphoneGlyph::entranceOpacity() const { return std::clamp(opacity_.value(clock_.uptime()), 0.0, 1.0); }

// A frozen time wins over the clock and still draws tilt and shine for that instant. Having no
// time at all draws the glyph upright and without a streak. Glyphs on the same clock move in step,
// as the phase comes from the date.
std::optional<double> HeadphoneGlyph::frameTime() const {
  if (frozenAt_) return frozenAt_;
  if (isMoving()) return referenceSeconds(clock_.now());
  return std::nullopt;
}

QSize HeadphoneGlyph::sizeHint() const { return {int(std::ceil(size_)), int(std::ceil(size_))}; }

void HeadphoneGlyph::showEvent(QShowEvent*) {
  // The flag limits the entrance to the first eligible show; later shows only restart the timer.
  if (!entered_ && !reduceMotion_ && animates_ && !frozenAt_) {
    entered_ = true;
    const double now = clock_.uptime();
    scale_.animateTo(1, HeadphoneMotion::entranceSpring(), now);
    opacity_.animateTo(1, HeadphoneMotion::entranceSpring(), now);
  }
  refreshTicker();
}

void HeadphoneGlyph::refreshTicker() {
  const double now = clock_.uptime();
  const bool run = isVisible() && (isMoving() || scale_.isAnimating(now) || opacity_.isAnimating(now));
  // Starting an active timer would begin its interval anew, so a running one is left alone.
  if (run && !ticker_.isActive()) ticker_.start();
  if (!run) ticker_.stop();
}

void HeadphoneGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHeadphoneGlyph(p, QRectF(0, 0, size_, size_), symbolName_, frameTime(), entranceScale(), entranceOpacity());
}

ModeBadge::ModeBadge(ListeningMode mode, double diameter, QWidget* parent)
    : QWidget(parent), mode_(mode), diameter_(diameter) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
}

// Rounding up keeps a fractional diameter from being cut: 23.56 gives a 24 pixel widget, painted
// at 23.56.
QSize ModeBadge::sizeHint() const { return {int(std::ceil(diameter_)), int(std::ceil(diameter_))}; }

void ModeBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintModeBadge(p, QRectF(0, 0, diameter_, diameter_), mode_);
}

BatteryRingView::BatteryRingView(BatteryRing ring, double diameter, double lineWidth, bool showsLabel,
                                 bool showsValue, QWidget* parent)
    : QWidget(parent),
      ring_(std::move(ring)),
      diameter_(diameter),
      lineWidth_(lineWidth),
      showsLabel_(showsLabel),
      showsValue_(showsValue) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(batteryRingAccessibilityLabel(ring_));
  setFixedSize(sizeHint());
}

QSize BatteryRingView::sizeHint() const {
  const QSizeF s = batteryRingSize(ring_, diameter_, showsLabel_);
  // Room for the half of the stroke that lies outside the circle.
  return {int(std::ceil(s.width() + lineWidth_)), int(std::ceil(s.height() + lineWidth_))};
}

void BatteryRingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Shifted by half the line width, which shares the extra room from sizeHint between both sides:
  // a 34 ring with a 4 line and no label sits at (2, 2) in 38.
  paintBatteryRing(p, QPointF(lineWidth_ / 2, lineWidth_ / 2), ring_, diameter_, lineWidth_, showsLabel_,
                   showsValue_);
}

BatteryBar::BatteryBar(BatteryRing ring, QWidget* parent) : QWidget(parent), ring_(std::move(ring)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Matches the track height in paintBatteryBar, so the track fills the widget from top to bottom.
  setFixedHeight(6);
}

void BatteryBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBatteryBar(p, QRectF(rect()), ring_);
}

}  // namespace zazur
