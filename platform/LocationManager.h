#pragma once
// Location authorization of the application: its status and the request for
// when-in-use authorization. Status changes reach the observers on the GUI
// thread.

#include "core/shell/Subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace zazur::platform {

// Raw values as the platform numbers them.
enum class LocationAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorizedAlways = 3, authorizedWhenInUse = 4 };

class LocationManager {
 public:
  virtual ~LocationManager() = default;
  virtual LocationAuthorization authorizationStatus() const = 0;
  virtual void requestWhenInUseAuthorization() = 0;
  [[nodiscard]] virtual Subscription observeAuthorization(std::function<void(LocationAuthorization)> fn) = 0;
};

// Authorization kept in memory; a request is answered with `answer` (the
// user's choice) when the status is not determined yet.
class SimulatedLocationManager final : public LocationManager {
 public:
  LocationAuthorization authorizationStatus() const override { return status_; }
  void requestWhenInUseAuthorization() override {
    ++requests;
    if (status_ == LocationAuthorization::notDetermined) setStatus(answer);
  }
  Subscription observeAuthorization(std::function<void(LocationAuthorization)> fn) override {
    auto entry = std::make_shared<Entry>(Entry{std::move(fn)});
    entries_.push_back(entry);
    std::weak_ptr<Entry> weak = entry;
    return Subscription([weak] {
      if (auto e = weak.lock()) e->active = false;
    });
  }
  void setStatus(LocationAuthorization status) {
    status_ = status;
    std::erase_if(entries_, [](const auto& e) { return !e->active; });
    const auto entries = entries_;
    for (const auto& e : entries)
      if (e->active) e->fn(status);
  }

  LocationAuthorization answer = LocationAuthorization::authorizedAlways;
  int requests = 0;

 private:
  struct Entry {
    std::function<void(LocationAuthorization)> fn;
    bool active = true;
  };
  LocationAuthorization status_ = LocationAuthorization::notDetermined;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace zazur::platform
