/*
 * Paints a ring gauge with a tool's logo in its middle using plain QPainter calls, and wraps that
 * painting in a small fixed-size widget. The two free paint functions take all they need as
 * arguments, so another view can draw a gauge on its own surface without creating a widget. The
 * gauge painter works out a centred square, draws the track and then the arc, and hands the logo
 * painter a smaller box. The widget keeps just a style and passes it on at each paint. Both
 * painters save and restore the QPainter, so the caller's pen, brush and opacity survive the call.
 */
#include "Zazur/aiusage/AIUsageGaugeRing.h"

#include "Zazur/notch/design/Design.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zazur {

namespace {

// Angles run clockwise on screen because y grows downwards: -90 is twelve o'clock and 0 is three
// o'clock. Around (0, 0) with radius 10, -90 gives (0, -10).
QPointF polar(const QPointF& c, double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  return {c.x() + radius * std::cos(a), c.y() + radius * std::sin(a)};
}

// A four-pointed sparkle with concave sides.
QPainterPath sparkle(const QPointF& c, double r) {
  // Each side is a quadratic curve with the centre as its control point, which pulls it inwards:
  // its midpoint lies r / 4 from the centre on both axes.
  QPainterPath p;
  p.moveTo(c.x(), c.y() - r);
  p.quadTo(c, QPointF(c.x() + r, c.y()));
  p.quadTo(c, QPointF(c.x(), c.y() + r));
  p.quadTo(c, QPointF(c.x() - r, c.y()));
  p.quadTo(c, QPointF(c.x(), c.y() - r));
  return p;
}

}  // namespace

