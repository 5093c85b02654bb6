#pragma once
// The protocol of every heads-up event producer: the monitors, the volume and
// output-device monitors and the phone-link receiver.

#include "core/overlay/OverlayEvent.h"

#include <functional>

namespace zazur {

class OverlayEventSource {
 public:
  using Callback = std::function<void(const OverlayEvent&)>;

  virtual ~OverlayEventSource() = default;

  // Begins watching; from then on calls `onEvent` on the main thread, one
  // event at a time. A source whose platform facility is missing logs one
  // line and stays silent.
  virtual void start(Callback onEvent) = 0;
  // Ends watching and releases the source's timers and observers.
  virtual void stop() = 0;
};

}  // namespace zazur
