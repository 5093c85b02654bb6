#pragma once
// The small music-activity sign of the collapsed pill and the player header:
// live level bars while the level meter runs, otherwise the waveform symbol,
// animated while music plays.

#include "core/shell/Clock.h"
#include "core/shell/Published.h"

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace zazur {

// The level meter as the indicator reads it: five bars between 0 and 1 and
// whether the meter runs. Without the running flag the meter counts as
// running while any bar is above 0 (a stopped meter publishes zeros).
struct LevelMeterFeeds {
  Published<std::array<float, 5>>* levels = nullptr;
  Published<bool>* isActive = nullptr;
};

namespace Waveform {

enum class Face { symbol, bars };

// Bars exactly while there is a meter and it runs.
Face face(bool hasMonitor, bool isActive);

// The canvas of the bars: 1.3 × size wide, size high.
QSizeF barsCanvas(double size);

// The bar rectangles on a canvas of `size`: equal widths sharing the width
// with 2-point gaps; each bar at least 2 points high (levels are clamped to
// 0…1) and centred vertically. When the gaps alone would not fit, bars and
// gaps share the width equally instead, so no width is ever negative.
std::vector<QRectF> barRects(const std::vector<float>& levels, QSizeF size);

// Draws the bars as pills (corner radius half the width).
void paintBars(QPainter& painter, const QRectF& canvas, const std::vector<float>& levels, const QColor& color);

// The waveform symbol's variable-colour effect at `t` seconds: the symbol
// dimmed, with a highlighted band (left edge, width, as fractions of the
// symbol's width) sweeping across it; no band when not playing.
struct SymbolHighlight {
  double left;
  double width;
};
std::optional<SymbolHighlight> symbolHighlight(bool isPlaying, double t);
inline constexpr double symbolCycle = 1.2;  // seconds per sweep

// Draws the symbol in `box` with its effect at `t`.
void paintSymbol(QPainter& painter, const QRectF& box, double size, const QColor& color, bool isPlaying, double t);

// The whole indicator in `box` (size = the box's height): the face for the
// meter, at animation time `t`.
void paint(QPainter& painter, const QRectF& box, const std::optional<std::vector<float>>& meterLevels,
           bool meterActive, bool isPlaying, const QColor& color, double t);

}  // namespace Waveform

class WaveformIndicator : public QWidget {
 public:
  WaveformIndicator(LevelMeterFeeds levels, bool isPlaying, QColor color, double size, Clock& clock = Clock::system(),
                    QWidget* parent = nullptr);

  void setPlaying(bool isPlaying);
  void setColor(const QColor& color);
  void setLevels(LevelMeterFeeds levels);

  Waveform::Face face() const;
  std::vector<float> levels() const;
  bool isPlaying() const { return isPlaying_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool meterActive() const;
  void updateTicker();

  LevelMeterFeeds feeds_;
  bool isPlaying_;
  QColor color_;
  double size_;
  Clock& clock_;
  QTimer ticker_;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