void paintAIProviderLogo(QPainter& p, const QRectF& box, AIProviderKind kind, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = box.center();
  const double r = std::min(box.width(), box.height()) / 2;
  // The stroke scales with the logo but has a floor of one unit: r = 10 gives 2.2, while r = 4
  // gives 1.0 instead of 0.88.
  const double stroke = std::max(1.0, r * 0.22);
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (kind) {
    case AIProviderKind::claude: {
      // A burst of rays of two lengths.
      p.setPen(pen);
      // Ten rays stand 36 degrees apart from the top. The even count keeps long and short rays
      // alternating where the circle closes.
      for (int i = 0; i < 10; ++i) {
        const double angle = -90 + i * 36;
        const double outer = r * (i % 2 == 0 ? 1.0 : 0.78);
        p.drawLine(polar(c, r * 0.18, angle), polar(c, outer, angle));
      }
      break;
    }
    case AIProviderKind::antigravity: {
      // An arch: two legs rising into a rounded top.
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      QPainterPath arch;
      // The curve stays below its control points: halfway along, y is (2 * 0.85 - 6 * 1.1) / 8,
      // about -0.61 r.
      arch.moveTo(c.x() - r * 0.85, c.y() + r * 0.85);
      arch.cubicTo(QPointF(c.x() - r * 0.6, c.y() - r * 1.1), QPointF(c.x() + r * 0.6, c.y() - r * 1.1),
                   QPointF(c.x() + r * 0.85, c.y() + r * 0.85));
      p.drawPath(arch);
      break;
    }
    case AIProviderKind::codex: {
      // A rounded hexagon around a prompt.
      p.setPen(QPen(color, stroke * 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPolygonF hex;
      for (int i = 0; i < 6; ++i) hex << polar(c, r * 0.95, -90 + i * 60);
      p.drawPolygon(hex);
      p.drawPolyline(QPolygonF{QPointF(c.x() - r * 0.4, c.y() - r * 0.3), QPointF(c.x() - r * 0.1, c.y()),
                               QPointF(c.x() - r * 0.4, c.y() + r * 0.3)});
      p.drawLine(QPointF(c.x() + r * 0.05, c.y() + r * 0.32), QPointF(c.x() + r * 0.42, c.y() + r * 0.32));
      break;
    }
    case AIProviderKind::cursor: {
      // A pointer arrow.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      QPainterPath arrow;
      arrow.moveTo(c.x() - r * 0.6, c.y() - r * 0.85);
      arrow.lineTo(c.x() + r * 0.75, c.y() + r * 0.05);
      arrow.lineTo(c.x() + r * 0.05, c.y() + r * 0.2);
      arrow.lineTo(c.x() - r * 0.3, c.y() + r * 0.9);
      arrow.closeSubpath();
      p.drawPath(arrow);
      break;
    }
    case AIProviderKind::copilot: {
      // Goggles: two round lenses on a bridge.
      p.setPen(QPen(color, stroke * 0.8));
      p.setBrush(Qt::NoBrush);
      // The lens outlines are 0.1 r apart (centres 0.94 r, two radii 0.84 r), less than the pen's
      // width, so the strokes meet in the middle and no separate bridge is drawn.
      const double lens = r * 0.42;
      p.drawEllipse(QPointF(c.x() - r * 0.47, c.y()), lens, lens);
      p.drawEllipse(QPointF(c.x() + r * 0.47, c.y()), lens, lens);
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(c.x() - r * 0.47, c.y()), lens * 0.35, lens * 0.35);
      p.drawEllipse(QPointF(c.x() + r * 0.47, c.y()), lens * 0.35, lens * 0.35);
      break;
    }
    case AIProviderKind::geminiCLI: {
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPath(sparkle(c, r));
      break;
    }
  }
  // Cases leave with break, not return, so this restore balances the save for each kind.
  p.restore();
}

void paintAIUsageGaugeRing(QPainter& p, const QRectF& box, const AIUsageGaugeRingStyle& s) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Multiplying keeps an opacity the caller has already set. The logo painter inherits the result,
  // so the logo dims with the ring.
  if (s.dimmed) p.setOpacity(p.opacity() * 0.5);
  const double side = std::min({s.size, box.width(), box.height()});
  const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  const double lw = s.lineWidth;
  // A pen is centred on its path, so the ring is inset by half the line width to keep the stroke
  // inside the square: side 30 and width 3 give a 27-wide ellipse.
  const QRectF ring = square.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2);
  p.setPen(QPen(Design::white(0.2), lw));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ring);
  if (s.fraction) {
    const double f = std::clamp(*s.fraction, 0.0, 1.0);
    if (f > 0) {
      p.setPen(QPen(s.tint, lw, Qt::SolidLine, Qt::RoundCap));
      // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so the start
      // is 90 * 16 and the span is negative. A fraction of 0.25 gives -1440, a quarter turn
      // clockwise.
      p.drawArc(ring, 90 * 16, -int(std::lround(f * 360 * 16)));
    }
  }
  const double icon = side * s.iconRatio;
  paintAIProviderLogo(p, QRectF(square.center().x() - icon / 2, square.center().y() - icon / 2, icon, icon), s.kind,
                      Qt::white);
  p.restore();
}

AIUsageGaugeRing::AIUsageGaugeRing(AIProviderKind kind, std::optional<double> fraction, QColor tint, double size,
                                   double lineWidth, bool dimmed, double iconRatio, QWidget* parent)
    : AIUsageGaugeRing(AIUsageGaugeRingStyle{kind, fraction, tint, size, lineWidth, dimmed, iconRatio}, parent) {}

AIUsageGaugeRing::AIUsageGaugeRing(const AIUsageGaugeRingStyle& style, QWidget* parent)
    : QWidget(parent), style_(style) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
}

void AIUsageGaugeRing::setStyle(const AIUsageGaugeRingStyle& style) {
  style_ = style;
  // The size may differ in the new style, and update() is still needed because an unchanged size
  // causes no repaint.
  setFixedSize(sizeHint());
  update();
}

QSize AIUsageGaugeRing::sizeHint() const {
  // Rounded up so a fractional size is not cut off: 19.2 gives a 20 by 20 widget.
  const int side = int(std::ceil(style_.size));
  return {side, side};
}

void AIUsageGaugeRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintAIUsageGaugeRing(p, QRectF(rect()), style_);
}

}  // namespace zazur
