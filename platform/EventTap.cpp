/*
 * Simulates a session event stream in which taps can pass, change or swallow events. A posted
 * event visits the live taps from newest to oldest; each callback runs on its tap's run loop while
 * the posting thread waits, and whatever survives is recorded as received by the system. Taps are
 * held weakly, so the creator must keep the returned port. The registry and each port have their
 * own mutex, and neither is held while a callback runs, so callbacks may enable or invalidate
 * taps.
 */
#include "platform/EventTap.h"

#include <chrono>
#include <condition_variable>

namespace zazur::platform {

std::int64_t QuartzEvent::integerValueField(int field) const {
  if (field == subtypeField) return subtype;
  if (field == data1Field) return data1;
  return 0;
}

class SimulatedEventTaps::Port final : public EventTapPort {
 public:
  Port(std::uint64_t mask, EventTapCallback callback) : mask_(mask), callback_(std::move(callback)) {}

  void setEnabled(bool enabled) override {
    std::lock_guard lock(mutex_);
    // Invalidation is final: enabling an invalidated port has no effect.
    if (!invalid_) enabled_ = enabled;
  }
  bool isEnabled() const override {
    std::lock_guard lock(mutex_);
    return enabled_ && !invalid_;
  }
  void invalidate() override {
    std::lock_guard lock(mutex_);
    invalid_ = true;
    enabled_ = false;
  }
  void addToRunLoop(const std::shared_ptr<RunLoop>& loop) override {
    std::lock_guard lock(mutex_);
    loop_ = loop;
  }
  void removeFromRunLoop() override {
    std::lock_guard lock(mutex_);
    loop_.reset();
  }
  bool isLive() const {
    std::lock_guard lock(mutex_);
    return !invalid_;
  }
  // Bit n of the mask selects type n, so type 14 needs 0x4000. The bound keeps the shift defined,
  // and the disable notices, with types far above 63, can never be selected by a mask.
  bool wants(std::uint32_t type) const { return type < 64 && (mask_ & (std::uint64_t(1) << type)); }
  std::shared_ptr<RunLoop> loop() const {
    std::lock_guard lock(mutex_);
    return loop_.lock();
  }
  EventTapCallback callback() const { return callback_; }

 private:
  mutable std::mutex mutex_;
  // The mask and callback do not change after construction, which is why wants and callback read
  // them without the mutex.
  std::uint64_t mask_;
  EventTapCallback callback_;
  std::weak_ptr<RunLoop> loop_;
  bool enabled_ = false;
  bool invalid_ = false;
};

std::shared_ptr<EventTapPort> SimulatedEventTaps::createTap(std::uint64_t mask, EventTapCallback callback) {
  std::lock_guard lock(mutex_);
  if (refuses_ || !callback) return nullptr;
  // A new port starts disabled and without a run loop. It sees no events until the creator calls
  // both addToRunLoop and setEnabled(true).
  auto port = std::make_shared<Port>(mask, std::move(callback));
  taps_.push_back(port);
  return port;
}

std::optional<QuartzEvent> SimulatedEventTaps::makeSystemDefinedEvent(std::uint64_t flags, std::int16_t subtype,
                                                                      std::int64_t data1, std::int64_t data2) {
  {
    std::lock_guard lock(mutex_);
    if (!builds_) return std::nullopt;
  }
  return QuartzEvent{14, flags, subtype, data1, data2};
}

std::vector<std::shared_ptr<SimulatedEventTaps::Port>> SimulatedEventTaps::liveTaps() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Port>> out;
  // Walking backwards puts the newest tap first. The returned pointers keep the ports alive for
  // the caller after the lock is released.
  for (auto it = taps_.rbegin(); it != taps_.rend(); ++it)
    if (auto p = it->lock(); p && p->isLive()) out.push_back(p);
  return out;
}

namespace {
// Runs the callback on the tap's run loop and waits for its answer.
struct Answer {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<QuartzEvent> result;
};

// The outer optional is empty when no answer came in time; the inner one is empty when the
// callback swallowed the event.
std::optional<std::optional<QuartzEvent>> callOnLoop(const std::shared_ptr<RunLoop>& loop,
                                                     const EventTapCallback& callback, std::uint32_t type,
                                                     const QuartzEvent& event, int timeoutMs) {
  // Shared with the queued block, so a callback that finishes after the time-out still writes to
  // valid memory.
  auto answer = std::make_shared<Answer>();
  loop->perform([answer, callback, type, event] {
    // Runs before the lock is taken; otherwise a slow callback would hold the mutex and keep the
    // waiter from returning at its time-out.
    auto r = callback(type, event);
    std::lock_guard lock(answer->mutex);
    answer->result = std::move(r);
    answer->done = true;
    answer->cv.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  // The predicate covers an answer given before the wait began as well as spurious wake-ups.
  if (!answer->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answer->done; }))
    return std::nullopt;
  return answer->result;
}
}  // namespace

std::optional<QuartzEvent> SimulatedEventTaps::post(const QuartzEvent& event, int timeoutMs) {
  std::optional<QuartzEvent> current = event;
  for (auto& tap : liveTaps()) {
    if (!current) break;
    if (!tap->isEnabled() || !tap->wants(current->type)) continue;
    auto loop = tap->loop();
    // A tap whose loop was removed or destroyed is skipped, and the event goes on unchanged.
    if (!loop) continue;
    auto answer = callOnLoop(loop, tap->callback(), current->type, *current, timeoutMs);
    if (!answer) {
      // Too late: the system switches the tap off, tells it, and passes the event on.
      tap->setEnabled(false);
      loop->perform([cb = tap->callback(), e = *current] { cb(kEventTapDisabledByTimeout, e); });
      continue;
    }
    current = *answer;
  }
  if (current) {
    std::lock_guard lock(mutex_);
    received_.push_back(*current);
  }
  return current;
}

std::optional<QuartzEvent> SimulatedEventTaps::postMediaKey(int keyCode, bool keyDown, bool option, bool shift,
                                                            bool isRepeat) {
  std::uint64_t flags = 0;
  if (option) flags |= kEventFlagOption;
  if (shift) flags |= kEventFlagShift;
  // The key code sits above bit 16, the state in the byte at bit 8 and the repeat flag in bit 0.
  // Key code 16 gives 0x100A00 when pressed, 0x100A01 when repeated and 0x100B00 when released.
  const std::int64_t data1 = (std::int64_t(keyCode) << 16) | ((keyDown ? 0x0A : 0x0B) << 8) | (isRepeat ? 1 : 0);
  return post(QuartzEvent{14, flags, 8, data1, -1});
}

void SimulatedEventTaps::disableTaps(std::uint32_t reason) {
  for (auto& tap : liveTaps()) {
    if (!tap->isEnabled()) continue;
    tap->setEnabled(false);
    // Does not wait for the callback. The reason serves as both the type argument and the event's
    // own type, and taps that were already off are not told.
    if (auto loop = tap->loop()) loop->perform([cb = tap->callback(), reason] { cb(reason, QuartzEvent{reason}); });
  }
}

void SimulatedEventTaps::setRefusesTaps(bool refuses) {
  std::lock_guard lock(mutex_);
  refuses_ = refuses;
}

void SimulatedEventTaps::setBuildsSystemDefinedEvents(bool builds) {
  std::lock_guard lock(mutex_);
  builds_ = builds;
}

int SimulatedEventTaps::enabledTapCount() const {
  int n = 0;
  for (auto& t : liveTaps())
    if (t->isEnabled()) ++n;
  return n;
}

int SimulatedEventTaps::liveTapCount() const { return int(liveTaps().size()); }

std::vector<QuartzEvent> SimulatedEventTaps::systemReceived() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void SimulatedEventTaps::clearSystemReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

}  // namespace zazur::platform
