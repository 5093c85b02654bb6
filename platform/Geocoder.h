#pragma once
// Reverse geocoding: the locality (town or city) of a position. The answer
// comes later, on the GUI thread; no locality when nothing is known there
// or on an error.

#include "platform/LocationManager.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zazur::platform {

class Geocoder {
 public:
  virtual ~Geocoder() = default;
  virtual void reverseGeocode(const Coordinate& position,
                              std::function<void(const std::optional<QString>& locality)> done) = 0;
};

// Names a position after the nearest of its known places within about
// 30 km; answers on a later turn of the event loop. Requests are recorded.
class SimulatedGeocoder final : public Geocoder {
 public:
  struct Place {
    QString locality;
    Coordinate position;
  };
  SimulatedGeocoder();  // a few Brazilian cities
  explicit SimulatedGeocoder(std::vector<Place> places) : places(std::move(places)) {}

  void reverseGeocode(const Coordinate& position,
                      std::function<void(const std::optional<QString>& locality)> done) override;
  std::optional<QString> localityNear(const Coordinate& position) const;

  std::vector<Place> places;
  std::vector<Coordinate> requests;

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zazur::platform
