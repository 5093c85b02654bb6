#pragma once
// One lyric line drawn word by word, each word lit from its leading edge up
// to its own fill fraction, so the sung part sweeps across the line. The
// fractions only mask the lit copy: they never move or resize a word.

#include "Zazur/lyrics/WordFlowLayout.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace zazur {

class KaraokeLineView : public QWidget {
 public:
  explicit KaraokeLineView(QWidget* parent = nullptr);

  void setLine(const QStringList& words, const std::vector<double>& fill, double fontSize);
  void setColor(const QColor& primary);

  // The layout and type of a line at `fontSize`.
  static WordFlowLayout layout(double fontSize) { return {0.28 * fontSize, 0.08 * fontSize}; }
  static QFont font(double fontSize);
  // Each word's ideal size.
  static std::vector<QSizeF> wordSizes(const QStringList& words, const QFont& font);
  // The lit width of each word: its width × its fraction (0 without one).
  static std::vector<double> litWidths(const std::vector<QSizeF>& sizes, const std::vector<double>& fill);
  // Paints the line into `bounds` (also used by the lyrics column).
  static void paint(QPainter& painter, const QRectF& bounds, const QStringList& words, const std::vector<double>& fill,
                    double fontSize, const QColor& primary, double opacity = 1);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList words_;
  std::vector<double> fill_;
  double fontSize_ = 17;
  QColor primary_ = Qt::white;
};

}  // namespace zazur
