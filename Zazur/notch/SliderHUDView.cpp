/*
 * Draws the level slider as one row below the notch: a name or icon, a bar and a number.
 * setPresentation stores the new layout and gives the animated parts their targets, then kicks the
 * ticker if one of them has to move. The ticker's callback asks for repaints, and paintContent
 * reads each part at the ticker's current time, so drawing itself changes no state.
 */
#include "Zazur/notch/SliderHUDView.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/ProgressCapsule.h"
#include "Zazur/notch/design/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zazur {

SliderHUDView::SliderHUDView(Clock& clock, QWidget* parent)
    : QWidget(parent), ticker_(this, clock, [this](double now) {
        // The result tells the ticker whether the bar, icon or number is still moving.
        update();
        return bar_.isAnimating(now) || icon_.isAnimating(now) || number_.isAnimating(now);
      }) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

void SliderHUDView::setPresentation(const OverlayPresentation& presentation, double notchHeight, HUDLabel label,
                                    const QColor& fillColor) {
  layout_ = layoutSliderHUD(presentation, label);
  notchHeight_ = notchHeight;
  fill_ = fillColor;
  const double now = ticker_.now();
  // The first value is placed without animation, so the bar doesn't sweep up from an earlier
  // level.
  if (!hasValue_) {
    bar_.jumpTo(layout_.fraction);
    icon_.reset(layout_.symbolName);
    number_.reset(layout_.number);
    hasValue_ = true;
  } else {
    // Compared with the target, not the shown value: repeating the same level mid-animation
    // doesn't restart the easing.
    if (bar_.target() != layout_.fraction) bar_.animateTo(layout_.fraction, Motion::easeOut(0.15), now);
    // A new symbol (the low and the high sun) swaps with the replace effect;
    // the number rolls, counting up.
    icon_.set(layout_.symbolName, now);
    number_.set(layout_.number, now, true);
    if (bar_.isAnimating(now) || icon_.isAnimating(now) || number_.isAnimating(now)) ticker_.kick();
  }
  setAccessibleName(layout_.accessibilityLabel);
  setAccessibleDescription(layout_.spokenValue);
  update();
}

void SliderHUDView::setContentOpacity(double opacity) {
  if (opacity_ == opacity) return;
  opacity_ = opacity;
  update();
}

double SliderHUDView::shownFraction() const { return bar_.value(ticker_.now()); }

void SliderHUDView::paintContent(QPainter& p, const QRectF& rect) const {
  if (opacity_ <= 0) return;
  p.save();
  // Multiplied into the painter's own opacity, so a fade set by the caller still counts.
  p.setOpacity(p.opacity() * opacity_);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF row(rect.left() + SliderHUDLayout::horizontalPadding, rect.top() + notchHeight_,
                   rect.width() - 2 * SliderHUDLayout::horizontalPadding, rect.height() - notchHeight_);
  double x = row.left();
  if (layout_.showsName) {
    const QFont f = Design::font(12, Design::Weight::semibold);
    p.setFont(f);
    p.setPen(Qt::white);
    const double w = QFontMetricsF(f).horizontalAdvance(layout_.name);
    p.drawText(QRectF(x, row.top(), w + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, layout_.name);
    x += w + SliderHUDLayout::spacing;
  } else {
    Symbols::Style style;
    style.pointSize = 15;
    style.variableValue = layout_.fraction;
    icon_.paint(p, QRectF(x, row.top(), SliderHUDLayout::iconWidth, row.height()), style, ticker_.now());
    x += SliderHUDLayout::iconWidth + SliderHUDLayout::spacing;
  }
  // The number column is fixed at the right and the bar takes what remains: in a 300-wide rect the
  // row is 264, and beside the icon the bar gets 264 - 34 - 40 = 190.
  const double numberLeft = row.right() - SliderHUDLayout::numberWidth;
  const double barRight = numberLeft - SliderHUDLayout::spacing;
  ProgressCapsule bar{shownFraction(), fill_, SliderHUDLayout::barHeight, Qt::white};
  // A long name can push x past barRight; the bar is then left out and the number still drawn.
  if (barRight > x) bar.paint(p, QRectF(x, row.top(), barRight - x, row.height()));
  p.setPen(Qt::white);
  number_.paint(p, QRectF(numberLeft, row.top(), SliderHUDLayout::numberWidth, row.height()),
                Qt::AlignVCenter | Qt::AlignRight, Design::font(12, Design::Weight::semibold, true), ticker_.now());
  p.restore();
}

void SliderHUDView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintContent(p, rect());
}

}  // namespace zazur
