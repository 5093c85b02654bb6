/*
 * Shows volume and brightness as a vertical capsule at a screen edge. The controller combines the
 * active overlay with the style and side settings, decides whether the panel is shown, and places
 * it; the view turns the overlay into animated values and paints them. Leaving takes two steps:
 * the view fades out and says how long that takes, then a scheduled task clears it and hides the
 * panel. The view's stored presentation marks whether there is anything to draw, so it has to
 * outlive the fade.
 */
#include "Zazur/system/EdgeHUD.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Formatters.h"
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/NotchWindowing.h"
#include "platform/Screens.h"
#include "platform/X11Desktop.h"
#include "platform/X11Stacking.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zazur {

namespace EdgeHUD {

bool isSlider(const std::optional<OverlayEvent>& overlay) {
  return overlay && (overlay->is<OverlayEvent::Volume>() || overlay->is<OverlayEvent::Brightness>());
}

bool shows(const std::optional<OverlayEvent>& overlay, HUDStyle style, bool hasMainScreen) {
  return style == HUDStyle::edge && isSlider(overlay) && hasMainScreen;
}

QPointF panelOrigin(const QRectF& frame, bool onRight) {
  const double x = onRight ? frame.right() - panelWidth - edgeInset : frame.left() + edgeInset;
  return {x, frame.center().y() - panelHeight / 2};
}

double fraction(const OverlayPresentation& presentation) {
  const double f = presentation.fraction.value_or(0);
  // NaN is caught first because std::clamp would pass it through, its comparisons being false.
  return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
}

// A level above zero fills at least 10 units, so a very low level still differs visibly from zero,
// which fills nothing.
double fillHeight(double fraction) { return fraction > 0 ? std::max(panelHeight * fraction, 10.0) : 0; }

// The limit itself stays white: 0.2 gives white, 0.21 the dark colour.
QColor iconColor(double fraction) { return fraction > 0.2 ? Design::black(0.75) : QColor(Qt::white); }

QString accessibilityValue(double fraction) { return Formatters::spokenPercent(fraction); }

}  // namespace EdgeHUD

// ---- View ------------------------------------------------------------------

