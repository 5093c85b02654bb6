#pragma once
// Hears the Space bar on every keyboard while started and runs one action on
// the main thread for each press (never inside the input callback itself).
// Reading the keyboards needs the input-monitoring permission, reported by
// inputMonitoringAccess().

#include "core/shell/Log.h"
#include "platform/KeyboardInput.h"

#include <QObject>

#include <functional>
#include <memory>

namespace vizel {

class SpaceKeyMonitor {
 public:
  explicit SpaceKeyMonitor(std::shared_ptr<zazur::platform::KeyboardInput> input);
  ~SpaceKeyMonitor();

  std::function<void()> onSpaceKeyDown;

  void start();
  void stop();
  bool isRunning() const { return running_; }

  zazur::platform::InputMonitoringAccess inputMonitoringAccess() const;
  bool requestInputMonitoringAccess();

  static const zazur::Logger& log();

 private:
  std::shared_ptr<zazur::platform::KeyboardInput> input_;
  std::unique_ptr<QObject> context_;
  bool running_ = false;
};

}  // namespace vizel
