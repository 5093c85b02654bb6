#pragma once
// The login session: whether its screen is locked and how long since the last
// input event of any kind.

#include "core/shell/Published.h"

namespace zazur::platform {

class SessionState {
 public:
  virtual ~SessionState() = default;
  virtual bool isScreenLocked() const = 0;
  // Seconds since the last keyboard, pointer or other input event.
  virtual double secondsSinceLastInput() const = 0;
};

// Session state kept in memory; the application drives it from the desktop
// session where it can, tests set it directly.
class SimulatedSessionState final : public SessionState {
 public:
  bool isScreenLocked() const override { return locked.value(); }
  double secondsSinceLastInput() const override { return idleSeconds; }

  Published<bool> locked{false};
  double idleSeconds = 0;
};

}  // namespace zazur::platform
