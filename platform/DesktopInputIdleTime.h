#pragma once
// The session's idle time read from the desktop: the compositor's idle
// monitor (GNOME), else the screen saver's session idle time (Plasma and
// others); the twin answers when neither does. Each read is one short call
// on the session bus; a service that does not answer in time is not asked
// again, so a hung service costs the GUI thread one short wait at most.

#include "platform/InputIdleTime.h"

#include <QDBusConnection>

#include <memory>

namespace zazur::platform {

class DesktopInputIdleTime final : public InputIdleTime {
 public:
  DesktopInputIdleTime(QDBusConnection bus, std::shared_ptr<InputIdleTime> twin, int timeoutMs = 250);
  double secondsSinceLastInput() const override;

 private:
  QDBusConnection bus_;
  std::shared_ptr<InputIdleTime> twin_;
  int timeoutMs_;
  mutable bool mutterHung_ = false;
  mutable bool screenSaverHung_ = false;
};

}  // namespace zazur::platform
