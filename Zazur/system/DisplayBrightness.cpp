/*
 * Caches which display is built in and uses that ID to read and write the level. A screen-change
 * observer renews the cache while other threads may be reading it, so the ID is guarded by a
 * mutex.
 */
#include "Zazur/system/DisplayBrightness.h"

#include <algorithm>

namespace zazur {

DisplayBrightness::DisplayBrightness(std::shared_ptr<platform::DisplayServices> services)
    : services_(std::move(services)) {
  if (!services_) return;
  builtIn_ = findBuiltInDisplay(*services_);
  screenObserver_ = services_->observeScreenParameters([this] {
    // The search runs before the lock is taken, so readers wait just for the assignment.
    auto found = findBuiltInDisplay(*services_);
    std::lock_guard lock(lock_);
    builtIn_ = found;
  });
}

std::optional<platform::DisplayID> DisplayBrightness::builtInDisplay() const {
  std::lock_guard lock(lock_);
  return builtIn_;
}

std::optional<platform::DisplayID> DisplayBrightness::findBuiltInDisplay(platform::DisplayServices& services) {
  const auto displays = services.onlineDisplays();
  if (!displays || displays->empty()) return std::nullopt;
  for (auto id : *displays)
    if (services.isBuiltIn(id)) return id;
  return std::nullopt;
}

std::optional<float> DisplayBrightness::current() const {
  if (!hasGetter()) return std::nullopt;
  const auto display = builtInDisplay();
  if (!display) return std::nullopt;
  float level = 0;
  // A nonzero status means failure; the 0 in level is then not returned as a reading.
  if (services_->getBrightness(*display, &level) != 0) return std::nullopt;
  return level;
}

std::optional<float> DisplayBrightness::adjust(float delta) {
  if (!hasSetter()) return std::nullopt;
  const auto display = builtInDisplay();
  if (!display) return std::nullopt;
  const auto level = current();
  if (!level) return std::nullopt;
  // A step past the end still succeeds: 0.95 + 0.1 writes and returns 1.0.
  const float next = std::clamp(*level + delta, 0.0f, 1.0f);
  if (services_->setBrightness(*display, next) != 0) return std::nullopt;
  return next;
}

}  // namespace zazur
