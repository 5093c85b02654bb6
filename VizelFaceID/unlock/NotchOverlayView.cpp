#include "VizelFaceID/unlock/NotchOverlayView.h"

#include <QEnterEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace vizel {

using Phase = NotchOverlayController::Phase;

QPainterPath notchShapePath(const QRectF& r, double topRadius, double bottomRadius, NotchPanelStyle style) {
  const double w = r.width(), h = r.height();
  QPainterPath path;
  if (style == NotchPanelStyle::pill) {
    const double half = std::min(w, h) / 2;
    const double top = std::clamp(topRadius, 0.0, half), bottom = std::clamp(bottomRadius, 0.0, half);
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + top);
    path.lineTo(r.right(), r.bottom() - bottom);
    path.cubicTo(r.right(), r.bottom() - bottom * 0.45, r.right() - bottom * 0.45, r.bottom(), r.right() - bottom,
                 r.bottom());
    path.lineTo(r.left() + bottom, r.bottom());
    path.cubicTo(r.left() + bottom * 0.45, r.bottom(), r.left(), r.bottom() - bottom * 0.45, r.left(),
                 r.bottom() - bottom);
    path.lineTo(r.left(), r.top() + top);
    path.quadTo(r.left(), r.top(), r.left() + top, r.top());
    path.closeSubpath();
    return path;
  }
  const double t = std::clamp(topRadius, 0.0, w / 2);
  const double b = std::max(0.0, std::min({h, w / 2 - t, bottomRadius}));
  path.moveTo(r.left(), r.top());
  path.quadTo(r.left() + t, r.top(), r.left() + t, r.top() + t);
  path.lineTo(r.left() + t, r.bottom() - b);
  // Smooth bottom corners (a cubic close to the continuous corner).
  path.cubicTo(r.left() + t, r.bottom() - b * 0.45, r.left() + t + b * 0.45, r.bottom(), r.left() + t + b, r.bottom());
  path.lineTo(r.right() - t - b, r.bottom());
  path.cubicTo(r.right() - t - b * 0.45, r.bottom(), r.right() - t, r.bottom() - b * 0.45, r.right() - t,
               r.bottom() - b);
  path.lineTo(r.right() - t, r.top() + t);
  path.quadTo(r.right() - t, r.top(), r.right(), r.top());
  path.closeSubpath();
  return path;
}

NotchPanelLayout NotchPanelLayout::compute(const NotchGeometry& g, bool expanded, bool positioned, bool minimal,
                                           bool hovering) {
  NotchPanelLayout l;
  const bool physical = g.isPhysicalNotch;
  l.style = physical ? NotchPanelStyle::notch : NotchPanelStyle::pill;
  const QSizeF closed = g.closedSize;
  const QSizeF minimalSize = physical ? QSizeF(closed.width() + 84, closed.height() + 12) : QSizeF(150, 40);
  QSizeF body;
  if (expanded) {
    body = minimal ? minimalSize : (physical ? QSizeF(220, 200) : QSizeF(180, 180));
    l.topRadius = minimal ? (physical ? 12 : minimalSize.height() / 2) : (physical ? 16 : 48);
    l.bottomRadius = minimal ? (physical ? 22 : minimalSize.height() / 2) : (physical ? 60 : 48);
  } else {
    body = closed;
    l.topRadius = physical ? 8 : closed.height() / 2;
    l.bottomRadius = physical ? 12 : closed.height() / 2;
  }
  if (physical) body.rwidth() += 2 * l.topRadius;
  if (expanded && hovering) body += QSizeF(6, 6);
  l.size = body;
  l.verticalOffset = physical ? 0 : (positioned ? 3 : -(closed.height() + 20));
  return l;
}

