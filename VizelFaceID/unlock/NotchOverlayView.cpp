/*
 * Draws the notch or pill panel and animates it between the controller's states. Changes arrive in
 * stateChanged(), which gives the springs new targets; the ticker then repaints for as long as
 * isAnimating() holds. frame() turns the spring values at the current clock time into one
 * geometry, shared by painting, hit testing, the onboarding child and the reported region, so
 * these agree with each other. ScanAnimationHost decides when a result clip replaces the still
 * picture, and the free paint functions draw either from a progress value alone.
 */
#include "VizelFaceID/unlock/NotchOverlayView.h"

#include "VizelFaceID/onboarding/SoftBlur.h"
#include "VizelFaceID/onboarding/VizelTheme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace vizel {

using Phase = NotchOverlayController::Phase;
using zazur::Motion;

QPainterPath notchShapePath(const QRectF& r, double topRadius, double bottomRadius, NotchPanelStyle style) {
  const double w = r.width(), h = r.height();
  QPainterPath path;
  if (style == NotchPanelStyle::pill) {
    // Radii are cut to half the shorter side, so opposite corners cannot cross: a 150 by 40 pill
    // allows at most 20.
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
  // The notch outline flares outwards at the top: it starts at the outer corners and curves in by
  // t, so the body is 2t narrower than the rectangle. Callers add that width beforehand.
  const double t = std::clamp(topRadius, 0.0, w / 2);
  // The bottom radius gets what the flares leave. At 96 by 24 with radii 8 and 12, t is 8 and b is
  // the smallest of 24, 40 and 12, so 12. In a very narrow panel it falls to 0 instead of going
  // negative.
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

// Gives the resting size for one combination of states; frame() blends between two such results.
// For an 80 by 24 physical notch the minimal row is 164 by 36 before the flares and 188 by 36 with
// them.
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
  // The flares lie outside the body, so the width grows by both: an open notch of 220 with radius
  // 16 becomes 252.
  if (physical) body.rwidth() += 2 * l.topRadius;
  if (expanded && hovering) body += QSizeF(6, 6);
  l.size = body;
  // A pill out of position sits above the top edge by its own height plus 20. At 24 high that is
  // -44, which leaves its lower edge at -20, out of sight.
  l.verticalOffset = physical ? 0 : (positioned ? 3 : -(closed.height() + 20));
  return l;
}

namespace {

QColor accent(ScanMedia media) {
  switch (media) {
    case ScanMedia::success: return QColor(52, 199, 89);
    case ScanMedia::failure: return QColor(255, 69, 58);
    case ScanMedia::unavailable: return QColor(142, 142, 147);
    case ScanMedia::idle: break;
  }
  // Idle leaves the switch and ends here, so the function returns a colour for any value.
  return QColor(235, 235, 245);
}

// The face-frame glyph: four corner brackets, a smile, two eyes.
void paintFaceGlyph(QPainter& p, const QRectF& r, const QColor& c, double sweep) {
  const double s = std::min(r.width(), r.height());
  // The glyph is a centred square on the shorter side, so a wide rectangle does not stretch it.
  const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  QPen pen(c, std::max(2.0, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double k = s * 0.28;
  // A bracket is a curve from a to d that bends towards the box corner b without touching it.
  auto corner = [&](QPointF a, QPointF b, QPointF d) {
    QPainterPath path(a);
    path.quadTo(b, d);
    p.drawPath(path);
  };
  corner({box.left(), box.top() + k}, box.topLeft(), {box.left() + k, box.top()});
  corner({box.right() - k, box.top()}, box.topRight(), {box.right(), box.top() + k});
  corner({box.right(), box.bottom() - k}, box.bottomRight(), {box.right() - k, box.bottom()});
  corner({box.left() + k, box.bottom()}, box.bottomLeft(), {box.left(), box.bottom() - k});
  // Taking 0.3 of the side off each edge leaves the middle 0.4 for eyes and smile.
  const QRectF inner = box.adjusted(s * 0.3, s * 0.3, -s * 0.3, -s * 0.3);
  p.drawLine(QPointF(inner.left(), inner.top()), QPointF(inner.left(), inner.top() + s * 0.08));
  p.drawLine(QPointF(inner.right(), inner.top()), QPointF(inner.right(), inner.top() + s * 0.08));
  QPainterPath smile(QPointF(inner.left(), inner.bottom() - s * 0.06));
  smile.quadTo(QPointF(inner.center().x(), inner.bottom() + s * 0.06), QPointF(inner.right(), inner.bottom() - s * 0.06));
  p.drawPath(smile);
  // A negative sweep means no scan line; the failure and unavailable pictures pass -1.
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
      // The sine moves the line between 5% and 95% of the height and has the same value at
      // progress 0 and 1, so a looping progress shows no jump.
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
    case ScanMedia::unavailable: {
      // The frame in grey, struck through.
      paintFaceGlyph(p, rect, accent(media), -1);
      p.setPen(QPen(accent(media), std::max(2.0, s * 0.06), Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(c.x() - s * 0.45, c.y() + s * 0.45), QPointF(c.x() + s * 0.45, c.y() - s * 0.45));
      break;
    }
  }
  p.restore();
}

QString unavailableTitle() { return QStringLiteral("Reconhecimento facial indisponível"); }
QString unavailableHint() { return QStringLiteral("Digite a sua senha para desbloquear."); }

void paintUnavailable(QPainter& p, const QRectF& panel, bool physicalNotch) {
  // Below the camera housing (or inside the capsule's rounding), the glyph
  // and the two texts as one block, centred.
  const QRectF area = physicalNotch ? panel.adjusted(30, 34, -30, -26) : panel.adjusted(20, 18, -20, -18);
  const double glyph = 44, gap = 8, lineGap = 4;
  const QFont title = VizelTheme::Font::make(13, QFont::DemiBold), hint = VizelTheme::Font::rowDetail();
  constexpr int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
  // Measured with the same width and wrapping flags as the drawing below, so wrapped lines are
  // included in the height.
  const double titleHeight = QFontMetricsF(title).boundingRect(area, flags, unavailableTitle()).height();
  const double hintHeight = QFontMetricsF(hint).boundingRect(area, flags, unavailableHint()).height();
  // If the texts are taller than the area, the block starts at its top edge rather than moving up
  // into the camera housing or the rounding.
  const double top = area.top() + std::max(0.0, (area.height() - glyph - gap - titleHeight - lineGap - hintHeight) / 2);
  // The unavailable picture does not use its progress, so the 1 has no effect here.
  paintScanMedia(p, QRectF(area.center().x() - glyph / 2, top, glyph, glyph), ScanMedia::unavailable, 1);
  p.save();
  const QRectF titleRect(area.left(), top + glyph + gap, area.width(), titleHeight);
  p.setFont(title);
  p.setPen(QColor(235, 235, 245));
  p.drawText(titleRect, flags, unavailableTitle());
  p.setFont(hint);
  p.setPen(QColor(142, 142, 147));
  p.drawText(QRectF(area.left(), titleRect.bottom() + lineGap, area.width(), hintHeight), flags, unavailableHint());
  p.restore();
}

// ---- The unlock animation ----------------------------------------------------

ScanAnimationHost::ScanAnimationHost(zazur::Clock& clock, std::function<void()> changed)
    : clock_(clock), changed_(std::move(changed)) {}

void ScanAnimationHost::apply(ScanMedia media) {
  // The same media can arrive twice, from the content listener and from stateChanged(). Returning
  // here keeps a running clip from starting over.
  if (media_ == media) return;
  media_ = media;
  fallback_.cancel();
  if (media == ScanMedia::idle) {
    revealed_ = false;
  } else {
    // The clip starts from its first frame; the still picture stays until
    // that frame is drawn, or until the fallback reveals it.
    startedAt_ = clock_.uptime();
    ++clipStarts_;
    revealed_ = false;
    // Covers a view that is not painted, for example while its window is hidden; otherwise
    // paintEvent calls frameDrawn() first.
    fallback_ = clock_.schedule(revealFallback, [this] { frameDrawn(); });
  }
  if (changed_) changed_();
}

void ScanAnimationHost::frameDrawn() {
  // Safe to call repeatedly: before any media, while idle, or once revealed it does nothing, so
  // the change callback runs once per clip.
  if (!media_ || *media_ == ScanMedia::idle || revealed_) return;
  fallback_.cancel();
  revealed_ = true;
  if (changed_) changed_();
}

double ScanAnimationHost::progress(double now) const {
  if (!media_ || *media_ == ScanMedia::idle) return 0;
  // Stays at 1 after the end, so a finished clip keeps its last frame.
  return std::clamp((now - startedAt_) / clipDuration, 0.0, 1.0);
}

// ---- The panel -----------------------------------------------------------------

namespace {

// The springs and curves of the panel.
const Motion kOpenSpring = Motion::spring(0.45, 0.7);
const Motion kCloseSpring = Motion::spring(0.45, 1.0);
const Motion kSlide = Motion::easeOut(0.25);
const Motion kHover = Motion::easeOut(0.18);
const Motion kPulse = Motion::easeInOut(0.4);
const Motion kPulseEnd = Motion::easeOut(0.2);
// Both delays are shorter than the 0.25 s slide or the closing spring, so the two stages overlap
// instead of running strictly one after the other.
constexpr double kOpenDelay = 0.16, kCloseDelay = 0.18;
// Slightly longer than the 0.4 s of kPulse, so a fade is finished before the next flip.
constexpr double kPulseHalf = 0.45;

// Not clamped: a t outside 0 to 1 carries on past a or b, which lets sizes follow a spring that
// overshoots.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

NotchOverlayView::NotchOverlayView(NotchOverlayController& controller, zazur::Clock& clock, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      clock_(clock),
      ticker_(this, clock, [this](double now) { return tick(now); }),
      animation_(clock, [this] {
        // New media needs the ticker as well as a repaint, since a clip has to keep moving after
        // its first frame.
        ticker_.kick();
        QWidget::update();
      }) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFixedSize(rootWidth, rootHeight(controller.geometry().isPhysicalNotch));
  // Appearing: the drawn state is the target at once, without animation.
  lastPhase_ = controller_.phase().value();
  docked_ = controller_.isPillDocked().value();
  visualExpanded_ = targetExpanded();
  visualPositioned_ = targetPositioned();
  expansion_.jumpTo(visualExpanded_ ? 1 : 0);
  position_.jumpTo(visualPositioned_ ? 1 : 0);
  animation_.apply(controller_.content().value());
  if (lastPhase_ == Phase::scanning) startScanPulse();
  lockOpen_ = lastPhase_ == Phase::success;
  subscriptions_ += controller_.stateRevision().subscribe([this](int) { stateChanged(); });
  // Needed next to the revision listener, because a content change alone does not raise the
  // revision. The value comes from the argument, as the stored one may still be the old.
  subscriptions_ += controller_.content().subscribe([this](ScanMedia media) { animation_.apply(media); });
  // Docking the closed pill slides it into view (the value is handed over
  // before it is stored). A docking that does not move the panel's target
  // (the panel is open anyway) leaves a pending opening stage alone.
  subscriptions_ += controller_.isPillDocked().subscribe([this](bool docked) {
    if (docked == docked_) return;
    const bool before = targetPositioned();
    docked_ = docked;
    if (targetPositioned() != before) scheduleChoreography();
    stateChanged();
  });
}

QRectF NotchOverlayView::clipRect(const QRectF& panel, bool physicalNotch) {
  // Keeps clips clear of the rounding: a 252 by 200 notch panel leaves 172 by 144, a 180 by 180
  // pill 116 by 116.
  return physicalNotch ? panel.adjusted(40, 26, -40, -30) : panel.adjusted(32, 32, -32, -32);
}

bool NotchOverlayView::isMinimal() const {
  return controller_.activeUnlockStyle().value() == UnlockAnimationStyle::minimal;
}

bool NotchOverlayView::targetExpanded() const {
  const Phase p = controller_.phase().value();
  // Collapsing already counts as closed, so the panel shrinks during that phase and not after it.
  return p != Phase::closed && p != Phase::collapsing;
}

bool NotchOverlayView::targetPositioned() const {
  const Phase p = controller_.phase().value();
  // Out of position applies to one case alone: a closed or collapsing pill that is not docked.
  return !((p == Phase::closed || p == Phase::collapsing) && !controller_.geometry().isPhysicalNotch && !docked_);
}

NotchPanelLayout NotchOverlayView::targetLayout(bool expanded) const {
  const bool physical = controller_.geometry().isPhysicalNotch;
  const bool onboarding = onboarding_ && onboardingSize_ &&
                          (controller_.phase().value() == Phase::onboarding || lastPhase_ == Phase::onboarding);
  if (expanded && onboarding) {
    NotchPanelLayout l;
    l.style = physical ? NotchPanelStyle::notch : NotchPanelStyle::pill;
    l.topRadius = physical ? 16 : 48;
    l.bottomRadius = physical ? (onboardingEnroll_ ? 51.5 : 55) : 48;
    // Read from the springs at the current time, so the open size itself moves between onboarding
    // steps and frame() follows without more work.
    l.size = QSizeF(onboardingWidth_.value(clock_.uptime()), onboardingHeight_.value(clock_.uptime()));
    if (physical) l.size.rwidth() += 2 * l.topRadius;
    l.verticalOffset = physical ? 0 : 3;
    return l;
  }
  // Position and hover are passed as fixed values, because frame() adds both gradually from their
  // own springs.
  return NotchPanelLayout::compute(controller_.geometry(), expanded, true, isMinimal(), false);
}

NotchPanelFrame NotchOverlayView::frame() const {
  const double now = clock_.uptime();
  const NotchGeometry& g = controller_.geometry();
  const NotchPanelLayout closed = targetLayout(false), open = targetLayout(true);
  NotchPanelFrame f;
  f.style = closed.style;
  f.expansion = expansion_.value(now);
  f.position = position_.value(now);
  f.pulse = pulse_.value(now);
  // The raw expansion drives the sizes, so they can overshoot; the clamped one is for opacity and
  // hover, which must stay within 0 to 1.
  const double e = f.expansion, shown = std::clamp(e, 0.0, 1.0);
  // The hover growth belongs to the open panel.
  const double hover = hover_.value(now) * shown;
  // Halfway open, an 80 by 24 pill heading for 180 by 180 measures 130 by 102, with its content at
  // blur 20, half opacity and scale 0.65.
  QSizeF size(lerp(closed.size.width(), open.size.width(), e), lerp(closed.size.height(), open.size.height(), e));
  size += QSizeF(6 * hover, 6 * hover);
  // An expansion below 0 could make a side negative; it is cut to 0.
  size = size.expandedTo(QSizeF(0, 0));
  f.topRadius = std::max(0.0, lerp(closed.topRadius, open.topRadius, e));
  f.bottomRadius = std::max(0.0, lerp(closed.bottomRadius, open.bottomRadius, e));
  const double offset = g.isPhysicalNotch ? 0 : lerp(-(g.closedSize.height() + 20), 3, f.position);
  // Centred across the view but hung from its offset, so growth in height goes downwards.
  f.panel = QRectF((width() - size.width()) / 2, offset, size.width(), size.height());
  f.contentBlur = 40 * std::clamp(1 - e, 0.0, 1.0);
  f.contentOpacity = shown * lerp(1, 0.65, f.pulse);
  f.contentScale = lerp(0.3, 1, e) * lerp(1, 0.97, f.pulse);
  f.shadowOpacity = shown * lerp(0.3, 0.55, hover_.value(now));
  return f;
}

QRectF NotchOverlayView::panelRect() const { return frame().panel; }

bool NotchOverlayView::isAnimating() const {
  const double now = clock_.uptime();
  for (const auto* a : {&expansion_, &position_, &hover_, &pulse_, &onboardingWidth_, &onboardingHeight_})
    if (a->isAnimating(now)) return true;
  // A pinned progress stops the content, but the springs above still count, so a frozen view can
  // finish opening.
  if (frozenProgress_ >= 0) return false;
  // The still picture's scan line sweeps while a scan runs; a clip plays
  // until its last frame.
  const Phase p = controller_.phase().value();
  return p == Phase::scanning || animation_.isPlaying(now);
}

bool NotchOverlayView::tick(double) {
  // The child's place and mask follow the springs, so they are renewed on each tick along with the
  // repaint.
  if (onboarding_ && onboarding_->isVisible()) placeOnboarding(frame());
  reportPanelRect();
  QWidget::update();
  return isAnimating();
}

void NotchOverlayView::stateChanged() {
  const Phase p = controller_.phase().value();
  animation_.apply(controller_.content().value());
  // The onboarding panel springs to the size of each step.
  if (onboardingSize_) {
    const QSize size = onboardingSize_();
    const double now = clock_.uptime();
    // A target of 0 means no size has been taken yet; the panel then starts at the right size
    // instead of growing from nothing.
    const bool first = onboardingWidth_.target() <= 0;
    if (first) {
      onboardingWidth_.jumpTo(size.width());
      onboardingHeight_.jumpTo(size.height());
    } else if (size.width() != onboardingWidth_.target() || size.height() != onboardingHeight_.target()) {
      onboardingWidth_.animateTo(size.width(), kOpenSpring, now);
      onboardingHeight_.animateTo(size.height(), kOpenSpring, now);
    }
  }
  // The revision also rises for arming and geometry changes. Comparing phases keeps those from
  // restarting the opening stages or the pulse.
  if (p != lastPhase_) {
    lastPhase_ = p;
    phaseChanged(p);
  }
  if (onboarding_) {
    // Kept visible while collapsing so that it shrinks with the panel rather than vanishing at the
    // start.
    const bool shown = p == Phase::onboarding || p == Phase::collapsing;
    onboarding_->setVisible(shown);
    if (shown) placeOnboarding(frame());
  }
  reportPanelRect();
  ticker_.kick();
  QWidget::update();
}

void NotchOverlayView::phaseChanged(Phase p) {
  scheduleChoreography();
  if (p == Phase::scanning)
    startScanPulse();
  else
    stopScanPulse();
  // The lock opens on success and stays open while the panel closes.
  if (p == Phase::success)
    lockOpen_ = true;
  else if (p != Phase::collapsing)
    lockOpen_ = false;
}

// Compares the targets with what the springs were last told, not with where they are. If a scan
// ends before the pill's delayed opening has run, visualExpanded_ is still false, and only the
// slide back is needed.
void NotchOverlayView::scheduleChoreography() {
  const bool expand = targetExpanded(), positioned = targetPositioned();
  // A stage still waiting belongs to the previous target and would open or move the panel against
  // the new one.
  choreography_.cancel();
  auto setExpanded = [this](bool on) {
    visualExpanded_ = on;
    expansion_.animateTo(on ? 1 : 0, on ? kOpenSpring : kCloseSpring, clock_.uptime());
    ticker_.kick();
  };
  auto setPositioned = [this](bool on) {
    visualPositioned_ = on;
    position_.animateTo(on ? 1 : 0, kSlide, clock_.uptime());
    ticker_.kick();
  };
  // Already heading for the right expansion, so at most the position has to move and no staging is
  // needed.
  if (visualExpanded_ == expand) {
    if (visualPositioned_ != positioned) setPositioned(positioned);
    return;
  }
  // Only the expansion differs, as with a docked pill or a physical notch, so it starts without
  // delay.
  if (visualPositioned_ == positioned) return setExpanded(expand);
  if (expand) {
    // Slide in first, then open.
    setPositioned(positioned);
    choreography_ = clock_.schedule(kOpenDelay, [setExpanded] { setExpanded(true); });
  } else {
    // Shrink first, then slide out.
    setExpanded(false);
    choreography_ = clock_.schedule(kCloseDelay, [setPositioned, positioned] { setPositioned(positioned); });
  }
}

void NotchOverlayView::setPulseDimmed(bool dimmed, const Motion& motion) {
  pulseDimmed_ = dimmed;
  pulse_.animateTo(dimmed ? 1 : 0, motion, clock_.uptime());
  ticker_.kick();
}

void NotchOverlayView::startScanPulse() {
  // A pulse already under way keeps its rhythm.
  if (pulseTask_.isActive()) return;
  // The pill's 0.76 equals 0.6 plus kOpenDelay, the time an undocked pill slides before it starts
  // to open.
  const double first = controller_.geometry().isPhysicalNotch ? 0.6 : 0.76;
  // Dimmed and bright in turn, each for 0.45 s.
  auto loop = std::make_shared<std::function<void()>>();
  *loop = [this, weak = std::weak_ptr<std::function<void()>>(loop)] {
    setPulseDimmed(!pulseDimmed_, kPulse);
    if (auto next = weak.lock()) pulseTask_ = clock_.schedule(kPulseHalf, [next] { (*next)(); });
  };
  pulseLoop_ = loop;
  pulseTask_ = clock_.schedule(first, [loop] { (*loop)(); });
}

void NotchOverlayView::stopScanPulse() {
  pulseTask_.cancel();
  pulseLoop_.reset();
  // Fades back to full brightness when stopped in the dim half; in the bright half there is
  // nothing to undo.
  if (pulseDimmed_) setPulseDimmed(false, kPulseEnd);
}

void NotchOverlayView::placeOnboarding(const NotchPanelFrame& f) {
  // The notch's flares are part of the panel rectangle but not of its body, so the child gets the
  // width without them.
  const double ears = controller_.geometry().isPhysicalNotch ? f.topRadius : 0;
  const QRect area = f.panel.adjusted(ears, 0, -ears, 0).toAlignedRect();
  onboarding_->setGeometry(area);
  // The flow's view keeps to the panel's outline: the mask is the outline
  // itself, so that the view's own edges never show outside it. Its edge is
  // painted antialiased by paintEvent over the mask's stairs.
  const QPainterPath outline = notchShapePath(f.panel, f.topRadius, f.bottomRadius, f.style).translated(-area.topLeft());
  onboarding_->setMask(QRegion(outline.toFillPolygon().toPolygon()));
  onboardingEdge_ = outline.translated(area.topLeft());
}

QRegion NotchOverlayView::paintedRegion() const {
  const NotchPanelFrame f = frame();
  if (f.panel.isEmpty()) return {};
  // Rounded outwards, as the antialiased edge reaches.
  const QPainterPath outline =
      notchShapePath(f.panel.adjusted(-0.5, 0, 0.5, 0.5), f.topRadius, f.bottomRadius, f.style);
  // Cut to the widget. A pill parked at -44 lies wholly above it and gives an empty region.
  return QRegion(outline.toFillPolygon().toPolygon()) & rect();
}

// Runs on each tick but calls out on a change alone, so listeners are not troubled while a clip
// plays in a still panel.
void NotchOverlayView::reportPanelRect() {
  const std::optional<QRectF> rect = panelRect();
  if (rect != reportedRect_) {
    reportedRect_ = rect;
    if (onPanelRectChanged) onPanelRectChanged(rect);
  }
  // Leaves before the outline is turned into a region, work that nobody would receive.
  if (!onPaintedRegionChanged) return;
  const QRegion region = paintedRegion();
  if (region != reportedRegion_) {
    reportedRegion_ = region;
    onPaintedRegionChanged(region);
  }
}

void NotchOverlayView::setOnboardingContent(QWidget* content, std::function<QSize()> panelSize, bool enrollStep) {
  // Deleted later, from the event loop, because the old content may itself be running the code
  // that replaces it.
  if (onboarding_ && onboarding_ != content) onboarding_->deleteLater();
  if (!content) {
    // Back to 0, which stateChanged() reads as no size yet, so the next onboarding starts at its
    // own size without a spring.
    onboardingWidth_.jumpTo(0);
    onboardingHeight_.jumpTo(0);
  }
  onboarding_ = content;
  onboardingSize_ = std::move(panelSize);
  onboardingEnroll_ = enrollStep;
  if (content) {
    // The view becomes the parent and so the owner. Qt hides a widget when its parent changes,
    // hence the show(); stateChanged() then settles whether it stays visible.
    content->setParent(this);
    content->show();
  }
  stateChanged();
}

void NotchOverlayView::setFrozenProgress(double progress) {
  // From 0 upwards the value replaces both the clip's progress and the scan line's loop; a
  // negative one lets them run.
  frozenProgress_ = progress;
  QWidget::update();
}

void NotchOverlayView::setHovering(bool hovering) {
  // Mouse moves call this constantly; acting on a change alone makes one entry cause one
  // activate().
  if (hovering == hovering_) return;
  hovering_ = hovering;
  hover_.animateTo(hovering ? 1 : 0, kHover, clock_.uptime());
  if (hovering) controller_.activate();
  stateChanged();
}

void NotchOverlayView::enterEvent(QEnterEvent* e) {
  // The widget is larger than the panel, so entering it does not yet mean hovering.
  if (panelRect().contains(e->position())) setHovering(true);
}
void NotchOverlayView::leaveEvent(QEvent*) { setHovering(false); }
void NotchOverlayView::mouseMoveEvent(QMouseEvent* e) {
  // Up to 6 units outside the panel still count, so a pointer resting on the edge does not lose
  // the hover at a small movement.
  setHovering(panelRect().adjusted(-6, -6, 6, 6).contains(e->position()));
}

void NotchOverlayView::paintShadow(QPainter& p, const NotchPanelFrame& f) {
  // A soft shadow, radius 9, around the open panel.
  auto rings = [&f](QPainter& q) {
    // Three fills reaching 4.5, 3 and 1.5 beyond the panel lie over each other, so the shadow
    // darkens towards it. At opacity 0.3 their alphas are 15, 19 and 25.
    for (int i = 3; i >= 1; --i) {
      const double grow = 3.0 * i;
      const QPainterPath ring = notchShapePath(f.panel.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                                               f.topRadius + grow / 2, f.bottomRadius + grow / 2, f.style);
      q.fillPath(ring, QColor(0, 0, 0, int(255 * f.shadowOpacity / (i + 2))));
    }
  };
  // Translucent fills of the panel's size are the frame's dearest part, and
  // a scan or a clip keeps the panel still: from the second frame of the
  // same shadow on it is laid on as a picture in the target's pixels.
  const QTransform device = p.deviceTransform();
  const double scale = device.m11();
  // The kept picture fits a target that is moved or evenly scaled. Under rotation, mirroring or
  // uneven scaling the rings are drawn directly.
  const bool upright = device.type() <= QTransform::TxScale && scale > 0 && device.m22() == scale;
  const ShadowLook look{f.panel, f.topRadius, f.bottomRadius, f.shadowOpacity, scale, f.style};
  // A new look is drawn directly and remembered. While the panel moves, each frame differs, and
  // building a picture for it would be wasted.
  if (!upright || !(look == shadowLook_)) {
    shadowLook_ = upright ? look : ShadowLook{};
    shadow_ = QImage();
    rings(p);
    return;
  }
  if (shadow_.isNull()) {
    // The margin of 6 holds the widest ring at 4.5 and its soft edge; the result is rounded out to
    // whole pixels.
    const QRect pixels = QTransform::fromScale(scale, scale).mapRect(f.panel.adjusted(-6, -6, 6, 6)).toAlignedRect();
    shadow_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    shadow_.fill(Qt::transparent);
    QPainter q(&shadow_);
    q.setRenderHint(QPainter::Antialiasing);
    // The shift is in pixels, so it is set before the scale; the other way round it would be
    // multiplied by it.
    q.translate(-pixels.topLeft());
    q.scale(scale, scale);
    rings(q);
    shadowAt_ = pixels.topLeft();
  }
  p.save();
  p.resetTransform();
  // Dividing by the scale makes one picture pixel cover one target pixel: at scale 2, pixel 100 is
  // placed at 50.
  p.drawImage(QRectF(QPointF(shadowAt_) / scale, QSizeF(shadow_.size()) / scale), shadow_);
  p.restore();
}

void NotchOverlayView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const NotchPanelFrame f = frame();
  const QRectF panel = f.panel;
  const QPainterPath outline = notchShapePath(panel, f.topRadius, f.bottomRadius, f.style);
  if (f.shadowOpacity > 0) {
    paintShadow(p, f);
  } else if (!shadow_.isNull()) {
    // Closed: the kept shadow goes.
    shadow_ = QImage();
    shadowLook_ = {};
  }
  p.fillPath(outline, Qt::black);
  const Phase phase = controller_.phase().value();
  const bool onboarding = phase == Phase::onboarding || (phase == Phase::collapsing && onboarding_ && onboarding_->isVisible());
  // The onboarding child draws its own content. A closed panel has none to see, so the layer and
  // the blur are skipped.
  if (onboarding || f.contentOpacity <= 0.002) return;

  // The content, drawn at full size into its own picture, then blurred,
  // faded and scaled about its centre as the panel opens.
  const bool physical = controller_.geometry().isPhysicalNotch;
  const NotchPanelLayout open = targetLayout(true);
  // Always the open size, even while the panel is small, so the content is laid out once and then
  // scaled instead of being arranged anew.
  const QRectF openPanel(0, 0, open.size.width() + 6 * hover_.value(clock_.uptime()),
                         open.size.height() + 6 * hover_.value(clock_.uptime()));
  const qreal dpr = devicePixelRatioF();
  QImage layer((openPanel.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    // The painter sits in its own block so that it has ended before the layer is read for
    // blurring.
    QPainter c(&layer);
    c.setRenderHint(QPainter::Antialiasing);
    const double now = clock_.uptime();
    const ScanMedia media = animation_.media().value_or(ScanMedia::idle);
    const bool clip = media != ScanMedia::idle && animation_.showsClip();
    const double progress = frozenProgress_ >= 0 ? frozenProgress_ : animation_.progress(now);
    // The still picture loops every 1.6 s of clock time: at uptime 4.0 the remainder is 0.8, which
    // gives 0.5.
    const double loop = frozenProgress_ >= 0 ? frozenProgress_ : std::fmod(now, 1.6) / 1.6;
    // Until its first frame is shown a clip leaves the still picture up.
    const ScanMedia shownMedia = clip ? media : ScanMedia::idle;
    const double shownProgress = clip ? progress : loop;
    if (isMinimal()) {
      // On a notch the row starts inside the flares: with radius 12 the inset is 16.
      const double inset = physical ? open.topRadius + 4 : 4;
      const double icon = physical ? 16 : 14, column = physical ? 40 : 34, vInset = physical ? 11 : 8;
      const QRectF row = openPanel.adjusted(inset, 0, -inset, 0);
      // The lock glyph on the left.
      const QRectF lockRect(row.left() + (column - icon) / 2, row.center().y() - icon / 2, icon, icon);
      c.setPen(Qt::NoPen);
      c.setBrush(QColor(235, 235, 245));
      c.drawRoundedRect(QRectF(lockRect.left(), lockRect.top() + icon * 0.45, icon, icon * 0.55), 2, 2);
      c.setBrush(Qt::NoBrush);
      c.setPen(QPen(QColor(235, 235, 245), icon * 0.14));
      const QRectF shackle(lockRect.left() + icon * 0.2, lockRect.top(), icon * 0.6, icon * 0.7);
      // Qt counts arc angles in sixteenths of a degree, so this is the upper half circle. When
      // open it moves right by 0.35 of the icon, 5.6 units at size 16.
      c.drawArc(shackle.translated(lockOpen_ ? icon * 0.35 : 0, 0), 0, 180 * 16);
      // The animation on the right, breathing on its own.
      const QRectF mediaRect(row.right() - 4 - column, openPanel.top() + vInset, column, openPanel.height() - 2 * vInset);
      const double pulseScale = lerp(1, 0.97, f.pulse);
      c.setOpacity(lerp(1, 0.65, f.pulse));
      // Moving to the centre and back makes the row's animation shrink in place while the lock
      // stays still.
      c.translate(mediaRect.center());
      c.scale(pulseScale, pulseScale);
      c.translate(-mediaRect.center());
      paintScanMedia(c, mediaRect, shownMedia, shownProgress);
    } else if (shownMedia == ScanMedia::unavailable) {
      paintUnavailable(c, openPanel, physical);
    } else {
      paintScanMedia(c, clipRect(openPanel, physical), shownMedia, shownProgress);
    }
  }
  // This frame was drawn with the still picture, so the clip may now take over; the reveal asks
  // for the repaint that shows it.
  if (!animation_.showsClip() && animation_.media() && *animation_.media() != ScanMedia::idle)
    animation_.frameDrawn();
  // Minimal rows breathe inside the row; the original clip breathes whole.
  const double opacity = isMinimal() ? std::clamp(f.expansion, 0.0, 1.0) : f.contentOpacity;
  const double scale = isMinimal() ? lerp(0.3, 1, f.expansion) : f.contentScale;
  // Blurred or scaled content could reach past the rounded corners; the outline cuts it off.
  p.setClipPath(outline);
  p.setOpacity(opacity);
  // Puts the layer's centre on the panel's centre and scales around it, so the content grows from
  // the middle as the panel opens.
  p.translate(panel.center());
  p.scale(scale, scale);
  p.translate(-openPanel.center());
  // The blur works on layer pixels, so its radius grows with the pixel ratio: 20 units at ratio 2
  // are 40 pixels.
  p.drawImage(openPanel.topLeft(), softBlur(layer, f.contentBlur * dpr));
}

}  // namespace vizel
