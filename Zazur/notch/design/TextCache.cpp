/*
 * Measures, elides and draws single lines of text out of two hashes, one of laid-out lines and one
 * of elided strings. Both build their keys from the font's key and the text, and each is emptied
 * whole once it is full. Drawing asks for the thread first, because the hashes are used without a
 * lock.
 */
#include "Zazur/notch/design/TextCache.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QThread>

namespace zazur {

QString TextCache::keyOf(const QString& text, const QFont& font) {
  // A stored key ends in the separator, so an empty one means that no font has been seen yet.
  if (lastFontKey_.isEmpty() || !(font == lastFont_) || font.resolveMask() != lastFont_.resolveMask()) {
    lastFont_ = font;
    lastFontKey_ = font.key() + QLatin1Char('\x1f');
  }
  return lastFontKey_ + text;
}

// The reference points into the hash: use it before the next call that may insert or clear.
const TextCache::Line& TextCache::line(const QString& text, const QFont& font) {
  const QString key = keyOf(text, font);
  if (auto it = lines_.constFind(key); it != lines_.constEnd()) return *it;
  if (lines_.size() >= limit_) lines_.clear();
  Line line;
  line.text = QStaticText(text);
  // Left to itself, QStaticText guesses the format and could lay out a text that looks like HTML
  // as rich text.
  line.text.setTextFormat(Qt::PlainText);
  const QFontMetricsF metrics(font);
  line.size = QSizeF(metrics.horizontalAdvance(text), metrics.height());
  return *lines_.insert(key, line);
}

QString TextCache::elided(const QString& text, const QFont& font, Qt::TextElideMode mode, double width) {
  const QString key = keyOf(text, font) + QStringLiteral("\x1f%1/%2").arg(int(mode)).arg(width);
  if (auto it = elided_.constFind(key); it != elided_.constEnd()) return *it;
  if (elided_.size() >= limit_) elided_.clear();
  return *elided_.insert(key, QFontMetricsF(font).elidedText(text, mode, width));
}

bool TextCache::isUsable() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void TextCache::draw(QPainter& p, const QRectF& box, int flags, const QString& text, const QFont& font,
                     const QColor& color) {
  p.setFont(font);
  p.setPen(color);
  if (!isUsable()) {
    p.drawText(box, flags, text);
    return;
  }
  const Line& l = line(text, font);
  if (l.size.width() > box.width() || l.size.height() > box.height()) {
    p.drawText(box, flags, text);
    return;
  }
  double x = box.left(), y = box.top();
  if (flags & Qt::AlignRight) x += box.width() - l.size.width();
  else if (flags & Qt::AlignHCenter) x += (box.width() - l.size.width()) / 2;
  if (flags & Qt::AlignBottom) y += box.height() - l.size.height();
  else if (flags & Qt::AlignVCenter) y += (box.height() - l.size.height()) / 2;
  p.drawStaticText(QPointF(x, y), l.text);
}

void TextCache::clear() {
  lines_.clear();
  elided_.clear();
}

}  // namespace zazur
