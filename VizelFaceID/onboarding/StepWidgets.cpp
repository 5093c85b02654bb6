/*
 * Draws small vector widgets with QPainter inside their own paint events, so no image files are
 * read. The check mark and the chevron are driven by a QVariantAnimation that the widget itself
 * holds: a new value is stored in a member, update() asks for a repaint, and the paint event turns
 * that number into geometry. The other widgets hold no changing number of their own; the close
 * button only looks at whether the pointer is over it.
 */
#include "VizelFaceID/onboarding/StepWidgets.h"

#include "VizelFaceID/onboarding/VizelTheme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace vizel {

AnimatedCheckmark::AnimatedCheckmark(QColor color, double lineWidth, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), lineWidth_(lineWidth) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // A spline easing curve has to end at (1, 1), so the last point is fixed and only the first two
  // shape the ease.
  curve.addCubicBezierSegment(QPointF(0.65, 0), QPointF(0.35, 1), QPointF(1, 1));
  animation_.setEasingCurve(curve);
  animation_.setDuration(drawMilliseconds);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toDouble()); });
}

void AnimatedCheckmark::start() {
  if (!animationsEnabled) return setProgress(1);
  setProgress(0);
  animation_.start();
}

void AnimatedCheckmark::setProgress(double p) {
  progress_ = p;
  update();
}

void AnimatedCheckmark::paintEvent(QPaintEvent*) {
  if (progress_ <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  const QPointF a(0.16 * w, 0.52 * h), b(0.40 * w, 0.78 * h), c(0.86 * w, 0.22 * h);
  QPainterPath path(a);
  path.lineTo(b);
  path.lineTo(c);
  const double total = path.length();
  QPainterPath trimmed(a);
  // In a 100 × 100 box the strokes are about 35.4 and 72.5 long. At progress 0.5, wanted is about
  // 53.9, so the short stroke is whole and the long one is drawn for 18.5 / 72.5, about a quarter.
  // The cap at 1 keeps the tip from running past c.
  const double wanted = total * std::min(progress_, 1.0);
  const double first = QLineF(a, b).length();
  if (wanted <= first) {
    trimmed.lineTo(a + (b - a) * (wanted / first));
  } else {
    trimmed.lineTo(b);
    trimmed.lineTo(b + (c - b) * ((wanted - first) / QLineF(b, c).length()));
  }
  QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.drawPath(trimmed);
}

CloseButton::CloseButton(std::function<void()> action, QWidget* parent) : QPushButton(parent) {
  setFixedSize(28, 28);
  setFlat(true);
  setAccessibleName(QStringLiteral("Fechar"));
  setCursor(Qt::PointingHandCursor);
  // Makes Qt repaint when the pointer enters or leaves, which the underMouse() test in paintEvent
  // depends on.
  setAttribute(Qt::WA_Hover);
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
    // Calling an empty std::function would throw, so a button made without an action ignores
    // clicks.
    if (action) action();
  });
}

void CloseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = Qt::white;
  c.setAlphaF(underMouse() ? 1.0f : 0.8f);
  p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
  const QPointF m(width() / 2.0, height() / 2.0);
  const double r = 4.5;
  p.drawLine(m + QPointF(-r, -r), m + QPointF(r, r));
  p.drawLine(m + QPointF(r, -r), m + QPointF(-r, r));
}

TooFarChevron::TooFarChevron(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  bounce_.setStartValue(0.0);
  // Negative is up. The easing spans the whole loop, not each half, so movement is quickest around
  // this top point at 450 ms and slowest at the bottom, where the loops join.
  bounce_.setKeyValueAt(0.5, -6.0);
  bounce_.setEndValue(0.0);
  bounce_.setDuration(900);
  bounce_.setLoopCount(-1);
  bounce_.setEasingCurve(QEasingCurve::InOutSine);
  connect(&bounce_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = v.toDouble();
    update();
  });
  bounce_.start();
}

void TooFarChevron::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double cx = width() / 2.0, cy = height() / 2.0 + offset_;
  for (int i = 0; i < 2; ++i) {
    // The tips lie at cy - 9 and cy + 2, the feet 12 below their tip.
    const double y = cy - 4 + i * 11;
    QPainterPath path(QPointF(cx - 12, y + 7));
    path.lineTo(cx, y - 5);
    path.lineTo(cx + 12, y + 7);
    // The wider dark stroke goes first, one point lower, so it shows as an edge around the white
    // one.
    p.setPen(QPen(QColor(0, 0, 0, 115), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path.translated(0, 1));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  }
}

void NoticeSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Fixed coordinates that don't follow the widget's size: it must be at least 44 wide and 65 high
  // to show the whole circle.
  const QRectF circle(4, 25, 40, 40);
  p.setPen(Qt::NoPen);
  p.setBrush(VizelTheme::textPrimary());
  p.drawEllipse(circle);
  p.setBrush(Qt::black);
  const QPointF c = circle.center();
  p.drawRoundedRect(QRectF(c.x() - 2.2, c.y() - 12, 4.4, 15), 2.2, 2.2);
  p.drawEllipse(QPointF(c.x(), c.y() + 9), 2.6, 2.6);
}

FaceGlyph::FaceGlyph(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FaceGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(width(), height());
  // Centres the largest square that fits; everything below is a fraction of its side s.
  p.translate((width() - s) / 2, (height() - s) / 2);
  const QColor line = kind_ == Kind::logo ? VizelTheme::accent() : VizelTheme::textPrimary();
  QPen pen(line, s * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // Corner brackets of a scan frame.
  const double m = s * 0.12, l = s * 0.2, e = s - m;
  // dx and dy point inwards from the corner. With s = 100 the top right one starts at (88, 12) and
  // runs to (68, 12) and (88, 32).
  for (auto [x, y, dx, dy] : {std::tuple{m, m, 1, 1}, {e, m, -1, 1}, {m, e, 1, -1}, {e, e, -1, -1}}) {
    p.drawLine(QPointF(x, y), QPointF(x + dx * l, y));
    p.drawLine(QPointF(x, y), QPointF(x, y + dy * l));
  }
  // Eyes, nose and smile.
  p.drawLine(QPointF(s * 0.36, s * 0.38), QPointF(s * 0.36, s * 0.46));
  p.drawLine(QPointF(s * 0.64, s * 0.38), QPointF(s * 0.64, s * 0.46));
  QPainterPath nose(QPointF(s * 0.5, s * 0.4));
  nose.lineTo(s * 0.5, s * 0.56);
  nose.lineTo(s * 0.45, s * 0.56);
  p.drawPath(nose);
  QPainterPath smile(QPointF(s * 0.36, s * 0.66));
  // The curve only goes halfway to its control point, so the smile's lowest point is at 0.71 of s,
  // not 0.76.
  smile.quadTo(QPointF(s * 0.5, s * 0.76), QPointF(s * 0.64, s * 0.66));
  p.drawPath(smile);
}

}  // namespace vizel
