/*
 * Turns a stream of scroll deltas into at most one swipe per gesture and maps swipes to notch
 * actions. feed sorts events by phase and passes only changed ones to accumulate, which sums them,
 * locks an axis and then waits for the commit distance. The sums, the axis and the commit flag
 * live in the recognizer until a began or ended event clears them.
 */
#include "core/notch/SwipeRecognizer.h"

#include <algorithm>
#include <cmath>

namespace zazur {

std::optional<NotchSwipeAction> NotchSwipeMapping::action(SwipeDirection direction, bool isExpanded, bool showsMusic) {
  switch (direction) {
    case SwipeDirection::up:
    case SwipeDirection::down: return std::nullopt;
    case SwipeDirection::left:
      if (isExpanded) return NotchSwipeAction::nextPage;
      return showsMusic ? std::optional(NotchSwipeAction::nextTrack) : std::nullopt;
    case SwipeDirection::right:
      if (isExpanded) return NotchSwipeAction::previousPage;
      return showsMusic ? std::optional(NotchSwipeAction::previousTrack) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<SwipeDirection> SwipeRecognizer::feed(double deltaX, double deltaY, ScrollPhase phase) {
  switch (phase) {
    case ScrollPhase::began:
    // The deltas of these events are discarded along with the old totals.
    case ScrollPhase::ended: *this = SwipeRecognizer(); return std::nullopt;
    case ScrollPhase::changed: return accumulate(deltaX, deltaY);
    case ScrollPhase::momentum:
    case ScrollPhase::none: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SwipeDirection> SwipeRecognizer::accumulate(double deltaX, double deltaY) {
  if (hasCommitted) return std::nullopt;
  totalX += deltaX;
  totalY += deltaY;
  const double ax = std::abs(totalX), ay = std::abs(totalY);
  if (!axis) {
    if (std::max(ax, ay) < axisLockDistance) return std::nullopt;
    // Totals of 12 and 9 are too diagonal, since 12 < 1.5 * 9 = 13.5, and leave the axis open; 15
    // and 9 lock it to horizontal. Once locked, it is not reconsidered.
    if (ax >= axisLockRatio * ay) axis = Axis::horizontal;
    else if (ay >= axisLockRatio * ax) axis = Axis::vertical;
    else return std::nullopt;
  }
  if (*axis == Axis::vertical) {
    if (ay < commitDistance) return std::nullopt;
    hasCommitted = true;
    return totalY < 0 ? SwipeDirection::down : SwipeDirection::up;
  }
  // The total is signed, so moving back reduces it. One large event can lock the axis and commit
  // at once.
  if (ax < commitDistance) return std::nullopt;
  hasCommitted = true;
  return totalX < 0 ? SwipeDirection::left : SwipeDirection::right;
}

}  // namespace zazur
