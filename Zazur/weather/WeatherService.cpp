#include "Zazur/weather/WeatherService.h"

#include "Zazur/system/RepeatingTimer.h"
#include "core/shell/MainThread.h"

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

WeatherService::~WeatherService() = default;

void WeatherService::start() {
  d_.location.requestWhenInUseAuthorization();
  d_.location.requestLocation();
  QPointer<WeatherService> self = this;
  refreshTimer_->start(refreshInterval, refreshInterval, [self] {
    if (self) self->refresh();
  });
}

void WeatherService::refresh() {
  if (ipFallbackEnabled_ && isLocationDenied_)
    fetchIPLocation();
  else
    d_.location.requestLocation();
}

void WeatherService::applyPreciseLocation(bool precise) {
  const int wanted = precise ? OpenMeteo::preciseCoordinateDecimals : OpenMeteo::coordinateDecimals;
  if (wanted == decimals_) return;
  decimals_ = wanted;
  d_.location.setDesiredAccuracy(precise ? LocationAccuracy::hundredMeters : LocationAccuracy::kilometer);
  d_.location.requestLocation();
}

void WeatherService::applyIPFallback(bool enabled) {
  if (enabled == ipFallbackEnabled_) return;
  ipFallbackEnabled_ = enabled;
  if (enabled && isLocationDenied_) fetchIPLocation();
  if (!enabled && isLocationDenied_) snapshot = nullptr;
}

void WeatherService::authorizationChanged(LocationAuthorization status) {
  const bool denied = platform::isDeniedOrRestricted(status);
  isLocationDenied_ = denied;
  if (denied && ipFallbackEnabled_)
    fetchIPLocation();
  else if (status == LocationAuthorization::authorizedAlways)
    d_.location.requestLocation();
}

void WeatherService::locationsUpdated(const std::vector<Coordinate>& locations) {
  if (locations.empty()) return;
  const Coordinate last = locations.back();
  const int decimals = decimals_;
  const auto [lat, lon] = OpenMeteo::roundedLocation(last.latitude, last.longitude, decimals);
  const Coordinate rounded{lat, lon};
  QPointer<WeatherService> self = this;
  d_.geocoder.reverseGeocode(rounded, [self, rounded, decimals](const std::optional<QString>& locality) {
    if (self) self->fetchForecast(rounded, locality, decimals);
  });
}

void WeatherService::locationFailed(const LocationFailure& failure) {
  logger_.error(QStringLiteral("Location unavailable: %1").arg(failure.description));
  if (failure.code != LocationFailure::Code::denied) return;
  isLocationDenied_ = true;
  if (ipFallbackEnabled_) fetchIPLocation();
}

void WeatherService::fetchIPLocation() {
  QPointer<WeatherService> self = this;
  get(d_.ipGeolocationEndpoint, QStringLiteral("IP location"),
      [self](const QByteArray& body) -> std::optional<QString> {
        auto place = IPGeolocation::decode(body);
        if (!place) return IPGeolocation::describe(place.error());
        // The IP path always uses the coarse position.
        const int decimals = OpenMeteo::coordinateDecimals;
        const auto [lat, lon] = OpenMeteo::roundedLocation(place->latitude, place->longitude, decimals);
        if (self) self->fetchForecast({lat, lon}, place->city, decimals);
        return std::nullopt;
      });
}

void WeatherService::fetchForecast(Coordinate position, std::optional<QString> locationName, int decimals) {
  QPointer<WeatherService> self = this;
  const QUrl url = OpenMeteo::forecastURL(position.latitude, position.longitude, decimals, d_.forecastEndpoint);
  get(url, QStringLiteral("Weather"), [self, locationName](const QByteArray& body) -> std::optional<QString> {
    auto decoded = OpenMeteo::decode(body, locationName);
    if (!decoded) return decoded.error().description();
    if (self) self->snapshot = std::make_shared<const WeatherSnapshot>(std::move(*decoded));
    return std::nullopt;
  });
}

void WeatherService::get(const QUrl& url, const QString& what,
                         std::function<std::optional<QString>(const QByteArray&)> handle) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = d_.session.get(request);
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  // The time-out runs on the injected clock; it ends the request as a
  // transport failure.
  auto timedOut = std::make_shared<bool>(false);
  QPointer<QNetworkReply> pending = reply;
  auto timeout = std::make_shared<Subscription>(d_.clock.schedule(requestTimeout, [pending, timedOut] {
    if (!pending || pending->isFinished()) return;
    *timedOut = true;
    pending->abort();
  }));
  QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, what, handle, timedOut, timeout] {
    timeout->cancel();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*timedOut || (reply->error() != QNetworkReply::NoError && !status.isValid())) {
      QString reason = *timedOut ? QStringLiteral("The request timed out.") : reply->errorString();
      // Some texts quote the URL; its query (the position) never reaches the log.
      const QUrl url = reply->url();
      for (auto form : {QUrl::FullyEncoded, QUrl::FullyDecoded, QUrl::PrettyDecoded})
        if (url.hasQuery()) reason.replace(url.toString(form), url.toString(form | QUrl::RemoveQuery));
      logger_.error(QStringLiteral("%1 request failed: %2").arg(what, reason));
      return;
    }
    const QByteArray body = reply->readAll();
    if (status.toInt() != 200 || body.isEmpty()) {
      logger_.error(QStringLiteral("%1 request returned an unexpected response").arg(what));
      return;
    }
    if (auto problem = handle(body)) logger_.error(QStringLiteral("%1 response unusable: %2").arg(what, *problem));
  });
}

}  // namespace zazur
