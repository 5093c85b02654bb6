#pragma once
// Quartz event taps, as far as the media-key takeover needs them: an active
// tap at the head of the session's event stream, created on a thread and
// served by that thread's run loop; its callback may pass, change or swallow
// each event. The simulated implementation lets a test (or the simulated
// system) post events, such as a media key, and see what reached the system.

#include "platform/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zazur::platform {

// One Quartz event, reduced to the parts the media keys use.
struct QuartzEvent {
  std::uint32_t type = 0;
  std::uint64_t flags = 0;  // modifier flags
  std::int64_t subtype = 0;  // integer field 99
  std::int64_t data1 = 0;  // integer field 149
  std::int64_t data2 = -1;

  static constexpr int subtypeField = 99;
  static constexpr int data1Field = 149;
  // The integer value of a field (0 for fields this stand-in does not carry).
  std::int64_t integerValueField(int field) const;
  bool operator==(const QuartzEvent&) const = default;
};

// Event types the system hands a tap when it switched the tap off.
inline constexpr std::uint32_t kEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t kEventTapDisabledByUserInput = 0xFFFFFFFF;
inline constexpr std::uint64_t kEventFlagOption = 0x80000;
inline constexpr std::uint64_t kEventFlagShift = 0x20000;

// The tap callback: receives the event type and the event, returns the event
// to pass on, or nothing to swallow it.
using EventTapCallback = std::function<std::optional<QuartzEvent>(std::uint32_t type, const QuartzEvent& event)>;

// A created tap (its mach port). Enabling, disabling and invalidating may be
// done from the tap's thread; the system may disable it on its own.
class EventTapPort {
 public:
  virtual ~EventTapPort() = default;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
  virtual void invalidate() = 0;
  // Adds or removes the tap's run-loop source (common modes).
  virtual void addToRunLoop(const std::shared_ptr<RunLoop>& loop) = 0;
  virtual void removeFromRunLoop() = 0;
};

class EventTaps {
 public:
  virtual ~EventTaps() = default;
  // Creates an active session tap at the head for the events of `mask`;
  // nothing when the system refuses (no Accessibility trust, for instance).
  virtual std::shared_ptr<EventTapPort> createTap(std::uint64_t mask, EventTapCallback callback) = 0;
  // Builds a system-defined event the way the application framework does
  // (type 14, the given flags, subtype, data1 and data2); nothing when it
  // cannot.
  virtual std::optional<QuartzEvent> makeSystemDefinedEvent(std::uint64_t flags, std::int16_t subtype,
                                                            std::int64_t data1, std::int64_t data2) = 0;
};

class SimulatedEventTaps final : public EventTaps {
 public:
  std::shared_ptr<EventTapPort> createTap(std::uint64_t mask, EventTapCallback callback) override;
  std::optional<QuartzEvent> makeSystemDefinedEvent(std::uint64_t flags, std::int16_t subtype, std::int64_t data1,
                                                    std::int64_t data2) override;

  // Posts an event into the session's stream: each enabled tap whose mask
  // holds its type sees it on its own thread, newest tap first. Returns what
  // reached the system, nothing when a tap swallowed it. A tap that does not
  // answer within `timeoutMs` is disabled by time-out (and told so).
  std::optional<QuartzEvent> post(const QuartzEvent& event, int timeoutMs = 1000);
  // Presses (key-down) or releases (key-up) a media key: a system-defined
  // event of subtype 8 carrying the key code and state in data1.
  std::optional<QuartzEvent> postMediaKey(int keyCode, bool keyDown, bool option = false, bool shift = false,
                                          bool isRepeat = false);
  // The system switches every enabled tap off by user input or time-out.
  void disableTaps(std::uint32_t reason);

  void setRefusesTaps(bool refuses);
  void setBuildsSystemDefinedEvents(bool builds);
  int enabledTapCount() const;
  int liveTapCount() const;  // created and not invalidated
  // Events that reached the system (and would show its own display).
  std::vector<QuartzEvent> systemReceived() const;
  void clearSystemReceived();

  class Port;

 private:
  std::vector<std::shared_ptr<Port>> liveTaps() const;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Port>> taps_;
  std::vector<QuartzEvent> received_;
  bool refuses_ = false;
  bool builds_ = true;
};

}  // namespace zazur::platform
