#pragma once
// Flows word boxes into rows like wrapped text while keeping every word whole:
// a greedy line fill, rows aligned to the leading edge and sharing their top.

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace zazur {

struct WordFlowLayout {
  double spacing = 0;      // between two words of a row
  double lineSpacing = 0;  // between two rows

  struct Row {
    std::vector<std::size_t> indices;
    double width = 0;   // the words plus one spacing between each two
    double height = 0;  // the tallest word
    bool operator==(const Row&) const = default;
  };

  // Rows for words of the given ideal sizes in `width` (a word wider than
  // the width gets a row of its own and is never split).
  std::vector<Row> arrange(const std::vector<QSizeF>& sizes, double width) const;
  // The proposed width when there is one, else the widest row; the rows'
  // heights with the line spacing between them.
  QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> width) const;
  // Each word's frame in `bounds`, in word order.
  std::vector<QRectF> place(const std::vector<QSizeF>& sizes, const QRectF& bounds) const;
};

}  // namespace zazur
