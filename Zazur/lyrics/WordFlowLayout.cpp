/*
 * Packs measured words into rows without touching any widget, so the same input gives the same
 * answer for measuring and for drawing. Both sizeThatFits and place run arrange again instead of
 * sharing a stored result. The two agree on the row breaks only when they are given the same
 * sizes, spacing and width.
 */
#include "Zazur/lyrics/WordFlowLayout.h"

#include <algorithm>
#include <limits>

namespace zazur {

std::vector<WordFlowLayout::Row> WordFlowLayout::arrange(const std::vector<QSizeF>& sizes, double width) const {
  std::vector<Row> rows;
  Row current;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const double w = sizes[i].width(), h = sizes[i].height();
    // The first word of a row skips this test, so no empty row is pushed. With spacing 5 and width
    // 100, words of 40 and 50 make 95 and stay together, and a following 30 would make 130 and
    // opens a new row.
    if (!current.indices.empty() && current.width + spacing + w > width) {
      rows.push_back(std::move(current));
      current = Row{};
    }
    current.width = current.indices.empty() ? w : current.width + spacing + w;
    current.height = std::max(current.height, h);
    current.indices.push_back(i);
  }
  if (!sizes.empty()) rows.push_back(std::move(current));
  return rows;
}

QSizeF WordFlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> width) const {
  // Without a proposed width the limit is infinite, so all the words land in one row.
  const auto rows = arrange(sizes, width.value_or(std::numeric_limits<double>::infinity()));
  double widest = 0, height = 0;
  for (const auto& row : rows) {
    widest = std::max(widest, row.width);
    height += row.height;
  }
  // The guard matters because size() is unsigned and would wrap below zero for no rows.
  if (!rows.empty()) height += lineSpacing * double(rows.size() - 1);
  return {width.value_or(widest), height};
}

std::vector<QRectF> WordFlowLayout::place(const std::vector<QSizeF>& sizes, const QRectF& bounds) const {
  std::vector<QRectF> frames(sizes.size());
  double top = bounds.top();
  for (const auto& row : arrange(sizes, bounds.width())) {
    double x = bounds.left();
    for (std::size_t i : row.indices) {
      frames[i] = QRectF(QPointF(x, top), sizes[i]);
      x += sizes[i].width() + spacing;
    }
    top += row.height + lineSpacing;
  }
  return frames;
}

}  // namespace zazur
