#pragma once
// Frame inputs for driving stages in tests.

#include "core/portal/stage/PortalStage.h"

#include <optional>

namespace zazur::stage::test {

inline PortalStageInput frame(double time, std::optional<double> since, double cross = 0, bool reduce = false) {
  PortalStageInput input;
  input.moment.cross = cross;
  input.moment.arrive = since ? std::min(*since / 0.45, 1.0) : 0;
  input.moment.time = time;
  input.moment.sinceRelease = since;
  input.screen = QSizeF(1600, 1000);
  input.aspect = 0.75;
  input.reduceMotion = reduce;
  return input;
}

// A frame `since` seconds after a release at 1.4 s.
inline PortalStageInput after(double since, bool reduce = false) { return frame(1.4 + since, since, 1, reduce); }

inline float distance(Vec3 a, Vec3 b) { return length(a - b); }

}  // namespace zazur::stage::test
