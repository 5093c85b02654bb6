#pragma once
// A system symbol drawn at a text size, as a small fixed-size widget for
// layouts of standard widgets. Hidden from accessibility unless given a name.

#include "Zazur/notch/design/PaintCache.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

namespace zazur {

class SymbolLabel : public QWidget {
 public:
  // `width` fixes the widget's width (the frame the symbol sits in); the
  // height follows the symbol's side.
  SymbolLabel(QString symbol, double pointSize, QColor color, int width = 0, QWidget* parent = nullptr);
  QString symbol() const { return symbol_; }
  void setSymbol(const QString& symbol, QColor color);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString symbol_;
  double pointSize_;
  QColor color_;
  QString key_;  // of its picture
  PaintCache picture_;
};

// The symbol as an icon (menus).
QIcon symbolIcon(const QString& symbol, QColor color = QColor(0x30, 0x30, 0x30));

}  // namespace zazur
