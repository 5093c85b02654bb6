/*
 * Draws the panel's two looks and passes drag events to the controller, which makes the decisions.
 * The width alone picks the look: below stripLimit the accent bar, otherwise the card, so the look
 * changes partway through the controller's width animation. Texts and colours are derived from the
 * model at each paint, and a state change only asks for a repaint. Measuring and painting share
 * the same fonts and spacing and have to be changed together.
 */
#include "Zazur/tray/EdgeDropView.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Symbols.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zazur {

namespace {
constexpr double kCardWidth = 220, kPadding = 22, kSpacing = 12, kSymbol = 40, kRightPadding = 14, kRadius = 28;

QFont titleFont() { return Design::font(13, Design::Weight::semibold); }
QFont subtitleFont() { return Design::font(12); }
// The height of 1e6 is simply no limit, so only the width makes the text wrap. The flags equal
// those of drawText() in paintEvent(), which keeps measured and drawn lines alike.
double textHeight(const QString& text, const QFont& font, double width) {
  if (text.isEmpty()) return 0;
  return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text).height();
}
}  // namespace

EdgeDropView::EdgeDropView(EdgeDropModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setAcceptDrops(true);
  setAccessibleName(QStringLiteral("Enviar ao iPhone"));
  if (parent) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
  }
  // The repaint is queued and the view may be gone before it runs, so the pointer is checked
  // twice. The phone's name needs no subscription, as entered() sets it just before the state.
  QPointer<EdgeDropView> self = this;
  subscriptions_ += model_.state.subscribe([self](const EdgeDropModel::State&) {
    if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->update(); }, Qt::QueuedConnection);
  });
}

// Mirrors the steps of paintEvent(). The text width is 220 - 2 * 22 = 176. A title 16 high gives
// 22 + 40 + 12 + 16 + 22 = 112, and a subtitle 15 high adds 12 + 15 for 139.
double EdgeDropView::cardHeight() const {
  const auto card = EdgeDropModel::card(model_.state(), model_.phoneName());
  const double inner = kCardWidth - 2 * kPadding;
  double h = kPadding + kSymbol + kSpacing + textHeight(card.title, titleFont(), inner) + kPadding;
  if (!card.subtitle.isEmpty()) h += kSpacing + textHeight(card.subtitle, subtitleFont(), inner);
  return h;
}

QRectF EdgeDropView::cardRect() const {
  if (width() < stripLimit) return {};
  const double h = cardHeight();
  // Anchored to the right: at width 260 the card starts at 260 - 14 - 220 = 26. While the panel
  // widens x may be negative, so the card is uncovered in place instead of sliding.
  return QRectF(width() - kRightPadding - kCardWidth, (height() - h) / 2, kCardWidth, h);
}

QRectF EdgeDropView::barRect() const {
  // 40 percent of the height, at most 220: a height of 500 gives 200, while 900 would give 360 and
  // is capped.
  const double h = std::min(0.4 * height(), 220.0);
  return QRectF(width() - 3, (height() - h) / 2, 3, h);
}

double EdgeDropView::barOpacity() const {
  return model_.state().kind == EdgeDropModel::State::Kind::idle ? 0.0 : 0.7;
}

void EdgeDropView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (width() < stripLimit) {
    QColor c = Design::accent();
    c.setAlphaF(float(barOpacity()));
    const QRectF bar = barRect();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    return;
  }
  const auto card = EdgeDropModel::card(model_.state(), model_.phoneName());
  const QRectF r = cardRect();
  QPainterPath shape;
  shape.addRoundedRect(r, kRadius, kRadius);
  // The ultra-thin dark material, then its hairline rim inside the shape.
  p.fillPath(shape, QColor(28, 28, 30, 205));
  p.setPen(QPen(Design::white(0.15), 1));
  p.setBrush(Qt::NoBrush);
  // A pen 1 wide is centred on its path, so the path moves in by 0.5 and its radius shrinks with
  // it.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);

  const double inner = kCardWidth - 2 * kPadding;
  double y = r.top() + kPadding;
  Symbols::Style style;
  style.color = card.isProblem ? Design::systemOrange() : Qt::white;
  // The symbol at 40 points takes its whole line.
  style.pointSize = kSymbol / 1.3;
  Symbols::paint(p, QRectF(r.left() + kPadding, y, inner, kSymbol), card.symbol, style);
  y += kSymbol + kSpacing;
  p.setPen(Qt::white);
  p.setFont(titleFont());
  const double th = textHeight(card.title, titleFont(), inner);
  p.drawText(QRectF(r.left() + kPadding, y, inner, th), Qt::AlignHCenter | Qt::TextWordWrap, card.title);
  y += th;
  if (!card.subtitle.isEmpty()) {
    y += kSpacing;
    p.setPen(Design::white(0.55));
    p.setFont(subtitleFont());
    p.drawText(QRectF(r.left() + kPadding, y, inner, textHeight(card.subtitle, subtitleFont(), inner)),
               Qt::AlignHCenter | Qt::TextWordWrap, card.subtitle);
  }
}

void EdgeDropView::dragEnterEvent(QDragEnterEvent* event) {
  // Accepted in any case, so the leave and the moves keep coming; the moves
  // decide whether a drop is possible.
  const Qt::DropAction action = controller ? controller->entered() : Qt::IgnoreAction;
  // Without a possible copy the proposed action is kept, so the event can still be accepted.
  event->setDropAction(action == Qt::CopyAction ? Qt::CopyAction : event->proposedAction());
  event->accept();
}

void EdgeDropView::dragMoveEvent(QDragMoveEvent* event) {
  // Asked again at every move, so the answer follows the model's current state.
  if (controller && controller->updated() == Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void EdgeDropView::dragLeaveEvent(QDragLeaveEvent*) {
  if (controller && !controller->isBusy()) controller->exited();
}

void EdgeDropView::dropEvent(QDropEvent* event) {
  if (controller && event->mimeData() && controller->perform(*event->mimeData())) {
    // Reporting a copy tells the source to keep its original, even if it had proposed a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace zazur
