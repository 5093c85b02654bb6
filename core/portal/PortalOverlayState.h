#pragma once
// Folds the phone's portal gesture (begin, moves, release, then the
// transfer's end, failure or cancellation) into one phase and the facts the
// overlay shows and announces. No clock and no timer: the caller passes the
// time of each event.

#include "core/phonelink/CatchSession.h"

#include <optional>
#include <variant>

namespace zazur {

class PortalOverlayState {
 public:
  struct Approaching {
    double along = 0.5;
    double cross = 0;
    bool operator==(const Approaching&) const = default;
  };
  struct Arriving {
    double along = 0.5;
    bool operator==(const Arriving&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Landed {
    bool operator==(const Landed&) const = default;
  };
  struct Gone {
    bool operator==(const Gone&) const = default;
  };
  using Phase = std::variant<Approaching, Arriving, Idle, Landed, Gone>;

  // The longest a gesture may stay approaching before expire() gives it up.
  static constexpr double releaseTimeout = 15;

  void apply(const CatchPortalEvent& event, double t);
  bool expire(double t);
  // The watchdog's transition: approaching → gone, without the failure flag.
  void giveUp() { phase_ = Gone{}; }

  const Phase& phase() const { return phase_; }
  const std::optional<CatchPortalCard>& card() const { return card_; }
  const QString& deviceName() const { return deviceName_; }
  bool failedAfterRelease() const { return failedAfterRelease_; }
  double beganAt() const { return beganAt_; }
  double along() const { return along_; }

  // Only the phase is compared.
  bool operator==(const PortalOverlayState& other) const { return phase_ == other.phase_; }

 private:
  Phase phase_ = Idle{};
  std::optional<CatchPortalCard> card_;
  QString deviceName_ = QStringLiteral("iPhone");
  bool failedAfterRelease_ = false;
  double beganAt_ = 0;
  double along_ = 0.5;
};

template <class Case>
bool isPhase(const PortalOverlayState::Phase& phase) {
  return std::holds_alternative<Case>(phase);
}

}  // namespace zazur
