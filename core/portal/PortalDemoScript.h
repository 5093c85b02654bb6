#pragma once
// A fixed, scripted portal gesture (the demo and the picker's previews play
// it), and the phone side's mapping from a drag to the portal's values.

#include "core/phonelink/CatchSession.h"
#include "core/portal/PortalMoment.h"

#include <optional>
#include <vector>

namespace zazur {

namespace PortalDemoScript {
inline constexpr double dragStart = 0.2;
inline constexpr double dragEnd = 1.3;
inline constexpr double releaseAt = 1.4;
inline constexpr double endedAt = 2.0;
inline constexpr double arriveDuration = 0.45;
inline constexpr double landDuration = 0.8;
inline constexpr double calmLandDuration = 0.6;
inline constexpr double calmHold = 1.6;
inline constexpr double failureNote = 1.8;
inline constexpr double loopLength = 4.2;
inline constexpr double along = 0.45;
inline constexpr double topCross = 0.92;

struct TimedEvent {
  double at = 0;
  CatchPortalEvent event;
};

double landAt(std::optional<PortalStyle> style);
double loop(std::optional<PortalStyle> style);
double cross(double t);
PortalMoment moment(double t, std::optional<PortalStyle> style);
std::vector<TimedEvent> events(const CatchPortalCard& card, const QString& deviceName);
}  // namespace PortalDemoScript

namespace PortalGesture {
inline constexpr double zone = 160;
inline constexpr double flingVelocity = -800;
double cross(double centerY);
double along(double centerX, double width);
bool shouldSend(double cross, double velocityY);
}  // namespace PortalGesture

}  // namespace zazur
