#pragma once
// The volcano cartoon's clock, built per frame: how far the mountain has
// risen, how visible the scene is, how strong the eruption is, the shake
// before it, where the lava ribbon runs and where the picture rests.

#include "core/portal/PortalMoment.h"

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <utility>

namespace zazur {

struct VolcanoToonTimeline {
  static constexpr double duration = 3.2;
  static constexpr double swallowEnd = 0.55;
  static constexpr double erupt = 0.82;
  static constexpr double ribbonStart = 0.9;
  static constexpr double rockOut = 0.9;
  static constexpr double crack = 1.2;
  static constexpr double deliver = 1.55;
  static constexpr double settle = 1.55;
  static constexpr double ribbonEnd = 1.9;
  static constexpr double sinkStart = 2.3;

  double s = -1;
  double cross = 0;
  bool released = false;
  double land = 0;
  double leave = 0;
  bool reduce = false;

  VolcanoToonTimeline(const PortalMoment& moment, bool reduceMotion);

  double presence() const;
  double rise() const;
  double eruption() const;
  QSizeF shake() const;
  std::optional<std::pair<double, double>> ribbon() const;  // tail, head
  double between(double a, double b) const;
  static QPointF heroCenter(QSizeF screen, double aspect);
};

}  // namespace zazur
