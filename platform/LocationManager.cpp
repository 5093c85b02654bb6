/*
 * Simulates location services by keeping a status and three observer lists. Authorization changes
 * notify at once, inside the call, while position requests are answered through a posted task.
 */
#include "platform/LocationManager.h"

#include "core/shell/MainThread.h"

namespace zazur::platform {

void SimulatedLocationManager::requestWhenInUseAuthorization() {
  ++requests;
  // Once a status is decided, further requests are only counted and observers hear nothing.
  if (status_ == LocationAuthorization::notDetermined) setStatus(answer);
}

Subscription SimulatedLocationManager::observeAuthorization(std::function<void(LocationAuthorization)> fn) {
  return authorizationObservers_.add([fn = std::move(fn)](const LocationAuthorization& a) { fn(a); });
}

void SimulatedLocationManager::setStatus(LocationAuthorization status) {
  status_ = status;
  authorizationObservers_.notify(status);
}

void SimulatedLocationManager::requestLocation() {
  ++locationRequests;
  // The request is still counted; the answer is left to a direct deliver() or fail().
  if (!answersRequests) return;
  // The task holds a raw `this`; alive_ dies with the manager, so an expired pointer means `this`
  // must not be touched.
  std::weak_ptr<int> alive = alive_;
  postToMain([this, alive] {
    if (alive.expired()) return;
    // Status and place are read when the task runs, so changes made after the request count.
    // Denial wins even when a place is set.
    if (isDeniedOrRestricted(status_))
      fail({LocationFailure::Code::denied, QStringLiteral("Location access is denied.")});
    else if (status_ == LocationAuthorization::notDetermined || !place)
      fail({LocationFailure::Code::locationUnknown, QStringLiteral("The location is unknown.")});
    else
      deliver({*place});
  });
}

Subscription SimulatedLocationManager::observeLocations(std::function<void(const std::vector<Coordinate>&)> fn) {
  return locationObservers_.add(std::move(fn));
}

Subscription SimulatedLocationManager::observeFailures(std::function<void(const LocationFailure&)> fn) {
  return failureObservers_.add(std::move(fn));
}

void SimulatedLocationManager::deliver(const std::vector<Coordinate>& locations) { locationObservers_.notify(locations); }

void SimulatedLocationManager::fail(const LocationFailure& failure) { failureObservers_.notify(failure); }

}  // namespace zazur::platform
