#pragma once
// Follows a file being dragged anywhere on screen: once a drag whose
// pasteboard was written after the mouse went down carries a file URL, the
// pointer is reported at once and then every 0.05 s until the button is
// released, when the end is reported once.

#include "Zazur/system/RepeatingTimer.h"
#include "core/shell/Clock.h"
#include "platform/EventMonitors.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <vector>

namespace zazur {

class DragSessionMonitor {
 public:
  static constexpr double pollInterval = 0.05;

  explicit DragSessionMonitor(std::shared_ptr<platform::EventMonitors> monitors, Clock& clock = Clock::system());
  ~DragSessionMonitor();

  // Replaces any earlier monitors.
  void start(std::function<void(QPointF)> onFileDragMoved, std::function<void()> onDragEnded);
  // Removes the monitors and ends a followed drag without reporting its end.
  void stop();
  bool isFollowingDrag() const { return poll_.isActive(); }

 private:
  void mouseDown();
  void mouseDragged();
  bool isFileDrag() const;
  void pollPointer();

  std::shared_ptr<platform::EventMonitors> platform_;
  std::vector<Subscription> monitors_;
  int countAtMouseDown_ = 0;
  RepeatingTimer poll_;
  std::function<void(QPointF)> onFileDragMoved_;
  std::function<void()> onDragEnded_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur
