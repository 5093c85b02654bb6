#pragma once
// Synthetic keyboard events posted at the lowest level of the input stream.
// There is no foreign lock screen to type into on this desktop, so events
// only ever reach a listener in this process (the simulated lock screen's
// password field, connected through setListener()); the recorded list serves
// tests. Posting needs Accessibility trust, checked by the caller.

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace zazur::platform {

struct KeyboardEvent {
  int virtualKey = 0;
  bool keyDown = true;
  unsigned long long flags = 0;  // modifier mask (Command = 0x100000)
  QString unicode;               // the text the event carries, if any
  bool operator==(const KeyboardEvent&) const = default;
};

class KeystrokePoster {
 public:
  virtual ~KeystrokePoster() = default;
  // False when the event source or the event cannot be made.
  virtual bool createSource() = 0;
  virtual bool post(const KeyboardEvent& event) = 0;
};

// Keeps every event; can be told to fail the n-th event. Listeners run on the
// posting thread.
class RecordingKeystrokePoster final : public KeystrokePoster {
 public:
  bool createSource() override;
  bool post(const KeyboardEvent& event) override;

  std::vector<KeyboardEvent> events() const;
  void setListener(std::function<void(const KeyboardEvent&)> listener);
  bool failSource = false;
  std::optional<int> failAtEvent;  // 0-based

 private:
  mutable std::mutex mutex_;
  std::vector<KeyboardEvent> events_;
  std::function<void(const KeyboardEvent&)> listener_;
};

}  // namespace zazur::platform
