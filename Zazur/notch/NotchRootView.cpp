/*
 * Blends the root view from one layout to the next. setState() computes the layout and gives new
 * targets to a shape morph and a set of opacity and scale values; frame() reads their current
 * values and applies them to the child widgets, both at once and whenever the ticker calls it. The
 * glass is painted by the view itself, below its children, while the surface layer paints the cap,
 * fill and rim between the player backdrop and the content views. Taps only request an expansion,
 * which takes effect when a new state arrives.
 */
#include "Zazur/notch/NotchRootView.h"

#include "Zazur/notch/CollapsedNotchView.h"
#include "Zazur/notch/ExpandedNotchView.h"
#include "Zazur/notch/SliderHUDView.h"
#include "Zazur/notch/design/Design.h"
#include "core/overlay/OverlayPresentation.h"
#include "Zazur/notch/design/WidgetOpacity.h"

#include <QMouseEvent>
#include <QPainter>

namespace zazur {

namespace {
// Content fades of the root view.
const Motion& contentEntrance() {
  // The delay of 0.12 outlasts the exit of 0.1, so the old content has gone before a slider or
  // collapsed view starts to appear.
  static const Motion m = Motion::easeIn(0.18).delayed(0.12);
  return m;
}
const Motion& contentExit() {
  static const Motion m = Motion::easeOut(0.1);
  return m;
}
}  // namespace

namespace {
// A child that paints with a function and lets every event through.
class PaintLayer : public QWidget {
 public:
  // Being transparent for the mouse, the layer leaves presses to the root view, which handles the
  // taps.
  PaintLayer(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_(p);
  }

 private:
  std::function<void(QPainter&)> paint_;
};

QWidget* makeBackdrop(const NotchPageFactory& pages, QWidget* parent) {
  // The backdrop is optional: the factory may have no function for it or return null, so frame()
  // tests the pointer before using it. It starts hidden until its opacity rises above 0.
  if (!pages.playerBackdrop) return nullptr;
  QWidget* w = pages.playerBackdrop(parent);
  if (w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->hide();
  }
  return w;
}
}  // namespace

// Qt stacks later siblings above earlier ones, so the creation order is the paint order: backdrop,
// surface, collapsed, slider, expanded. Members are initialised in the order of their declaration,
// so reordering them in the class would change the stacking.
NotchRootView::NotchRootView(NotchScreen screen, const NotchPageFactory& pages, NotchActions actions, Clock& clock,
                             QWidget* parent)
    : QWidget(parent),
      screen_(screen),
      actions_(actions),
      glassHide_(clock),
      backdrop_(makeBackdrop(pages, this)),
      surface_(new PaintLayer(this, [this](QPainter& p) { paintSurface(p); })),
      collapsed_(new CollapsedNotchView(clock, this)),
      slider_(new SliderHUDView(clock, this)),
      expanded_(new ExpandedNotchView(pages, actions, clock, this)),
      ticker_(this, clock, [this](double now) { return frame(now); }) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  resize(int(NotchRootLayout::panelWidth), int(NotchRootLayout::panelHeight));
  surface_->setGeometry(rect());
  slider_->hide();
  expanded_->hide();
}

NotchRootView::~NotchRootView() = default;

AnimatedScalar& NotchRootView::opacityOf(NotchContent c) {
  switch (c) {
    case NotchContent::expanded: return expandedOpacity_;
    case NotchContent::slider: return sliderOpacity_;
    case NotchContent::collapsed: return collapsedOpacity_;
  }
  return collapsedOpacity_;
}

