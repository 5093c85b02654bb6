/*
 * Draws a lyric line as separately placed words, each painted dim and then again at full strength
 * inside a clip as wide as its sung part. The widget only stores words, fractions, size and colour
 * and hands them to the static paint, which needs no widget. Painting and both size queries
 * measure with the same font and layout, so the height asked for fits the words as they are
 * placed.
 */
#include "Zazur/lyrics/KaraokeLineView.h"

#include "Zazur/notch/design/Design.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zazur {

KaraokeLineView::KaraokeLineView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QString());  // the line is hidden from accessibility
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void KaraokeLineView::setLine(const QStringList& words, const std::vector<double>& fill, double fontSize) {
  // Only the words and the size can change the room needed. New fractions alone just repaint, so a
  // sweeping fill does not make the parent lay out again.
  const bool relayout = words != words_ || fontSize != fontSize_;
  words_ = words;
  fill_ = fill;
  fontSize_ = fontSize;
  if (relayout) updateGeometry();
  update();
}

void KaraokeLineView::setColor(const QColor& primary) {
  primary_ = primary;
  update();
}

QFont KaraokeLineView::font(double fontSize) {
  QFont f = Design::font(fontSize, Design::Weight::bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
  return f;
}

std::vector<QSizeF> KaraokeLineView::wordSizes(const QStringList& words, const QFont& font) {
  const QFontMetricsF metrics(font);
  std::vector<QSizeF> sizes;
  sizes.reserve(std::size_t(words.size()));
  for (const QString& w : words) sizes.emplace_back(metrics.horizontalAdvance(w), metrics.height());
  return sizes;
}

std::vector<double> KaraokeLineView::litWidths(const std::vector<QSizeF>& sizes, const std::vector<double>& fill) {
  std::vector<double> out;
  out.reserve(sizes.size());
  // Fractions may be fewer than words: a word without one counts as unsung. A word 40 wide with
  // fraction 0.25 is lit for 10.
  for (std::size_t i = 0; i < sizes.size(); ++i) out.push_back(sizes[i].width() * (i < fill.size() ? fill[i] : 0.0));
  return out;
}

void KaraokeLineView::paint(QPainter& painter, const QRectF& bounds, const QStringList& words,
                            const std::vector<double>& fill, double fontSize, const QColor& primary, double opacity) {
  const QFont f = font(fontSize);
  const auto sizes = wordSizes(words, f);
  const auto frames = layout(fontSize).place(sizes, bounds);
  const auto lit = litWidths(sizes, fill);
  painter.save();
  painter.setFont(f);
  QColor unlit = primary;
  // An opaque colour at opacity 0.5 gives 0.16 for the unlit copy and 0.5 for the lit one.
  unlit.setAlphaF(float(primary.alphaF() * 0.32 * opacity));
  QColor full = primary;
  full.setAlphaF(float(primary.alphaF() * opacity));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    painter.setPen(unlit);
    // The clip set for the previous word's lit copy would otherwise cut this word off.
    painter.setClipping(false);
    painter.drawText(frames[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, words[qsizetype(i)]);
    if (lit[i] <= 0) continue;
    painter.setClipRect(QRectF(frames[i].topLeft(), QSizeF(lit[i], frames[i].height())));
    painter.setPen(full);
    painter.drawText(frames[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, words[qsizetype(i)]);
  }
  painter.restore();
}

int KaraokeLineView::heightForWidth(int width) const {
  return int(std::ceil(layout(fontSize_).sizeThatFits(wordSizes(words_, font(fontSize_)), double(width)).height()));
}

QSize KaraokeLineView::sizeHint() const {
  // No width is proposed here, unlike in heightForWidth. Fractions are rounded up so the last
  // pixel is not lost.
  const QSizeF s = layout(fontSize_).sizeThatFits(wordSizes(words_, font(fontSize_)), std::nullopt);
  return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void KaraokeLineView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paint(painter, QRectF(rect()), words_, fill_, fontSize_, primary_);
}

}  // namespace zazur
