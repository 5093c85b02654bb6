#pragma once
// The phase of one scroll event, for the notch's swipe recogniser.

#include "core/shell/Enum.h"

#include <cstdint>

namespace zazur {

enum class ScrollPhase { began, changed, ended, momentum, none };

// Gesture phase bits as the platform reports them.
namespace scroll_phase_bits {
inline constexpr std::uint32_t began = 1, stationary = 2, changed = 4, ended = 8, cancelled = 16, mayBegin = 32;
}

// From an event's phase and momentum phase, tested in this order: any
// momentum phase, began or may-begin, changed, ended or cancelled, else none
// (a classic wheel, or stationary alone).
inline ScrollPhase scrollPhase(std::uint32_t phase, std::uint32_t momentumPhase) {
  using namespace scroll_phase_bits;
  if (momentumPhase != 0) return ScrollPhase::momentum;
  if (phase & (began | mayBegin)) return ScrollPhase::began;
  if (phase & changed) return ScrollPhase::changed;
  if (phase & (ended | cancelled)) return ScrollPhase::ended;
  return ScrollPhase::none;
}

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::ScrollPhase, began, changed, ended, momentum, none);
