#pragma once
// The current weather for the user's place. The place comes from the device
// position (named by the reverse geocoder) or, while location access is
// denied and the user allows it, from an IP geolocation service; the
// forecast service then gives the weather. Only a rounded position leaves
// the machine: 2 decimals, 4 with precise location, always 2 on the IP path.
// Refreshes every 30 minutes on the injected clock. Main thread only; a
// failure is logged under "Weather" and keeps the last snapshot.

#include "Zazur/notch/NotchFeeds.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "core/weather/IPGeolocation.h"
#include "core/weather/OpenMeteo.h"
#include "core/weather/WeatherSnapshot.h"
#include "platform/Geocoder.h"
#include "platform/LocationManager.h"

#include "core/shell/SerialQueue.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <expected>
#include <map>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zazur {

class RepeatingTimer;

class WeatherService : public QObject {
 public:
  struct Dependencies {
    QNetworkAccessManager& session;
    platform::LocationManager& location;
    platform::Geocoder& geocoder;
    Clock& clock = Clock::system();
    // The two web services (local servers in tests).
    QUrl forecastEndpoint = OpenMeteo::endpoint();
    QUrl ipGeolocationEndpoint = IPGeolocation::endpoint();
  };

  static constexpr double refreshInterval = 1800;  // seconds
  static constexpr double requestTimeout = 15;     // seconds, for the whole answer
  static constexpr qint64 maxAnswerBytes = 1 << 20;  // far above a real answer

  explicit WeatherService(Dependencies dependencies, QObject* parent = nullptr);
  ~WeatherService() override;

  // The weather shown everywhere; empty until the first forecast.
  WeatherFeed snapshot;

  // Asks for authorization and a position, and starts the refresh timer.
  void start();
  void applyPreciseLocation(bool precise);
  void applyIPFallback(bool enabled);

  int decimals() const { return decimals_; }
  bool ipFallbackEnabled() const { return ipFallbackEnabled_; }
  bool isLocationDenied() const { return isLocationDenied_; }

 private:
  void refresh();
  void authorizationChanged(platform::LocationAuthorization status);
  void locationsUpdated(const std::vector<platform::Coordinate>& locations);
  void locationFailed(const platform::LocationFailure& failure);
  void fetchIPLocation();
  void fetchForecast(platform::Coordinate position, std::optional<QString> locationName, int decimals);
  // What decoding an answer gives: the step that uses it (run on the GUI
  // thread), or why it cannot be used.
  using Decoded = std::expected<std::function<void()>, QString>;
  // One GET under a label for the logs; `decode` gets the body of a whole 200
  // answer on the decoding queue.
  void get(const QUrl& url, const QString& what, std::function<Decoded(const QByteArray&)> decode);
  struct InFlight {
    QUrl url;
    QPointer<QNetworkReply> reply;
  };

  Dependencies d_;
  Logger logger_{"Weather"};
  std::unique_ptr<RepeatingTimer> refreshTimer_;
  int decimals_ = OpenMeteo::coordinateDecimals;
  bool ipFallbackEnabled_ = false;
  bool isLocationDenied_ = false;
  SubscriptionBag locationSubscriptions_;
  std::map<QString, InFlight> inFlight_;  // by label
  std::unique_ptr<SerialQueue> decodeQueue_ = std::make_unique<SerialQueue>(QStringLiteral("app.zazur.weather"));
};

}  // namespace zazur