void NotchRootView::setState(const NotchViewState& state) {
  const double now = ticker_.now();
  // Kept before layout_ is replaced, because the comparisons below decide which fades to start.
  const NotchRootLayout old = layout_;
  const bool first = !hasState_;
  state_ = state;
  layout_ = layoutNotchRoot(state, screen_);
  const Motion& morph = Design::morph(state.reduceMotion);

  // The first state jumps straight to its values, so a new panel does not animate out of the
  // defaults. Later states start a fade only where the layout changed, which leaves a running fade
  // alone when something unrelated is updated.
  if (!hasState_) {
    hasState_ = true;
    morph_.jumpTo(layout_.pillSize, layout_.cornerRadius);
    fillOpacity_.jumpTo(layout_.isLiquidSurface ? 0 : 1);
    rimOpacity_.jumpTo(layout_.isLiquidSurface ? 1 : 0);
    morphOpacity_.jumpTo(layout_.morphOpacity);
    collapsedOpacity_.jumpTo(layout_.content == NotchContent::collapsed ? 1 : 0);
    sliderOpacity_.jumpTo(layout_.content == NotchContent::slider ? 1 : 0);
    expandedOpacity_.jumpTo(layout_.content == NotchContent::expanded ? 1 : 0);
    backdropOpacity_.jumpTo(layout_.isShowingExpandedPlayer ? 1 : 0);
    updateGlass(layout_.isLiquidSurface);  // the watcher's first run
  } else {
    morph_.setTarget(layout_.pillSize, layout_.cornerRadius, morph, now);
    if (old.isLiquidSurface != layout_.isLiquidSurface) {
      fillOpacity_.animateTo(layout_.isLiquidSurface ? 0 : 1, morph, now);
      rimOpacity_.animateTo(layout_.isLiquidSurface ? 1 : 0, morph, now);
      updateGlass(layout_.isLiquidSurface);
    }
    if (old.morphOpacity != layout_.morphOpacity) morphOpacity_.animateTo(layout_.morphOpacity, Design::contentFade(), now);
    if (old.isShowingExpandedPlayer != layout_.isShowingExpandedPlayer)
      backdropOpacity_.animateTo(layout_.isShowingExpandedPlayer ? 1 : 0, Design::contentFade(), now);
    if (old.content != layout_.content) transition(old.content, layout_.content, now);
  }

  const QSizeF notch = screen_.notchSize;
  // The closed pill at rest with the same layout: only what it shows may
  // change, and the collapsed view repaints itself when it does.
  if (!first && layout_ == old && layout_.content == NotchContent::collapsed && !isAnimating()) {
    collapsed_->setState(state, notch);
    setAccessibleName(collapsed_->layout().accessibilityLabel);
    return;
  }
  // A collapsed view that is still fading out keeps getting new states. The slider below is
  // updated only while there is an overlay, so it fades out with its last reading.
  if (layout_.content == NotchContent::collapsed || collapsedOpacity_.value(now) > 0) collapsed_->setState(state, notch);
  if (layout_.sliderOverlay)
    slider_->setPresentation(OverlayPresentation(*layout_.sliderOverlay), notch.height(), state.hudLabel,
                             state.sensoryFillColor);
  if (layout_.content == NotchContent::expanded) {
    expanded_->setState(state, notch);
    expanded_->show();
  }
  setAccessibleName(collapsed_->layout().accessibilityLabel);
  // Applies the current values at once, so geometry, opacities and painted region are up to date
  // when setState() returns.
  frame(now);
  ticker_.kick();
}

// The old content fades from wherever its opacity stands, but the new one restarts at 0 even if it
// was still fading out. Expanded content enters together with the shape morph and grows slightly;
// the other two wait for the exit to end.
void NotchRootView::transition(NotchContent from, NotchContent to, double now) {
  const Motion& morph = Design::morph(state_.reduceMotion);
  opacityOf(from).animateTo(0, contentExit(), now);
  AnimatedScalar& in = opacityOf(to);
  in.jumpTo(0);
  if (to == NotchContent::expanded) {
    in.animateTo(1, morph, now);
    expandedScale_.jumpTo(0.96);
    expandedScale_.animateTo(1, morph, now);
  } else {
    in.animateTo(1, contentEntrance(), now);
  }
}

void NotchRootView::updateGlass(bool isLiquid) {
  // A hide that is still pending must be dropped first, or it would remove the glass after the
  // surface has turned liquid again.
  glassHide_.cancel();
  if (isLiquid) {
    isGlassShown_ = true;
    return;
  }
  if (!isGlassShown_) return;
  // The task can outlive the view; the guarded pointer is null by then. The glass stays for the
  // delay so that the black fill can fade in over it.
  QPointer<NotchRootView> self(this);
  glassHide_.schedule(glassHideDelay(state_.reduceMotion), [self] {
    if (!self) return;
    self->isGlassShown_ = false;
    self->update();
  });
}

