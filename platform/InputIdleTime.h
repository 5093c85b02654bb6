#pragma once
// How long the user has left the machine alone: the seconds since the last
// input event of any kind (keyboard, pointer, scroll) in the session.

namespace zazur::platform {

class InputIdleTime {
 public:
  virtual ~InputIdleTime() = default;
  virtual double secondsSinceLastInput() const = 0;
};

// Idle time set by hand (tests), or left at zero, which never counts as idle.
class SimulatedInputIdleTime final : public InputIdleTime {
 public:
  double secondsSinceLastInput() const override { return seconds; }
  double seconds = 0;
};

}  // namespace zazur::platform
