/*
 * Turns a position into a published snapshot through a chain of asynchronous steps. A device
 * position is rounded, named by the geocoder and passed to fetchForecast; the IP route gets
 * position and name from one answer and joins at the same point. Both web requests go through get,
 * which decodes on a serial queue and runs the resulting step back on the main thread. The denied
 * flag and the fallback setting together choose the route, so each handler that changes one of
 * them also starts the fetch that then applies.
 */
#include "Zazur/weather/WeatherService.h"

#include "Zazur/system/RepeatingTimer.h"
#include "core/shell/MainThread.h"

#include "platform/BoundedFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace zazur {

using platform::Coordinate;
using platform::LocationAccuracy;
using platform::LocationAuthorization;
using platform::LocationFailure;

WeatherService::WeatherService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)), refreshTimer_(std::make_unique<RepeatingTimer>(d_.clock)) {
  d_.location.setDesiredAccuracy(LocationAccuracy::kilometer);
  // These callbacks hold a bare this, so the subscriptions must not outlast the service; the
  // member bag keeps them.
  locationSubscriptions_ += d_.location.observeAuthorization(
      [this](LocationAuthorization status) { authorizationChanged(status); });
  locationSubscriptions_ += d_.location.observeLocations(
      [this](const std::vector<Coordinate>& locations) { locationsUpdated(locations); });
  locationSubscriptions_ += d_.location.observeFailures(
      [this](const LocationFailure& failure) { locationFailed(failure); });
  // Like the platform's location manager, the first status is reported
  // once on its own, after construction.
  postToMain(this, [this] { authorizationChanged(d_.location.authorizationStatus()); });
}

// Defined here because the header only forward-declares RepeatingTimer, and its unique_ptr needs
// the complete type to delete it.
WeatherService::~WeatherService() = default;

void WeatherService::start() {
  d_.location.requestWhenInUseAuthorization();
  // Asks at once, so the first weather does not wait for the 30 minute timer.
  d_.location.requestLocation();
  QPointer<WeatherService> self = this;
  refreshTimer_->start(refreshInterval, refreshInterval, [self] {
    if (self) self->refresh();
  });
}

void WeatherService::refresh() {
  // The IP service is used only with both conditions met; denied access without the fallback still
  // asks the location manager.
  if (ipFallbackEnabled_ && isLocationDenied_)
    fetchIPLocation();
  else
    d_.location.requestLocation();
}

void WeatherService::applyPreciseLocation(bool precise) {
  const int wanted = precise ? OpenMeteo::preciseCoordinateDecimals : OpenMeteo::coordinateDecimals;
  // Applying the same setting again must not cost another position request.
  if (wanted == decimals_) return;
  // Set before the new request, so the position it brings is already rounded to the new precision.
  decimals_ = wanted;
  d_.location.setDesiredAccuracy(precise ? LocationAccuracy::hundredMeters : LocationAccuracy::kilometer);
  d_.location.requestLocation();
}

void WeatherService::applyIPFallback(bool enabled) {
  if (enabled == ipFallbackEnabled_) return;
  ipFallbackEnabled_ = enabled;
  if (enabled && isLocationDenied_) fetchIPLocation();
  // With access denied and the fallback switched off, the weather shown is cleared at once instead
  // of staying until a later forecast.
  if (!enabled && isLocationDenied_) snapshot = nullptr;
}

void WeatherService::authorizationChanged(LocationAuthorization status) {
  const bool denied = platform::isDeniedOrRestricted(status);
  isLocationDenied_ = denied;
  // A status that is neither denied nor authorizedAlways only updates the flag and starts nothing.
  if (denied && ipFallbackEnabled_)
    fetchIPLocation();
  else if (status == LocationAuthorization::authorizedAlways)
    d_.location.requestLocation();
}

void WeatherService::locationsUpdated(const std::vector<Coordinate>& locations) {
  if (locations.empty()) return;
  const Coordinate last = locations.back();
  // Fixed now, because the setting may change while the geocoder works; the forecast URL must use
  // the precision the position was rounded to.
  const int decimals = decimals_;
  // Rounded before the geocoder is called, so it too sees only the coarse place: 38.7223 becomes
  // 38.72 at 2 decimals.
  const auto [lat, lon] = OpenMeteo::roundedLocation(last.latitude, last.longitude, decimals);
  const Coordinate rounded{lat, lon};
  QPointer<WeatherService> self = this;
  d_.geocoder.reverseGeocode(rounded, [self, rounded, decimals](const std::optional<QString>& locality) {
    if (self) self->fetchForecast(rounded, locality, decimals);
  });
}

