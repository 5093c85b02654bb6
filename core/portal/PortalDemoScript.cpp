/*
 * Computes a scripted gesture as pure functions of the time t, so that each instant stands on its
 * own. The moment and the timed event list both take the drag's position from cross, which keeps
 * them in step.
 */
#include "core/portal/PortalDemoScript.h"

#include <cmath>

namespace zazur {

namespace PortalDemoScript {

double landAt(std::optional<PortalStyle> style) { return PortalStagePlan::landing(releaseAt, endedAt, style); }

double loop(std::optional<PortalStyle> style) {
  if (!style || !PortalStagePlan::isStage(*style)) return loopLength;
  return landAt(style) + 1.3;
}

double cross(double t) {
  // Smoothstep from 0 to topCross: halfway, at t = 0.75, c is 0.5 and the result 0.46.
  const double c = portal::unit((t - dragStart) / (dragEnd - dragStart));
  return topCross * c * c * (3 - 2 * c);
}

PortalMoment moment(double t, std::optional<PortalStyle> style) {
  PortalMoment m;
  m.cross = cross(t);
  m.arrive = portal::unit((t - releaseAt) / arriveDuration);
  m.land = portal::unit((t - landAt(style)) / landDuration);
  m.leave = 0;
  m.time = t;
  if (t >= releaseAt) m.sinceRelease = t - releaseAt;
  return m;
}

std::vector<TimedEvent> events(const CatchPortalCard& card, const QString& deviceName) {
  std::vector<TimedEvent> list;
  list.push_back({0, CatchPortalEvent::Begin{card, deviceName}});
  // The slack keeps the final step at dragEnd when the summed thirtieths drift slightly above it.
  for (double t = dragStart; t <= dragEnd + 0.000000001; t += 1.0 / 30)
    list.push_back({t, CatchPortalEvent::Move{along, cross(t)}});
  list.push_back({releaseAt, CatchPortalEvent::Release{}});
  list.push_back({endedAt, CatchPortalEvent::Ended{}});
  return list;
}

}  // namespace PortalDemoScript

namespace PortalGesture {

double cross(double centerY) { return portal::unit((zone - centerY) / zone); }

double along(double centerX, double width) {
  // Written negated so that a NaN width also gives the middle.
  if (!(width > 0)) return 0.5;
  return portal::unit(centerX / width);
}

bool shouldSend(double cross, double velocityY) {
  if (cross >= 0.5) return true;
  // Upward velocity is negative, so a faster fling lies below the threshold.
  return cross > 0.05 && velocityY <= flingVelocity;
}

}  // namespace PortalGesture

}  // namespace zazur
