/*
 * Global mouse monitors detect the start of a file drag, and a repeating timer then takes over to
 * follow the pointer and notice the release. The running timer is itself the state that says a
 * drag is being followed.
 */
#include "Zazur/system/DragSessionMonitor.h"

#include "core/shell/MainThread.h"

namespace zazur {

DragSessionMonitor::DragSessionMonitor(std::shared_ptr<platform::EventMonitors> monitors, Clock& clock)
    : platform_(std::move(monitors)), poll_(clock) {}

DragSessionMonitor::~DragSessionMonitor() { stop(); }

void DragSessionMonitor::start(std::function<void(QPointF)> onFileDragMoved, std::function<void()> onDragEnded) {
  stop();
  onFileDragMoved_ = std::move(onFileDragMoved);
  onDragEnded_ = std::move(onDragEnded);
  std::weak_ptr<bool> alive = alive_;
  // The callbacks hold a weak reference to alive_, so one that arrives after this object is
  // destroyed does not touch it.
  auto down = platform_->addGlobalMonitor(platform::EventMask::leftMouseDown, [this, alive](const platform::InputEvent&) {
    if (alive.lock()) mouseDown();
  });
  if (down.isActive()) monitors_.push_back(std::move(down));
  auto dragged =
      platform_->addGlobalMonitor(platform::EventMask::leftMouseDragged, [this, alive](const platform::InputEvent&) {
        if (alive.lock()) mouseDragged();
      });
  if (dragged.isActive()) monitors_.push_back(std::move(dragged));
}

void DragSessionMonitor::stop() {
  monitors_.clear();
  poll_.stop();
}

void DragSessionMonitor::mouseDown() {
  Q_ASSERT(isMainThread());
  // The baseline for isFileDrag(): a count that still matches means the pasteboard holds content
  // from an earlier drag, even if that was a file.
  countAtMouseDown_ = platform_->dragPasteboardChangeCount();
}

bool DragSessionMonitor::isFileDrag() const {
  return platform_->dragPasteboardChangeCount() != countAtMouseDown_ &&
         platform_->dragPasteboardTypes().contains(platform::EventMonitors::fileURLType);
}

void DragSessionMonitor::mouseDragged() {
  Q_ASSERT(isMainThread());
  // While the poll runs, further drag events are ignored, so the pointer is not reported twice.
  if (poll_.isActive() || !isFileDrag()) return;
  if (onFileDragMoved_) onFileDragMoved_(platform_->mouseLocation());
  std::weak_ptr<bool> alive = alive_;
  poll_.start(pollInterval, pollInterval, [this, alive] {
    if (alive.lock()) pollPointer();
  });
}

void DragSessionMonitor::pollPointer() {
  // Bit 0 is the left button; other buttons held down do not keep the drag alive.
  if (platform_->pressedMouseButtons() & 1) {
    if (onFileDragMoved_) onFileDragMoved_(platform_->mouseLocation());
    return;
  }
  // Stopped before the callback, so isFollowingDrag() is already false when the end is reported.
  poll_.stop();
  if (onDragEnded_) onDragEnded_();
}

}  // namespace zazur
