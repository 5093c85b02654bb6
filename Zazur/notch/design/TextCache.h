#pragma once
// Lines of text shaped once. A view draws the same texts frame after frame,
// and shaping them (to measure, to elide, to draw) is the costly part of its
// frame; here each line is laid out once and then only drawn, glyph for
// glyph as QPainter::drawText draws it, straight onto what lies below.
// Entries stay until clear() (a view calls it when its content changes) or
// until the cache has grown past its limit. A cache serves the GUI thread;
// elsewhere it only draws, with QPainter::drawText.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStaticText>
#include <QString>

class QPainter;

namespace zazur {

class TextCache {
 public:
  explicit TextCache(int limit = 256) : limit_(limit) {}

  struct Line {
    QStaticText text;
    QSizeF size;  // the advance and the font's height, as QFontMetricsF gives them
  };

  const Line& line(const QString& text, const QFont& font);
  QSizeF size(const QString& text, const QFont& font) { return line(text, font).size; }
  // As QFontMetricsF::elidedText.
  QString elided(const QString& text, const QFont& font, Qt::TextElideMode mode, double width);
  // One line in `box`, as drawText(box, flags, text) draws it: `flags` takes
  // the horizontal and vertical alignment; a line larger than the box is
  // drawn (and clipped) by drawText itself.
  void draw(QPainter& p, const QRectF& box, int flags, const QString& text, const QFont& font, const QColor& color);
  void clear();
  // Whether this thread may use caches (the GUI thread's).
  static bool isUsable();

 private:
  // The key of a text in a font; the font's own key is long to make, and
  // the texts of a view come in a few fonts, one after another.
  QString keyOf(const QString& text, const QFont& font);

  int limit_;
  QFont lastFont_;
  QString lastFontKey_;
  QHash<QString, Line> lines_;
  QHash<QString, QString> elided_;
};

}  // namespace zazur
