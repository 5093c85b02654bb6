/*
 * Records posted events under a mutex and passes each accepted one to the listener.
 */
#include "platform/KeystrokePoster.h"

namespace zazur::platform {

bool RecordingKeystrokePoster::createSource() { return !failSource; }

bool RecordingKeystrokePoster::post(const KeyboardEvent& event) {
  std::function<void(const KeyboardEvent&)> listener;
  {
    std::lock_guard lock(mutex_);
    // With failAtEvent = 2, events 0 and 1 are recorded and later posts keep failing, because a
    // refused event doesn't lengthen the list.
    if (failAtEvent && int(events_.size()) == *failAtEvent) return false;
    events_.push_back(event);
    listener = listener_;
  }
  // Called unlocked, so a listener may use events() or setListener().
  if (listener) listener(event);
  return true;
}

std::vector<KeyboardEvent> RecordingKeystrokePoster::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void RecordingKeystrokePoster::setListener(std::function<void(const KeyboardEvent&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace zazur::platform
