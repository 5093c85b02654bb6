#pragma once
// The clock of one portal frame, the flight of the received card across the
// screen, and the small rules that pick the style actually shown. Geometry is
// in points of the screen the portal stands for, origin at the top-left
// corner, y downward.

#include "core/portal/PortalStyle.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace zazur {

namespace portal {
// v limited to 0…1, where a value that is not finite counts as 0. (The toon
// kit's clamp differs: there a NaN gives 1.)
double unit(double v);
// A cubic ease-out of unit(v).
double easeOutUnit(double v);
}  // namespace portal

// Ramps of one frame: how far the card crossed the phone's edge, arrived,
// landed and left, the time since the presentation began and since release.
struct PortalMoment {
  double cross = 0;
  double arrive = 0;
  double land = 0;
  double leave = 0;
  double time = 0;
  std::optional<double> sinceRelease;
  bool operator==(const PortalMoment&) const = default;
};

struct PortalCardPlacement {
  QPointF center;
  QSizeF size;
  double scale = 1;
  double opacity = 1;
  bool operator==(const PortalCardPlacement&) const = default;
};

namespace PortalCardPath {
inline constexpr double height = 150;
// Width 150 × aspect within 100…230 (a NaN product gives 100), height 150.
QSizeF cardSize(double aspect);
// Every phone-sent aspect goes through this rule before it sizes anything:
// width within 100…230, the minimum for NaN, infinities, zero and negatives.
double cardWidth(double aspect);
double edgeY(double screenHeight, double along);
PortalCardPlacement placement(QSizeF screen, double aspect, double along, const PortalMoment& moment,
                              bool reduceMotion);
}  // namespace PortalCardPath

namespace PortalStagePlan {
inline constexpr double shortWindow = 60;
inline constexpr double sceneDuration = 3.2;
bool isStage(PortalStyle style);
PortalStyle style(PortalStyle chosen, bool busy, std::optional<double> sinceLastScene, bool fullScreen);
bool isBrief(PortalStyle chosen, PortalStyle shown);
double landing(double releasedAt, double endedAt, std::optional<PortalStyle> style);
double opacity(const PortalMoment& moment);
}  // namespace PortalStagePlan

}  // namespace zazur