namespace {

QColor accent(ScanMedia media) {
  switch (media) {
    case ScanMedia::success: return QColor(52, 199, 89);
    case ScanMedia::failure: return QColor(255, 69, 58);
    case ScanMedia::idle: break;
  }
  return QColor(235, 235, 245);
}

// The face-frame glyph: four corner brackets, a smile, two eyes.
void paintFaceGlyph(QPainter& p, const QRectF& r, const QColor& c, double sweep) {
  const double s = std::min(r.width(), r.height());
  const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  QPen pen(c, std::max(2.0, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double k = s * 0.28;
  auto corner = [&](QPointF a, QPointF b, QPointF d) {
    QPainterPath path(a);
    path.quadTo(b, d);
    p.drawPath(path);
  };
  corner({box.left(), box.top() + k}, box.topLeft(), {box.left() + k, box.top()});
  corner({box.right() - k, box.top()}, box.topRight(), {box.right(), box.top() + k});
  corner({box.right(), box.bottom() - k}, box.bottomRight(), {box.right() - k, box.bottom()});
  corner({box.left() + k, box.bottom()}, box.bottomLeft(), {box.left(), box.bottom() - k});
  const QRectF inner = box.adjusted(s * 0.3, s * 0.3, -s * 0.3, -s * 0.3);
  p.drawLine(QPointF(inner.left(), inner.top()), QPointF(inner.left(), inner.top() + s * 0.08));
  p.drawLine(QPointF(inner.right(), inner.top()), QPointF(inner.right(), inner.top() + s * 0.08));
  QPainterPath smile(QPointF(inner.left(), inner.bottom() - s * 0.06));
  smile.quadTo(QPointF(inner.center().x(), inner.bottom() + s * 0.06), QPointF(inner.right(), inner.bottom() - s * 0.06));
  p.drawPath(smile);
  if (sweep >= 0) {
    // The scan line moving down the frame.
    const double y = box.top() + box.height() * sweep;
    QColor line = c;
    line.setAlphaF(0.55);
    p.setPen(QPen(line, std::max(1.5, s * 0.025)));
    p.drawLine(QPointF(box.left() + s * 0.1, y), QPointF(box.right() - s * 0.1, y));
  }
}

}  // namespace

void paintScanMedia(QPainter& p, const QRectF& rect, ScanMedia media, double progress) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(rect.width(), rect.height());
  const QPointF c = rect.center();
  switch (media) {
    case ScanMedia::idle:
      paintFaceGlyph(p, rect, accent(media), 0.5 + 0.45 * std::sin(progress * 2 * M_PI));
      break;
    case ScanMedia::success: {
      // The frame turns green and a check draws itself in.
      const double grow = std::min(1.0, progress * 2);
      p.setPen(QPen(accent(media), std::max(2.0, s * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawEllipse(c, s * 0.42, s * 0.42);
      const QPointF a(c.x() - s * 0.2, c.y()), b(c.x() - s * 0.05, c.y() + s * 0.15), d(c.x() + s * 0.22, c.y() - s * 0.15);
      QPainterPath check(a);
      if (grow < 0.4) {
        check.lineTo(a + (b - a) * (grow / 0.4));
      } else {
        check.lineTo(b);
        check.lineTo(b + (d - b) * ((grow - 0.4) / 0.6));
      }
      p.drawPath(check);
      break;
    }
    case ScanMedia::failure: {
      // The frame shakes side to side, red, and settles.
      const double shake = std::sin(progress * 6 * 2 * M_PI) * s * 0.06 * std::max(0.0, 1 - progress * 1.6);
      paintFaceGlyph(p, rect.translated(shake, 0), accent(media), -1);
      break;
    }
  }
  p.restore();
}

NotchOverlayView::NotchOverlayView(NotchOverlayController& controller, zazur::Clock& clock, QWidget* parent)
    : QWidget(parent), controller_(controller), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFixedSize(rootWidth, rootHeight(controller.geometry().isPhysicalNotch));
  subscriptions_ += controller_.stateRevision().subscribe([this](int) { stateChanged(); });
  subscriptions_ += controller_.content().subscribe([this](ScanMedia) { mediaStartedAt_ = clock_.uptime(); });
  subscriptions_ += controller_.isPillDocked().subscribe([this](bool) { QWidget::update(); });
  frameTimer_.setInterval(1000 / 30);
  QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { tick(); });
}

bool NotchOverlayView::isMinimal() const {
  return controller_.activeUnlockStyle().value() == UnlockAnimationStyle::minimal;
}

NotchPanelLayout NotchOverlayView::layout() const {
  const Phase p = controller_.phase().value();
  if (p == Phase::onboarding && onboardingSize_) {
    const bool physical = controller_.geometry().isPhysicalNotch;
    NotchPanelLayout l;
    l.style = physical ? NotchPanelStyle::notch : NotchPanelStyle::pill;
    l.topRadius = physical ? 16 : 48;
    l.bottomRadius = physical ? (onboardingEnroll_ ? 51.5 : 55) : 48;
    l.size = QSizeF(onboardingSize_());
    if (physical) l.size.rwidth() += 2 * l.topRadius;
    l.verticalOffset = physical ? 0 : 3;
    return l;
  }
  const bool expanded = p != Phase::closed && p != Phase::collapsing;
  const bool positioned =
      !((p == Phase::closed || p == Phase::collapsing) && !controller_.geometry().isPhysicalNotch &&
        !controller_.isPillDocked().value());
  return NotchPanelLayout::compute(controller_.geometry(), expanded, positioned, isMinimal(), hovering_);
}

QRectF NotchOverlayView::panelRect() const {
  const auto l = layout();
  return QRectF((width() - l.size.width()) / 2, l.verticalOffset, l.size.width(), l.size.height());
}

void NotchOverlayView::stateChanged() {
  const Phase p = controller_.phase().value();
  if (p == Phase::success) lockOpen_ = true;
  else if (p != Phase::collapsing) lockOpen_ = false;
  const bool animating = p == Phase::scanning || p == Phase::success || p == Phase::failure;
  if (animating && frozenProgress_ < 0 && !frameTimer_.isActive()) frameTimer_.start();
  if (!animating) {
    frameTimer_.stop();
    pulseDimmed_ = false;
  }
  if (onboarding_) {
    const bool shown = p == Phase::onboarding || p == Phase::collapsing;
    onboarding_->setVisible(shown);
    if (shown) {
      const auto l = layout();
      const double ears = controller_.geometry().isPhysicalNotch ? l.topRadius : 0;
      const QRect area = panelRect().adjusted(ears, 0, -ears, 0).toRect();
      onboarding_->setGeometry(area);
      // The flow's view keeps to the panel's outline (its corners).
      const QPainterPath outline =
          notchShapePath(panelRect(), l.topRadius, l.bottomRadius, l.style).translated(-area.topLeft());
      onboarding_->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
  }
  const std::optional<QRectF> rect = panelRect();
  if (rect != reportedRect_) {
    reportedRect_ = rect;
    if (onPanelRectChanged) onPanelRectChanged(rect);
  }
  QWidget::update();
}

void NotchOverlayView::tick() {
  // The scan breathes: 0.45 s dimmed, 0.45 s bright.
  if (controller_.phase().value() == Phase::scanning) {
    const double t = clock_.uptime() - mediaStartedAt_ - 0.6;
    pulseDimmed_ = t > 0 && std::fmod(t, 0.9) < 0.45;
  }
  QWidget::update();
}

void NotchOverlayView::setOnboardingContent(QWidget* content, std::function<QSize()> panelSize, bool enrollStep) {
  if (onboarding_ && onboarding_ != content) onboarding_->deleteLater();
  onboarding_ = content;
  onboardingSize_ = std::move(panelSize);
  onboardingEnroll_ = enrollStep;
  if (content) {
    content->setParent(this);
    content->show();
  }
  stateChanged();
}

void NotchOverlayView::setFrozenProgress(double progress) {
  frozenProgress_ = progress;
  if (progress >= 0) frameTimer_.stop();
  QWidget::update();
}

void NotchOverlayView::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  if (hovering) controller_.activate();
  stateChanged();
}

void NotchOverlayView::enterEvent(QEnterEvent* e) {
  if (panelRect().contains(e->position())) setHovering(true);
}
void NotchOverlayView::leaveEvent(QEvent*) { setHovering(false); }
void NotchOverlayView::mouseMoveEvent(QMouseEvent* e) {
  setHovering(panelRect().adjusted(-6, -6, 6, 6).contains(e->position()));
}

void NotchOverlayView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto l = layout();
  const QRectF panel = panelRect();
  const Phase phase = controller_.phase().value();
  const bool expanded = phase != Phase::closed && phase != Phase::collapsing;
  if (expanded) {
    // A soft shadow under the open panel.
    const QPainterPath shadow = notchShapePath(panel.translated(0, 2), l.topRadius, l.bottomRadius, l.style);
    p.fillPath(shadow, QColor(0, 0, 0, hovering_ ? 140 : 76));
  }
  const QPainterPath outline = notchShapePath(panel, l.topRadius, l.bottomRadius, l.style);
  p.fillPath(outline, Qt::black);
  if (!expanded || phase == Phase::onboarding) return;

  p.setClipPath(outline);
  const double progress =
      frozenProgress_ >= 0 ? frozenProgress_ : std::clamp((clock_.uptime() - mediaStartedAt_) / 1.2, 0.0, 1.0);
  const double loop = frozenProgress_ >= 0 ? frozenProgress_ : std::fmod(clock_.uptime() - mediaStartedAt_, 1.6) / 1.6;
  const ScanMedia media = controller_.content().value();
  const double scale = pulseDimmed_ ? 0.97 : 1.0;
  p.setOpacity(pulseDimmed_ ? 0.65 : 1.0);
  const bool physical = controller_.geometry().isPhysicalNotch;
  if (isMinimal()) {
    const double inset = physical ? l.topRadius + 4 : 4;
    const double icon = physical ? 16 : 14, column = physical ? 40 : 34, vInset = physical ? 11 : 8;
    const QRectF row = panel.adjusted(inset, 0, -inset, 0);
    // The lock glyph on the left.
    const QRectF lockRect(row.left() + (column - icon) / 2, row.center().y() - icon / 2, icon, icon);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 245));
    p.drawRoundedRect(QRectF(lockRect.left(), lockRect.top() + icon * 0.45, icon, icon * 0.55), 2, 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(235, 235, 245), icon * 0.14));
    const QRectF shackle(lockRect.left() + icon * 0.2, lockRect.top(), icon * 0.6, icon * 0.7);
    p.drawArc(shackle.translated(lockOpen_ ? icon * 0.35 : 0, 0), 0, 180 * 16);
    // The animation on the right.
    const QRectF mediaRect(row.right() - 4 - column, panel.top() + vInset, column, panel.height() - 2 * vInset);
    p.translate(mediaRect.center());
    p.scale(scale, scale);
    p.translate(-mediaRect.center());
    paintScanMedia(p, mediaRect, media, media == ScanMedia::idle ? loop : progress);
  } else {
    const QRectF content = physical ? panel.adjusted(40 + l.topRadius, 26, -40 - l.topRadius, -30)
                                    : panel.adjusted(32, 32, -32, -32);
    p.translate(content.center());
    p.scale(scale, scale);
    p.translate(-content.center());
    paintScanMedia(p, content, media, media == ScanMedia::idle ? loop : progress);
  }
}

}  // namespace vizel
