/*
 * Folds gesture events and the caller's times into one phase, which decides how the next event is
 * taken. A begin restarts the approach from any phase, moves and the release count only while
 * approaching, and the transfer's end is a landing only after a release. The times given to expire
 * must come from the same clock as those given to apply.
 */
#include "core/portal/PortalOverlayState.h"

namespace zazur {

void PortalOverlayState::apply(const CatchPortalEvent& event, double t) {
  const bool approaching = isPhase<Approaching>(phase_);
  const bool arriving = isPhase<Arriving>(phase_);
  const bool landed = isPhase<Landed>(phase_);
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, CatchPortalEvent::Begin>) {
          card_ = e.card;
          deviceName_ = e.deviceName;
          failedAfterRelease_ = false;
          beganAt_ = t;
          along_ = 0.5;
          phase_ = Approaching{0.5, 0};
        } else if constexpr (std::is_same_v<E, CatchPortalEvent::Move>) {
          if (!approaching) return;
          phase_ = Approaching{e.along, e.cross};
          along_ = e.along;
        } else if constexpr (std::is_same_v<E, CatchPortalEvent::Release>) {
          if (approaching) phase_ = Arriving{along_};
        } else if constexpr (std::is_same_v<E, CatchPortalEvent::Cancel>) {
          if (arriving) failedAfterRelease_ = true;
          phase_ = Gone{};
        } else if constexpr (std::is_same_v<E, CatchPortalEvent::Ended>) {
          if (landed) return;
          phase_ = arriving ? Phase(Landed{}) : Phase(Gone{});
        } else if constexpr (std::is_same_v<E, CatchPortalEvent::Failed>) {
          if (landed) return;
          if (arriving) failedAfterRelease_ = true;
          phase_ = Gone{};
        }
      },
      event.payload);
}

bool PortalOverlayState::expire(double t) {
  // Written as a negated greater-than so that a NaN time never expires the gesture; exactly 15 s
  // is still in time.
  if (!isPhase<Approaching>(phase_) || !(t - beganAt_ > releaseTimeout)) return false;
  phase_ = Gone{};
  return true;
}

}  // namespace zazur
