#pragma once
// What the weather page of the expanded notch shows: the arrangement for the
// snapshot and the layout setting, and every text, symbol and drawn
// proportion of it. Plain functions; the page only paints the result.

#include "core/weather/WeatherSnapshot.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace zazur {

enum class WeatherArrangement { unavailable, widget, detailed, centred };

WeatherArrangement weatherArrangement(const WeatherSnapshot* weather, bool alternateLayout);

// The Portuguese label of a condition ("Céu limpo" … "—").
QString conditionLabel(WeatherCondition condition);
// UV, then wind, joined by " · "; none when both are absent.
std::optional<QString> compactExtrasText(const WeatherSnapshot& weather);
// "20%" from 20 % up; a single space otherwise, so every cell keeps its height.
QString precipitationText(std::optional<int> probability);

// The wind line through a frame: the strongest wind on the top edge, calm on
// the bottom edge, across the full width; empty with fewer than 2 values.
std::vector<QPointF> sparklinePoints(const std::vector<double>& values, QSizeF frame);
// The current hour's dot, when the index lies within the points.
std::optional<QPointF> sparklineDot(const std::vector<double>& values, std::optional<int> currentIndex, QSizeF frame);

// Where the current temperature sits between today's low and high, 0…1.
double temperatureRangeFraction(double low, double high, double current);
// The knob's left edge in a bar of that width and height.
double temperatureRangeKnobOffset(double fraction, QSizeF bar);

struct WeatherPageContent {
  WeatherArrangement arrangement = WeatherArrangement::unavailable;
  // The unavailable state.
  QString unavailableTitle;
  QString unavailableDescription;
  QString unavailableSymbol;
  // The current weather.
  QString symbol;  // the condition's symbol by day or night
  QString temperature;
  QString condition;
  QString range;  // "Máx. 27°  Mín. 14°"
  std::optional<QString> extras;
  std::optional<QString> location;
  // The detailed row and the centred range.
  std::optional<QString> uvText;
  std::optional<QString> windText;  // with the sparkline beside it
  QString lowText;
  QString highText;
  double rangeFraction = 0;
  struct Hour {
    QString hour;
    QString symbol;
    QString temperature;
    QString precipitation;
    bool operator==(const Hour&) const = default;
  };
  std::vector<Hour> hours;
  QString accessibleText;
};

WeatherPageContent weatherPageContent(const WeatherSnapshot* weather, bool alternateLayout);

}  // namespace zazur
