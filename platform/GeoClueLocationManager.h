#pragma once
// The device position from GeoClue on the system bus: a client of the
// manager named after this application, started at the desired accuracy,
// whose location updates answer position requests. Authorization follows
// GeoClue: granted once the client starts, denied when GeoClue (or its
// agent) refuses, restricted when there is no GeoClue at all, so the
// weather takes its denial path instead of a made-up place. A request that
// gets no position within `fixTimeoutMs` fails as an unknown location.

#include "platform/LocationManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

namespace zazur::platform {

class GeoClueLocationManager final : public QObject, public LocationManager {
  Q_OBJECT

 public:
  explicit GeoClueLocationManager(QDBusConnection systemBus, int fixTimeoutMs = 30000);
  ~GeoClueLocationManager() override;

  LocationAuthorization authorizationStatus() const override { return status_; }
  void requestWhenInUseAuthorization() override;
  Subscription observeAuthorization(std::function<void(LocationAuthorization)> fn) override;
  void setDesiredAccuracy(LocationAccuracy accuracy) override;
  void requestLocation() override;
  Subscription observeLocations(std::function<void(const std::vector<Coordinate>&)> fn) override;
  Subscription observeFailures(std::function<void(const LocationFailure&)> fn) override;

 private slots:
  void locationUpdated(const QDBusObjectPath& oldPath, const QDBusObjectPath& newPath);

 private:
  void setStatus(LocationAuthorization status);
  void refused(const QDBusMessage& error);
  void startClient();
  void deliverPending();
  void failPending(LocationFailure::Code code, const QString& description);

  QDBusConnection bus_;
  QString clientPath_;
  bool connecting_ = false;
  bool pending_ = false;
  std::optional<Coordinate> last_;
  LocationAccuracy accuracy_ = LocationAccuracy::kilometer;
  LocationAuthorization status_ = LocationAuthorization::notDetermined;
  QTimer fixTimer_;
  ObserverList<LocationAuthorization> authorizationObservers_;
  ObserverList<std::vector<Coordinate>> locationObservers_;
  ObserverList<LocationFailure> failureObservers_;
};

}  // namespace zazur::platform
