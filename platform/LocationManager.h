#pragma once
// Location services of the application: the authorization status with the
// request for when-in-use authorization, and one-shot position requests at a
// desired accuracy. Status changes, positions and failures reach the
// observers on the GUI thread.

#include "core/shell/Subscription.h"
#include "platform/ObserverList.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zazur::platform {

// Raw values as the platform numbers them.
enum class LocationAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorizedAlways = 3, authorizedWhenInUse = 4 };

inline bool isDeniedOrRestricted(LocationAuthorization a) {
  return a == LocationAuthorization::denied || a == LocationAuthorization::restricted;
}

enum class LocationAccuracy { hundredMeters, kilometer };

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const Coordinate&) const = default;
};

struct LocationFailure {
  enum class Code { locationUnknown, denied, network };
  Code code = Code::locationUnknown;
  QString description;  // the platform's text, without any position
};

class LocationManager {
 public:
  virtual ~LocationManager() = default;
  virtual LocationAuthorization authorizationStatus() const = 0;
  virtual void requestWhenInUseAuthorization() = 0;
  [[nodiscard]] virtual Subscription observeAuthorization(std::function<void(LocationAuthorization)> fn) = 0;

  virtual void setDesiredAccuracy(LocationAccuracy accuracy) = 0;
  // One position (later, through observeLocations) or one failure.
  virtual void requestLocation() = 0;
  [[nodiscard]] virtual Subscription observeLocations(std::function<void(const std::vector<Coordinate>&)> fn) = 0;
  [[nodiscard]] virtual Subscription observeFailures(std::function<void(const LocationFailure&)> fn) = 0;
};

// Authorization and position kept in memory; an authorization request is
// answered with `answer` (the user's choice) when the status is not
// determined yet. A position request is answered on a later turn of the
// event loop when `answersRequests` is set: the fixed `place`, or a
// `denied` failure while access is denied or restricted (`locationUnknown`
// without a place). Tests clear `answersRequests` and deliver themselves.
class SimulatedLocationManager final : public LocationManager {
 public:
  LocationAuthorization authorizationStatus() const override { return status_; }
  void requestWhenInUseAuthorization() override;
  Subscription observeAuthorization(std::function<void(LocationAuthorization)> fn) override;
  void setDesiredAccuracy(LocationAccuracy accuracy) override { accuracy_ = accuracy; }
  LocationAccuracy desiredAccuracy() const { return accuracy_; }
  void requestLocation() override;
  Subscription observeLocations(std::function<void(const std::vector<Coordinate>&)> fn) override;
  Subscription observeFailures(std::function<void(const LocationFailure&)> fn) override;

  void setStatus(LocationAuthorization status);
  void deliver(const std::vector<Coordinate>& locations);
  void fail(const LocationFailure& failure);

  LocationAuthorization answer = LocationAuthorization::authorizedAlways;
  int requests = 0;          // authorization requests
  int locationRequests = 0;  // position requests
  bool answersRequests = true;
  std::optional<Coordinate> place;

 private:
  ObserverList<LocationAuthorization> authorizationObservers_;
  ObserverList<std::vector<Coordinate>> locationObservers_;
  ObserverList<LocationFailure> failureObservers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // answers pending past the manager do nothing
  LocationAuthorization status_ = LocationAuthorization::notDetermined;
  LocationAccuracy accuracy_ = LocationAccuracy::kilometer;
};

}  // namespace zazur::platform