QRectF NotchRootView::pillRect() const {
  const auto f = morph_.frame(ticker_.now());
  // Centred in the panel with its top at 0: a pill 348 wide starts at x = (640 − 348) / 2 = 146.
  return QRectF((NotchRootLayout::panelWidth - f.size.width()) / 2, 0, f.size.width(), f.size.height());
}

bool NotchRootView::frame(double now) {
  const QRectF pill = pillRect();
  // Opacities are clamped here because a motion may carry a value past its target.
  const double fade = std::clamp(morphOpacity_.value(now), 0.0, 1.0);
  // The smallest whole-pixel rectangle around the pill, so that fractional edges are not cut off
  // while it morphs.
  const QRect r = pill.toAlignedRect();
  if (backdrop_) {
    const double bo = std::clamp(backdropOpacity_.value(now), 0.0, 1.0) * fade;
    backdrop_->setGeometry(r);
    backdrop_->setVisible(bo > 0);
    setWidgetOpacity(backdrop_, bo);
  }
  surface_->update();
  const double co = std::clamp(collapsedOpacity_.value(now), 0.0, 1.0);
  collapsed_->setGeometry(r);
  collapsed_->setContentOpacity(co * fade);
  collapsed_->setVisible(co > 0);
  const double so = std::clamp(sliderOpacity_.value(now), 0.0, 1.0);
  slider_->setGeometry(r);
  slider_->setContentOpacity(so * fade);
  slider_->setVisible(so > 0);
  const double eo = std::clamp(expandedOpacity_.value(now), 0.0, 1.0);
  const double scale = expandedScale_.value(now);
  // Scaled from 0.96 about the top while it enters.
  const QRectF er(pill.center().x() - pill.width() * scale / 2, pill.top(), pill.width() * scale, pill.height() * scale);
  // At scale 0.96 a pill of 348 × 154 shrinks to 334.08 × 147.84, which gives a widget of 336 ×
  // 148 after rounding outwards.
  expanded_->setGeometry(er.toAlignedRect());
  // The content test matters on the first frame of an entrance, when the opacity is still 0 but
  // setState() has just shown the view.
  if (eo <= 0 && layout_.content != NotchContent::expanded) expanded_->hide();
  setWidgetOpacity(expanded_, eo);
  update();
  const QRegion region = paintedRegion();
  // Emitted only on a change, so listeners are not called for frames that leave the outline as it
  // was.
  if (region != lastRegion_) {
    lastRegion_ = region;
    emit paintedRegionChanged(region);
  }
  return isAnimating();
}

QRegion NotchRootView::paintedRegion() const {
  if (morphOpacity_.value(ticker_.now()) <= 0) return {};
  const auto f = morph_.frame(ticker_.now());
  const QRectF pill = pillRect();
  if (pill.isEmpty()) return {};
  // The shape's outline, rounded outwards to whole pixels.
  const QPainterPath shape = continuousRoundedRect(pill.adjusted(-0.5, 0, 0.5, 0.5), f.cornerRadius, Corners::bottom);
  return QRegion(shape.toFillPolygon().toPolygon());
}

// Covers the root view's own values, not animations inside the child views. setState() uses it for
// its short path and paintSurface() to choose between direct and cached drawing.
bool NotchRootView::isAnimating() const {
  const double now = ticker_.now();
  for (const AnimatedScalar* a : {&fillOpacity_, &rimOpacity_, &morphOpacity_, &collapsedOpacity_, &sliderOpacity_,
                                  &expandedOpacity_, &expandedScale_, &backdropOpacity_})
    if (a->isAnimating(now)) return true;
  return morph_.isAnimating(now);
}

void NotchRootView::finishAnimations() {
  morph_.jumpTo(layout_.pillSize, layout_.cornerRadius);
  // The same values as in isAnimating(); a new one belongs in both lists, or it would be left
  // unsettled here or unnoticed there.
  for (AnimatedScalar* a : {&fillOpacity_, &rimOpacity_, &morphOpacity_, &collapsedOpacity_, &sliderOpacity_,
                            &expandedOpacity_, &expandedScale_, &backdropOpacity_})
    a->jumpTo(a->target());
  collapsed_->finishAnimations();
  slider_->finishAnimations();
  expanded_->finishAnimations();
  // The jumps only change values; this frame carries them over to the widgets and the region.
  frame(ticker_.now());
}

