/*
 * Builds the fonts, labels and small composite widgets that launch pages are put together from.
 * The composites title() and bullet() get their labels from text(), and every widget is returned
 * without a parent, so the layout that takes it in decides its owner. Colours taken from the
 * application palette are read at the moment of the call.
 */
#include "Zazur/launch/LaunchText.h"

#include "Zazur/launch/SymbolLabel.h"
#include "Zazur/notch/design/Design.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace zazur::LaunchText {

QFont title2() { return Design::font(title2Size, Design::Weight::semibold); }
QFont title3() { return Design::font(title3Size); }
QFont headline() { return Design::font(headlineSize, Design::Weight::semibold); }
QFont body() { return Design::font(bodySize); }
QFont callout() { return Design::font(calloutSize); }
QFont caption() { return Design::font(captionSize); }

// The palette's text colour at 55 % opacity, so it suits light and dark palettes alike.
QColor secondaryColor() {
  QColor c = QApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(0.55f);
  return c;
}

QLabel* text(const QString& s, const QFont& font, QColor color, bool wraps) {
  auto* label = new QLabel(s);
  label->setFont(font);
  // Left to itself, QLabel guesses the format and could render a string with tags as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wraps);
  // An invalid colour, the default argument, leaves the label on its inherited palette.
  if (color.isValid()) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
  }
  return label;
}

QWidget* title(const QString& title, const QString& subtitle) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(text(title, title2()));
  layout->addWidget(text(subtitle, body(), secondaryColor(), true));
  return box;
}

QWidget* bullet(const QString& symbol, const QString& s) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new SymbolLabel(symbol, title3Size, QApplication::palette().color(QPalette::WindowText), 28),
                    0, Qt::AlignTop);
  layout->addWidget(text(s, body(), QColor(), true), 1);
  return row;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette p = line->palette();
  // A plain frame draws its line in the WindowText role, so the colour goes there: black at alpha
  // 40 of 255.
  p.setColor(QPalette::WindowText, QColor(0, 0, 0, 40));
  line->setPalette(p);
  line->setFixedHeight(1);
  return line;
}

}  // namespace zazur::LaunchText
