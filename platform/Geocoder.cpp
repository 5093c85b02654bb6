/*
 * Finds the nearest entry of an in-memory table by flat-earth distance and posts the answer to the
 * main thread.
 */
#include "platform/Geocoder.h"

#include "core/shell/MainThread.h"

#include <cmath>

namespace zazur::platform {

SimulatedGeocoder::SimulatedGeocoder()
    : places{{QStringLiteral("São Paulo"), {-23.55, -46.63}},
             {QStringLiteral("Rio de Janeiro"), {-22.91, -43.17}},
             {QStringLiteral("Belo Horizonte"), {-19.92, -43.94}},
             {QStringLiteral("Brasília"), {-15.79, -47.88}},
             {QStringLiteral("Porto Alegre"), {-30.03, -51.23}}} {}

std::optional<QString> SimulatedGeocoder::localityNear(const Coordinate& p) const {
  constexpr double degreesToKm = 111.2;
  std::optional<QString> best;
  // Starts as the limit and shrinks to the best distance so far; exactly 30 km still counts, and
  // on a tie the later place wins.
  double bestKm = 30;
  for (const auto& place : places) {
    const double dLat = (p.latitude - place.position.latitude) * degreesToKm;
    // Degrees of longitude narrow away from the equator: at latitude -23.55 one is about 102 km,
    // not 111.2.
    const double dLon =
        (p.longitude - place.position.longitude) * degreesToKm * std::cos(p.latitude * M_PI / 180.0);
    const double km = std::hypot(dLat, dLon);
    if (km <= bestKm) {
      bestKm = km;
      best = place.locality;
    }
  }
  return best;
}

void SimulatedGeocoder::reverseGeocode(const Coordinate& position,
                                       std::function<void(const std::optional<QString>&)> done) {
  requests.push_back(position);
  // If the geocoder is destroyed before the posted call runs, `done` is not called.
  std::weak_ptr<int> alive = alive_;
  const auto locality = localityNear(position);
  postToMain([alive, locality, done = std::move(done)] {
    if (!alive.expired()) done(locality);
  });
}

}  // namespace zazur::platform