EdgeHUDView::EdgeHUDView(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock), ticker_(new QTimer(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(sizeHint());
  // Integer division gives 16 ms, about 60 frames a second.
  ticker_->setInterval(1000 / 60);
  connect(ticker_, &QTimer::timeout, this, [this] {
    const double now = clock_.uptime();
    // The ticker stops once all three animations rest. The update below still runs on that last
    // tick, so the final values get painted.
    if (!fillHeight_.isAnimating(now) && !appearance_.isAnimating(now) && !symbol_.isAnimating(now))
      ticker_->stop();
    QWidget::update();
  });
}

void EdgeHUDView::setOverlay(const std::optional<OverlayEvent>& overlay, const QColor& fill) {
  const double now = clock_.uptime();
  fill_ = fill;
  // Anything but a slider clears the view at once, without a fade. The values jump to 0 so that
  // the next appearance starts from there.
  if (!EdgeHUD::isSlider(overlay)) {
    leaving_ = false;
    presentation_.reset();
    appearance_.jumpTo(0);
    fillHeight_.jumpTo(0);
    setAccessibleName({});
    setAccessibleDescription({});
    QWidget::update();
    return;
  }
  const OverlayPresentation presentation(*overlay);
  const double target = EdgeHUD::fillHeight(EdgeHUD::fraction(presentation));
  // During an exit presentation_ is still set, so an overlay that returns takes the update branch
  // further down and its fill moves on from the present height instead of jumping.
  if (leaving_) {
    // Back before the exit ended: it grows again from where it is.
    leaving_ = false;
    if (reduceMotion_) appearance_.jumpTo(1);
    else appearance_.animateTo(1, Design::contentFade(), now);
  }
  if (!presentation_) {
    // Appears: the fill starts at its level, the whole scales up from 0.92.
    fillHeight_.jumpTo(target);
    symbol_.reset(presentation.symbolName);
    if (reduceMotion_) appearance_.jumpTo(1);
    else appearance_.animateTo(1, Design::contentFade(), now);
  } else {
    // Compared with the target, not the height shown now: a repeated call with the same level, as
    // a colour change makes, leaves a running animation alone.
    if (target != fillHeight_.target()) fillHeight_.animateTo(target, Motion::easeOut(0.15), now);
    symbol_.set(presentation.symbolName, now);
  }
  // Stored after the branches above, which need the old value to tell an appearance from an
  // update.
  presentation_ = presentation;
  setAccessibleName(presentation.accessibilityLabel);
  setAccessibleDescription(EdgeHUD::accessibilityValue(EdgeHUD::fraction(presentation)));
  if (!ticker_->isActive()) ticker_->start();
  QWidget::update();
}

// Starts the fade and returns the seconds left; 0 tells the caller to hide at once. A second call
// during the exit does not restart the fade and returns the shorter remainder.
double EdgeHUDView::leave() {
  if (!presentation_ || reduceMotion_) return 0;
  const double now = clock_.uptime();
  if (!leaving_) {
    leaving_ = true;
    appearance_.animateTo(0, Design::contentFade(), now);
    if (!ticker_->isActive()) ticker_->start();
  }
  return std::max(0.0, appearance_.endTime() - now);
}

double EdgeHUDView::shownFillHeight() const { return fillHeight_.value(clock_.uptime()); }

void EdgeHUDView::paintEvent(QPaintEvent*) {
  if (!presentation_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double now = clock_.uptime();
  const double shown = std::clamp(appearance_.value(now), 0.0, 1.0);
  const QRectF stack((width() - EdgeHUD::capsuleWidth) / 2, (height() - EdgeHUD::panelHeight) / 2,
                     EdgeHUD::capsuleWidth, EdgeHUD::panelHeight);
  const QPointF c = stack.center();
  // Scale and opacity share one value: halfway in, at 0.5, the capsule is at 0.96 of its size and
  // half opaque.
  const double scale = 0.92 + 0.08 * shown;
  p.setOpacity(shown);
  // Moving the centre to the origin and back makes the capsule scale about its middle instead of
  // its top left corner.
  p.translate(c);
  p.scale(scale, scale);
  p.translate(-c);

  const GlassStyle& style = GlassStyle::edgeHUD();
  paintGlassSurface(p, stack, GlassConfiguration::make(style, 28, false));
  const QPainterPath clip = capsule(stack);
  p.save();
  // The clip keeps a low fill, whose shape is wider than it is high, inside the round bottom of
  // the outer capsule.
  p.setClipPath(clip);
  const double fill = std::clamp(shownFillHeight(), 0.0, stack.height());
  if (fill > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawPath(capsule(QRectF(stack.left(), stack.bottom() - fill, stack.width(), fill)));
  }
  // Taken from the stored level and not from the animated height, so the icon colour switches at
  // once while the fill is still moving.
  const double fraction = EdgeHUD::fraction(*presentation_);
  Symbols::Style symbol;
  symbol.pointSize = 18;
  symbol.color = EdgeHUD::iconColor(fraction);
  symbol.variableValue = presentation_->fraction;
  const double side = Symbols::side(18);
  const QRectF symbolBox(c.x() - side / 2, stack.bottom() - 16 - side, side, side);
  symbol_.paint(p, symbolBox, symbol, now);
  // Drops the clip but keeps the opacity and scale, which were set before the save; the border is
  // drawn unclipped and still fades with the rest.
  p.restore();
  if (style.borderWidth > 0) paintGlassBorder(p, stack, stack.width() / 2, Corners::all, style, 1.0);
}

// ---- Controller --------------------------------------------------------------

EdgeHUDController::EdgeHUDController(NotchViewModel& viewModel, SettingsStore& settings, platform::Screens& screens,
                                     platform::NotchWindowing* windowing, Clock& clock, QObject* parent)
    : QObject(parent), viewModel_(viewModel), settings_(settings), screens_(screens), clock_(clock) {
  // A non-activating, see-through panel that takes no clicks.
  // Outside the window manager: a managed window that goes leaves the
  // manager's frame (black) where it was until the manager catches up.
  panel_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                    Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                                    Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint);
  platform::X11Stacking::keepUnderShields(panel_);
  panel_->setAttribute(Qt::WA_TranslucentBackground);
  panel_->setAttribute(Qt::WA_ShowWithoutActivating);
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel_->resize(int(EdgeHUD::panelWidth), int(EdgeHUD::panelHeight));
  // The panel owns the view, so deleting the panel in the destructor removes both.
  view_ = new EdgeHUDView(clock, panel_);
  view_->move(0, 0);
  if (windowing) {
    windowing->setLevel(panel_, EdgeHUD::windowLevel);
    windowing->setCollectionBehavior(panel_, EdgeHUD::collectionBehavior);
    // Read once, at construction. Without a windowing object the view keeps its own default.
    view_->setReduceMotion(windowing->reduceMotion());
  }
  desktop_ = platform::X11Desktop::shared();
  if (desktop_) compositingChanges_ = desktop_->observeCompositing([this](const bool&) { applyShape(); });
  applyShape();
}

// Without a compositor the translucent margin cannot be see-through, so the window itself is cut
// to the capsule. With one the mask is removed, because it would cut the smooth edge hard. The
// rectangle has to match the one paintEvent draws in.
void EdgeHUDController::applyShape() {
  if (desktop_ && desktop_->isCompositing()) {
    panel_->clearMask();
    return;
  }
  const QRectF stack((EdgeHUD::panelWidth - EdgeHUD::capsuleWidth) / 2, 0, EdgeHUD::capsuleWidth,
                     EdgeHUD::panelHeight);
  panel_->setMask(QRegion(capsule(stack).toFillPolygon().toPolygon()));
}

EdgeHUDController::~EdgeHUDController() { delete panel_; }

void EdgeHUDController::start() {
  QPointer<EdgeHUDController> self(this);
  combineLatest<std::optional<OverlayEvent>, HUDStyle, bool>(
      viewModel_.activeOverlay, settings_.hudStyle, settings_.hudOnRightSide, cancellables_,
      [self](const std::optional<OverlayEvent>& overlay, const HUDStyle& style, const bool& onRight) {
        if (self) self->update(overlay, style, onRight);
      });
  // The fill colour follows the music and the colour-match setting.
  connect(&viewModel_, &NotchViewModel::changed, this, [this] {
    // A hidden panel is skipped; update() passes the current colour when it shows it.
    if (isShown()) view_->setOverlay(viewModel_.activeOverlay(), viewModel_.sensoryFillColor());
  });
}

bool EdgeHUDController::isShown() const { return panel_ && panel_->isVisible(); }

void EdgeHUDController::update(const std::optional<OverlayEvent>& overlay, HUDStyle style, bool onRight) {
  const auto screens = screens_.screens();
  const bool hasMain = !screens.empty();
  if (!EdgeHUD::shows(overlay, style, hasMain)) {
    // Animates out, then leaves the screen.
    const double exit = panel_->isVisible() ? view_->leave() : 0;
    if (exit <= 0) {
      hideAfterExit_.cancel();
      view_->setOverlay(std::nullopt, Qt::white);
      panel_->hide();
    } else {
      QPointer<EdgeHUDController> self(this);
      // Clearing waits for the end of the fade because paintEvent draws nothing without a
      // presentation.
      hideAfterExit_ = clock_.schedule(exit, [self] {
        if (!self) return;
        self->view_->setOverlay(std::nullopt, Qt::white);
        self->panel_->hide();
      });
    }
    return;
  }
  // A hide still pending from an earlier exit would otherwise take away the panel that is about to
  // be used again.
  hideAfterExit_.cancel();
  // The emptiness test in shows() has already returned for an empty list, so front() is valid
  // here.
  const QPointF origin = EdgeHUD::panelOrigin(screens.front().visibleFrame, onRight);
  frame_ = QRectF(origin, QSizeF(EdgeHUD::panelWidth, EdgeHUD::panelHeight));
  // The content is set before the panel is shown, so its first frame has something to draw.
  view_->setOverlay(overlay, viewModel_.sensoryFillColor());
  panel_->setGeometry(platform::toQtGlobal(frame_, screens).toRect());
  // A visible panel has now been moved and updated; showing and raising are for one that was
  // hidden.
  if (panel_->isVisible()) return;
  // On top as it comes, under the lock screen.
  panel_->show();
  platform::X11Stacking::raiseUnder(panel_, {});
}

}  // namespace zazur
