#pragma once
// Polls the built-in display's brightness four times a second and raises a
// brightness event when it moved by at least 0.02 since the previous poll, so
// changes made by the system or other applications show at the notch too.
// Where nothing but the application can move the level (no backlight device)
// it does not poll.

#include "Zazur/system/DisplayBrightness.h"
#include "Zazur/system/OverlayEventSource.h"
#include "Zazur/system/RepeatingTimer.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"

#include <optional>

namespace zazur {

class BrightnessMonitor final : public OverlayEventSource {
 public:
  static constexpr double pollInterval = 0.25;
  static constexpr float threshold = 0.02f;

  explicit BrightnessMonitor(DisplayBrightness& display, Clock& clock = Clock::system());
  void start(Callback onEvent) override;
  void stop() override;

 private:
  void poll();
  Logger logger_{"Brightness"};
  DisplayBrightness& display_;
  RepeatingTimer timer_;
  Callback onEvent_;
  std::optional<float> lastLevel_;
};

}  // namespace zazur
