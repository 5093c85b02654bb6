#pragma once
// Replaces the system's volume and brightness displays: an event tap on
// system-defined events, on a thread of its own ("app.zazur.mediakeys") with
// its own run loop, changes the volume or the built-in display's brightness
// for each taken-over media key, swallows the key and hands a volume or
// brightness event to the main thread. Keys not taken over, and every key
// while the screen is locked, pass through to the system.

#include "Zazur/audio/VolumeControl.h"
#include "Zazur/system/DisplayBrightness.h"
#include "Zazur/system/OverlayEventSource.h"
#include "core/overlay/MediaKey.h"
#include "core/shell/Log.h"
#include "platform/EventTap.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zazur {

class EventTapThread;

class MediaKeyInterceptor : public QObject {
 public:
  using Callback = OverlayEventSource::Callback;
  static constexpr std::uint64_t eventMask = std::uint64_t(1) << 14;  // system-defined events
  static inline const QString threadName = QStringLiteral("app.zazur.mediakeys");

  // `isHUDHidden` answers whether the replacement display cannot be seen
  // (the screen is locked); `isTrusted` whether the process is trusted for
  // Accessibility.
  MediaKeyInterceptor(std::shared_ptr<platform::EventTaps> taps, std::unique_ptr<VolumeControl> volume,
                      DisplayBrightness& brightness, std::function<bool()> isHUDHidden,
                      std::function<bool()> isTrusted);
  ~MediaKeyInterceptor() override;

  // Main thread.
  void setTakenOverHUDs(OverlayKindSet kinds);
  OverlayKindSet takenOverHUDs() const;
  void start(Callback onEvent);
  void stop();
  bool isRunning() const { return tapThread_ != nullptr; }
  // Whether a system-defined event built like the application framework's
  // decodes as expected (checked once).
  bool decodesLikeAppKit();

  // The tap's decision for one event, on the tap thread: the event to pass
  // on, or nothing to swallow it.
  std::optional<platform::QuartzEvent> handle(const platform::QuartzEvent& event);

 private:
  bool canAdjust(MediaKey key) const;
  void post(OverlayEvent event);

  Logger logger_{"MediaKey"};
  std::shared_ptr<platform::EventTaps> taps_;
  std::unique_ptr<VolumeControl> volume_;
  DisplayBrightness& brightness_;
  std::function<bool()> isHUDHidden_;
  std::function<bool()> isTrusted_;
  mutable std::mutex takenOverLock_;
  OverlayKindSet takenOverHUDs_;
  Callback onEvent_;
  std::shared_ptr<EventTapThread> tapThread_;
  std::optional<bool> decodesLikeAppKit_;
  // What the tap's handler reaches: a weak hold, emptied at destruction.
  struct Target {
    std::mutex lock;
    MediaKeyInterceptor* interceptor = nullptr;
  };
  std::shared_ptr<Target> target_ = std::make_shared<Target>();
};

}  // namespace zazur
