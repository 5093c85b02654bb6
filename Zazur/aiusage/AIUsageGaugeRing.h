#pragma once
// A ring gauge with the AI tool's logo inside: a faint full track, the
// displayed fraction as an arc from twelve o'clock clockwise in the tint,
// and the logo drawn at `iconRatio` of the ring's size. Dimmed, the whole
// gauge is drawn at half opacity (a stale reading).

#include "core/aiusage/AIProviderKind.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QPainter;

namespace zazur {

struct AIUsageGaugeRingStyle {
  AIProviderKind kind = AIProviderKind::claude;
  std::optional<double> fraction;
  QColor tint = Qt::white;
  double size = 20;
  double lineWidth = 2.2;
  bool dimmed = false;
  double iconRatio = 0.46;
  bool operator==(const AIUsageGaugeRingStyle&) const = default;
};

// Draws the gauge centred in `box` at the style's size.
void paintAIUsageGaugeRing(QPainter& painter, const QRectF& box, const AIUsageGaugeRingStyle& style);
// Draws the tool's logo filling `box` (a square) in `color`.
void paintAIProviderLogo(QPainter& painter, const QRectF& box, AIProviderKind kind, const QColor& color);

class AIUsageGaugeRing : public QWidget {
 public:
  AIUsageGaugeRing(AIProviderKind kind, std::optional<double> fraction, QColor tint, double size, double lineWidth,
                   bool dimmed, double iconRatio, QWidget* parent = nullptr);
  explicit AIUsageGaugeRing(const AIUsageGaugeRingStyle& style, QWidget* parent = nullptr);

  const AIUsageGaugeRingStyle& style() const { return style_; }
  void setStyle(const AIUsageGaugeRingStyle& style);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AIUsageGaugeRingStyle style_;
};

}  // namespace zazur
