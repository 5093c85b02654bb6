#pragma once
// A capsule progress bar: a track in `trackColor` at a fifth of its opacity
// and a fill in `color` as wide as the track times the clamped fraction.

#include <QColor>
#include <QWidget>

class QPainter;

namespace zazur {

struct ProgressCapsule {
  double fraction = 0;
  QColor color = Qt::white;
  double height = 4;
  QColor trackColor = Qt::white;

  // The fill's width for a track width (NaN draws no fill).
  double fillWidth(double trackWidth) const;
  // "N por cento", N = fraction × 100 rounded half away from zero, not clamped.
  QString accessibilityValue() const;
  // Draws the bar `height` tall, vertically centred in `rect`.
  void paint(QPainter& painter, const QRectF& rect) const;
};

// A widget that draws one ProgressCapsule at its width.
class ProgressCapsuleView : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressCapsuleView(QWidget* parent = nullptr);
  void setCapsule(const ProgressCapsule& capsule);
  const ProgressCapsule& capsule() const { return capsule_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ProgressCapsule capsule_;
};

}  // namespace zazur