// Behind everything: the glass (it stays in place at opacity 0 while hidden).
void NotchRootView::paintEvent(QPaintEvent*) {
  const double now = ticker_.now();
  const double fade = std::clamp(morphOpacity_.value(now), 0.0, 1.0);
  if (fade <= 0 || !isGlassShown_) return;
  const auto f = morph_.frame(now);
  const QRectF pill = pillRect();
  if (pill.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(fade);
  paintGlassSurface(p, pill, GlassConfiguration::make(GlassStyle::notchPill(), f.cornerRadius, true, pill.size()));
}

// Over the glass and the player backdrop: the black cap, the black fill, the
// rim and the calibration outline.
void NotchRootView::paintSurface(QPainter& p) {
  const double now = ticker_.now();
  const double fade = std::clamp(morphOpacity_.value(now), 0.0, 1.0);
  if (fade <= 0) return;
  const auto f = morph_.frame(now);
  const QRectF pill = pillRect();
  if (pill.isEmpty()) return;
  const double fill = std::clamp(fillOpacity_.value(now), 0.0, 1.0);
  const double rim = std::clamp(rimOpacity_.value(now), 0.0, 1.0);
  const double capHeight = layout_.blackCapHeight(pill.height());
  // Shared by the direct and the cached path, so both draw the same surface.
  const auto paint = [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(fade);
    const QPainterPath shape = continuousRoundedRect(pill, f.cornerRadius, Corners::bottom);
    p.save();
    // Keeps the rectangular cap inside the rounded bottom corners. The clip is lifted again before
    // the rim is drawn along the edge.
    p.setClipPath(shape);
    NotchBlackCap::paint(p, QRectF(pill.left(), pill.top(), pill.width(), capHeight));
    if (fill > 0) {
      // The two opacities multiply: a pill at 0.5 with its fill at 0.5 paints black at 0.25.
      p.setOpacity(fade * fill);
      p.fillPath(shape, Qt::black);
    }
    p.restore();
    p.setOpacity(fade);
    paintGlassBorder(p, pill, f.cornerRadius, Corners::bottom, GlassStyle::notchPill(), rim);
  };
  // While something moves, the key would keep changing and a cached picture would be of no use.
  if (isAnimating()) {
    paint(p);
  } else {
    // At rest the surface is the same in every frame: drawn once per shape,
    // fill and rim, with a pixel to spare around it.
    const SurfaceKey key{pill, f.cornerRadius, fade, fill, rim, capHeight};
    // The key must hold every varying input of the paint function; one left out would keep an
    // outdated picture on screen at rest.
    if (!(key == surfaceKey_)) {
      surfaceKey_ = key;
      surfacePicture_.invalidate();
    }
    // A pill of 348 × 154 at x = 146 gives an origin of (145, −1) and a picture of 350 × 156.
    const QPointF at(std::floor(pill.left()) - 1, std::floor(pill.top()) - 1);
    const QSizeF size(std::ceil(pill.right()) + 1 - at.x(), std::ceil(pill.bottom()) + 1 - at.y());
    surfacePicture_.draw(p, at, size, [&](QPainter& picture) {
      // Maps view coordinates to the picture, whose own origin lies at that corner.
      picture.translate(-at);
      paint(picture);
    });
  }
  // Drawn outside the cached picture, as calibration is not part of its key. It outlines the
  // screen's notch size and not the pill, so it stays put while the pill morphs.
  if (state_.isCalibratingNotch) {
    p.setOpacity(fade);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(255, 59, 48), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QSizeF n = screen_.notchSize;
    p.drawRect(QRectF((NotchRootLayout::panelWidth - n.width()) / 2, 0, n.width(), n.height()));
  }
}

void NotchRootView::mousePressEvent(QMouseEvent* e) {
  // A press counts only on the closed pill; elsewhere in the panel it is ignored, which lets Qt
  // offer it to the parent widget.
  pressed_ = !layout_.isExpanded && pillRect().contains(e->position());
  if (!pressed_) e->ignore();
}

void NotchRootView::mouseReleaseEvent(QMouseEvent* e) {
  // Both press and release must fall on the pill, and it must still be closed, since a state that
  // arrived in between may have expanded it.
  const bool tap = pressed_ && !layout_.isExpanded && pillRect().contains(e->position());
  pressed_ = false;
  if (tap && actions_.requestExpand) actions_.requestExpand(screen_.screenID);
}

}  // namespace zazur