void WeatherService::locationFailed(const LocationFailure& failure) {
  logger_.error(QStringLiteral("Location unavailable: %1").arg(failure.description));
  // Other failures may pass, so they are only logged and leave the route as it is.
  if (failure.code != LocationFailure::Code::denied) return;
  isLocationDenied_ = true;
  if (ipFallbackEnabled_) fetchIPLocation();
}

void WeatherService::fetchIPLocation() {
  QPointer<WeatherService> self = this;
  get(d_.ipGeolocationEndpoint, QStringLiteral("IP location"), [self](const QByteArray& body) -> Decoded {
    auto place = IPGeolocation::decode(body);
    if (!place) return std::unexpected(IPGeolocation::describe(place.error()));
    return [self, place = *place] {
      // The IP path always uses the coarse position.
      const int decimals = OpenMeteo::coordinateDecimals;
      // Ignores decimals_, so the precise setting has no effect on this route.
      const auto [lat, lon] = OpenMeteo::roundedLocation(place.latitude, place.longitude, decimals);
      if (self) self->fetchForecast({lat, lon}, place.city, decimals);
    };
  });
}

void WeatherService::fetchForecast(Coordinate position, std::optional<QString> locationName, int decimals) {
  QPointer<WeatherService> self = this;
  // Both routes share the label "Weather", so a forecast for a new position replaces one still
  // under way.
  const QUrl url = OpenMeteo::forecastURL(position.latitude, position.longitude, decimals, d_.forecastEndpoint);
  get(url, QStringLiteral("Weather"), [self, locationName](const QByteArray& body) -> Decoded {
    auto decoded = OpenMeteo::decode(body, locationName);
    if (!decoded) return std::unexpected(decoded.error().description());
    // The snapshot is built on the decoding queue, but published only in this step, on the main
    // thread.
    return [self, shown = std::make_shared<const WeatherSnapshot>(std::move(*decoded))] {
      if (self) self->snapshot = shown;
    };
  });
}

void WeatherService::get(const QUrl& url, const QString& what, std::function<Decoded(const QByteArray&)> decode) {
  // One request of a kind at a time: the same request again waits for the
  // one already out; another one replaces it.
  InFlight& running = inFlight_[what];
  if (running.reply) {
    if (running.url == url) return;
    QNetworkReply* old = running.reply;
    // Cleared first, because abort() can finish the old request within this call and run its
    // callback, which looks up the same map entry. The reference stays valid, as std::map does not
    // move its entries.
    running.reply = nullptr;
    old->abort();
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
  // Redirects are followed, but not from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // The timeout runs on the injected clock, like the refresh timer; the size limit is 1,048,576
  // bytes.
  const platform::FetchLimits limits{maxAnswerBytes, requestTimeout, &d_.clock};
  QPointer<WeatherService> self = this;
  QNetworkReply* reply = nullptr;
  reply = platform::boundedGet(d_.session, request, limits, this,
                               [this, self, url, what, decode = std::move(decode)](const platform::FetchResult& r) {
    InFlight& entry = inFlight_[what];
    // Clears the entry only while it still belongs to this URL, so the late end of a replaced
    // request does not forget its successor.
    if (entry.url == url) entry = {};
    if (r.failure == platform::FetchResult::Failure::cancelled) return;  // replaced
    if (!r.succeeded()) {
      QString reason = r.failure == platform::FetchResult::Failure::timedOut ? QStringLiteral("The request timed out.")
                                                                             : r.errorText;
      // Some texts quote the URL; its query (the position) never reaches the log.
      for (auto form : {QUrl::FullyEncoded, QUrl::FullyDecoded, QUrl::PrettyDecoded})
        if (url.hasQuery()) reason.replace(url.toString(form), url.toString(form | QUrl::RemoveQuery));
      logger_.error(QStringLiteral("%1 request failed: %2").arg(what, reason));
      return;
    }
    if (r.status != 200 || r.body.isEmpty()) {
      logger_.error(QStringLiteral("%1 request returned an unexpected response").arg(what));
      return;
    }
    // Decoded off the GUI thread; the result is used back on it.
    decodeQueue_->async([self, what, decode, body = r.body] {
      // Runs on the queue, so decode may only work on the bytes; whatever touches the service
      // belongs in the step it returns.
      auto decoded = std::make_shared<Decoded>(decode(body));
      postToMain(self.data(), [self, what, decoded] {
        if (!self) return;
        if (!*decoded)
          self->logger_.error(QStringLiteral("%1 response unusable: %2").arg(what, decoded->error()));
        else
          (**decoded)();
      });
    });
  });
  // Written after any abort above, whose callback may have emptied this entry.
  inFlight_[what] = {url, reply};
}

}  // namespace zazur
