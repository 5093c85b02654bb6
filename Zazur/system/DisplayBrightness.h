#pragma once
// The built-in display's brightness, read and stepped through the
// display-services functions. One instance, shared by the brightness monitor
// and the media-key interceptor; it follows screen changes to keep knowing
// which display is the built-in one.

#include "core/shell/Subscription.h"
#include "platform/DisplayServices.h"

#include <memory>
#include <mutex>
#include <optional>

namespace zazur {

class DisplayBrightness {
 public:
  explicit DisplayBrightness(std::shared_ptr<platform::DisplayServices> services);
  DisplayBrightness(const DisplayBrightness&) = delete;
  DisplayBrightness& operator=(const DisplayBrightness&) = delete;

  bool hasGetter() const { return services_ && services_->hasGetBrightness(); }
  bool hasSetter() const { return services_ && services_->hasSetBrightness(); }
  bool changesExternally() const { return services_ && services_->changesExternally(); }
  std::optional<platform::DisplayID> builtInDisplay() const;

  // The level 0…1; nothing without the getter or a built-in display, or when
  // the read fails. Callable from any thread.
  std::optional<float> current() const;
  // Current level plus `delta`, clamped to 0…1 and written; the new level, or
  // nothing when it cannot be read or written. Called on the media-key thread.
  std::optional<float> adjust(float delta);

  static std::optional<platform::DisplayID> findBuiltInDisplay(platform::DisplayServices& services);

 private:
  std::shared_ptr<platform::DisplayServices> services_;
  mutable std::mutex lock_;
  std::optional<platform::DisplayID> builtIn_;
  Subscription screenObserver_;
};

}  // namespace zazur
