/*
 * Paints a named symbol two ways: as a fixed-size widget whose picture comes from a cache shared
 * by key, and as an icon holding two sizes. The widget's key is rebuilt whenever its symbol or
 * colour is set, and painting looks the picture up by it.
 */
#include "Zazur/launch/SymbolLabel.h"

#include "Zazur/notch/design/Symbols.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace zazur {

SymbolLabel::SymbolLabel(QString symbol, double pointSize, QColor color, int width, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), pointSize_(pointSize), color_(color) {
  const int side = int(std::ceil(Symbols::side(pointSize)));
  setFixedSize(width > 0 ? width : side, side);
  setSymbol(symbol_, color_);
}

void SymbolLabel::setSymbol(const QString& symbol, QColor color) {
  symbol_ = symbol;
  color_ = color;
  // Everything the drawing closure puts in the style must be in the key, or two labels that differ
  // would share one picture. The widget's size is handed over beside it.
  key_ = QStringLiteral("symbol/") + symbol_ + QLatin1Char('/') + QString::number(pointSize_) + QLatin1Char('/') +
         QString::number(color_.rgba(), 36);
  update();
}

void SymbolLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn once per symbol, size, colour and pixel ratio for every label alike
  // (large glyphs are filled as outlines, each time they are drawn).
  picture_.drawFromShared(p, QPointF(0, 0), size(), key_, [this](QPainter& picture) {
    Symbols::Style style;
    style.color = color_;
    style.pointSize = pointSize_;
    const double side = Symbols::side(pointSize_);
    // Centred in the frame: with a width of 40 and a side of 20 the symbol starts at x = 10.
    Symbols::paint(picture, QRectF((width() - side) / 2, (height() - side) / 2, side, side), symbol_, style);
  });
}

QIcon symbolIcon(const QString& symbol, QColor color) {
  QIcon icon;
  for (int px : {16, 32}) {
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::Style style;
    style.color = color;
    style.pointSize = px * 0.8;
    Symbols::paint(p, QRectF(0, 0, px, px), symbol, style);
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace zazur
