#pragma once
// Two-finger swipes from scroll events: the recognizer locks the gesture to
// one axis once it has moved far enough and fires one direction per gesture
// at the commit distance; the mapping turns a direction into a notch action.

#include "core/overlay/ScrollPhase.h"

#include <optional>

namespace zazur {

enum class SwipeDirection { left, right, up, down };

enum class NotchSwipeAction { nextPage, previousPage, nextTrack, previousTrack };

struct NotchSwipeMapping {
  // Left and right page the open notch, or skip tracks while the closed
  // notch shows music; up and down do nothing.
  static std::optional<NotchSwipeAction> action(SwipeDirection direction, bool isExpanded, bool showsMusic);
};

struct SwipeRecognizer {
  enum class Axis { horizontal, vertical };

  static constexpr double axisLockDistance = 10;  // points
  static constexpr double axisLockRatio = 1.5;
  static constexpr double commitDistance = 60;  // points

  double totalX = 0;  // positive to the right
  double totalY = 0;  // positive upwards
  std::optional<Axis> axis;
  bool hasCommitted = false;

  // One scroll event's deltas (oriented: positive x = fingers move right,
  // positive y = up) and its phase. Began and ended reset the gesture;
  // momentum and phaseless events change nothing. Returns a direction at
  // most once per gesture.
  std::optional<SwipeDirection> feed(double deltaX, double deltaY, ScrollPhase phase);

  bool operator==(const SwipeRecognizer&) const = default;

 private:
  std::optional<SwipeDirection> accumulate(double deltaX, double deltaY);
};

}  // namespace zazur
