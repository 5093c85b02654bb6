/*
 * Paints the update prompt and the compact update button, and turns their clicks into the
 * callbacks given at construction. The prompt draws its mark and texts itself, while its two
 * buttons are child widgets placed again on each resize. setVersion stores the finished message
 * and asks for a repaint, so painting only reads it. The update button keeps no record of its
 * variant: it compares its current width with the titled width whenever it paints.
 */
#include "Zazur/notch/UpdatePromptView.h"

#include "Zazur/notch/design/Brand.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zazur {

namespace {
constexpr double kMarkSide = 30;
constexpr double kTextSpacing = 12;
}  // namespace

NotchPromptButton::NotchPromptButton(const QString& text, QColor fill, QWidget* parent)
    : QAbstractButton(parent), fill_(fill) {
  setText(text);
  setCursor(Qt::PointingHandCursor);
  // Without a focus policy, a click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

// The additions leave 12 on either side of the label and 5 above and below it. The font must stay
// the one paintEvent uses, or the capsule no longer fits its label; rounding up keeps a fractional
// width from being cut.
QSize NotchPromptButton::sizeHint() const {
  const QFontMetricsF fm(Design::font(12, Design::Weight::semibold));
  return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 24)), int(std::ceil(fm.height() + 10)));
}

void NotchPromptButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before both the fill and the label, so the whole button dims while it is pressed.
  p.setOpacity(isDown() ? 0.7 : 1.0);
  p.fillPath(capsule(QRectF(rect())), fill_);
  p.setPen(Qt::white);
  p.setFont(Design::font(12, Design::Weight::semibold));
  p.drawText(rect(), Qt::AlignCenter, text());
}

UpdatePromptView::UpdatePromptView(std::function<void()> closePrompt, std::function<void()> install, QWidget* parent)
    : QWidget(parent),
      later_(new NotchPromptButton(UpdatePromptTexts::later(), Design::white(0.14), this)),
      install_(new NotchPromptButton(UpdatePromptTexts::install(), Design::accent(), this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  connect(later_, &QAbstractButton::clicked, this, [closePrompt] {
    if (closePrompt) closePrompt();
  });
  connect(install_, &QAbstractButton::clicked, this, [closePrompt, install] {
    // The prompt closes before the installation starts. Each callback is tested first because
    // calling an empty std::function throws.
    if (closePrompt) closePrompt();
    if (install) install();
  });
}

void UpdatePromptView::setVersion(const QString& version, const std::optional<QString>& readyVersion) {
  version_ = version;
  message_ = UpdatePromptTexts::message(version, readyVersion);
  update();
}

void UpdatePromptView::resizeEvent(QResizeEvent*) {
  // The buttons sit at the trailing edge of the bottom row, 8 apart.
  const QSize i = install_->sizeHint(), l = later_->sizeHint();
  const int bottom = height() - 2;
  // The install button goes first because the other is placed from its x. In a width of 300 with
  // hints of 110 and 70, install starts at 190 and later at 190 - 8 - 70 = 112.
  install_->setGeometry(width() - i.width(), bottom - i.height(), i.width(), i.height());
  later_->setGeometry(install_->x() - 8 - l.width(), bottom - l.height(), l.width(), l.height());
}

void UpdatePromptView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double top = 4;
  Brand::paintMark(p, QRectF(0, top, kMarkSide, kMarkSide), std::nullopt);
  // The text column starts at 30 + 12 = 42 and takes the rest of the width.
  const double x = kMarkSide + kTextSpacing;
  const double w = width() - x;
  const QFont titleFont = Design::font(13, Design::Weight::semibold);
  p.setFont(titleFont);
  p.setPen(Qt::white);
  const QFontMetricsF tm(titleFont);
  p.drawText(QRectF(x, top, w, tm.height()), Qt::AlignLeft | Qt::AlignTop, UpdatePromptTexts::title());
  // The message wraps onto as many lines as it needs.
  p.setFont(Design::font(11));
  p.setPen(Design::white(0.7));
  p.drawText(QRectF(x, top + tm.height() + 3, w, height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message_);
}

UpdateButton::UpdateButton(const QString& version, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
  setVersion(version);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [action] {
    if (action) action();
  });
}

void UpdateButton::setVersion(const QString& version) {
  version_ = version;
  setToolTip(UpdateButtonTexts::tooltip(version));
  setAccessibleName(UpdateButtonTexts::accessibilityLabel(version));
  update();
}

// Adds up what paintEvent lays out from left to right: margin 9, symbol, gap 5, title, margin 9.
// The two must change together, or the title no longer fits its capsule.
double UpdateButton::titledWidth() const {
  const double icon = Symbols::side(11);
  return 9 + icon + 5 + QFontMetricsF(Design::font(11, Design::Weight::semibold)).horizontalAdvance(UpdateButtonTexts::title()) + 9;
}

double UpdateButton::iconOnlyWidth() const { return 5 + Symbols::side(11) + 5; }

// Rounding up matters for more than the look: a button 80 wide with a titled width of 80.4 would
// fail showsTitle and lose its title at its own preferred size.
QSize UpdateButton::sizeHint() const { return QSize(int(std::ceil(titledWidth())), int(std::ceil(Symbols::side(11) + 8))); }

void UpdateButton::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void UpdateButton::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

void UpdateButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool titled = showsTitle(width());
  const double w = titled ? titledWidth() : iconOnlyWidth();
  // The capsule hugs the right edge and leaves spare width empty on the left: 100 wide with a
  // titled width of 80, it covers 20 to 100.
  const QRectF r(width() - w, 0, w, height());
  QColor fill = Design::accent();
  fill.setAlphaF(hovering_ ? 0.55f : 0.35f);
  p.fillPath(capsule(r), fill);
  QColor border = Design::accent();
  border.setAlphaF(0.8f);
  p.setPen(QPen(border, 1));
  // Half the pen's width of inset keeps the whole 1-wide stroke inside the filled capsule and the
  // widget's bounds.
  p.drawPath(capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
  const double icon = Symbols::side(11);
  // The same side margins as in titledWidth and iconOnlyWidth.
  const double left = r.left() + (titled ? 9 : 5);
  Symbols::Style style;
  style.pointSize = 11;
  Symbols::paint(p, QRectF(left, r.center().y() - icon / 2, icon, icon), QStringLiteral("arrow.down.circle.fill"), style);
  if (titled) {
    p.setFont(Design::font(11, Design::Weight::semibold));
    p.setPen(Qt::white);
    p.drawText(QRectF(left + icon + 5, r.top(), r.right() - left - icon - 5, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               UpdateButtonTexts::title());
  }
}

}  // namespace zazur
