/*
 * Answers one-shot position requests through asynchronous D-Bus calls to GeoClue. The first
 * request runs a chain: get a client, subscribe to its updates, set its desktop id, then set the
 * accuracy and start it; an error from any step but the accuracy ends in refused(). A request is
 * only the flag pending_, so requests made while one is waiting share its single fix or failure.
 * Valid updates are kept in last_, from which later requests are answered at once.
 */
#include "platform/GeoClueLocationManager.h"

#include "platform/DBusCalls.h"

#include <QDBusVariant>

namespace zazur::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString kClient = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocation = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDesktopId = QStringLiteral("zazur");

// GeoClue's accuracy levels: city, street.
uint accuracyLevel(LocationAccuracy a) { return a == LocationAccuracy::hundredMeters ? 6 : 4; }

bool isError(const QDBusMessage& m) { return m.type() != QDBusMessage::ReplyMessage; }

}  // namespace

GeoClueLocationManager::GeoClueLocationManager(QDBusConnection systemBus, int fixTimeoutMs) : bus_(std::move(systemBus)) {
  fixTimer_.setSingleShot(true);
  fixTimer_.setInterval(fixTimeoutMs);
  connect(&fixTimer_, &QTimer::timeout, this,
          [this] { failPending(LocationFailure::Code::locationUnknown, QStringLiteral("No position was found in time.")); });
}

GeoClueLocationManager::~GeoClueLocationManager() {
  // Without a client path no client was obtained, so there is nothing to stop.
  if (clientPath_.isEmpty() || !bus_.isConnected()) return;
  // send() does not wait for a reply, so destruction is not held up by the service.
  bus_.send(QDBusMessage::createMethodCall(kService, clientPath_, kClient, QStringLiteral("Stop")));
}

Subscription GeoClueLocationManager::observeAuthorization(std::function<void(LocationAuthorization)> fn) {
  return authorizationObservers_.add([fn = std::move(fn)](const LocationAuthorization& a) { fn(a); });
}
Subscription GeoClueLocationManager::observeLocations(std::function<void(const std::vector<Coordinate>&)> fn) {
  return locationObservers_.add(std::move(fn));
}
Subscription GeoClueLocationManager::observeFailures(std::function<void(const LocationFailure&)> fn) {
  return failureObservers_.add(std::move(fn));
}

void GeoClueLocationManager::setStatus(LocationAuthorization status) {
  // Observers hear changes only, and status_ is already new when they run.
  if (status == status_) return;
  status_ = status;
  authorizationObservers_.notify(status);
}

void GeoClueLocationManager::requestWhenInUseAuthorization() {
  // The status stays undetermined until Start is answered, so connecting_ is what keeps a second
  // call from running a second chain.
  if (status_ != LocationAuthorization::notDetermined || connecting_) return;
  connecting_ = true;
  auto call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetClient"));
  dbus::callAsync(bus_, call, this, [this](const QDBusMessage& reply) {
    // A reply without a usable path has an empty error name, so refused() counts it as denied, not
    // restricted.
    if (isError(reply) || reply.arguments().isEmpty()) return refused(reply);
    clientPath_ = reply.arguments().first().value<QDBusObjectPath>().path();
    if (clientPath_.isEmpty()) return refused(reply);
    // Subscribed before Start, so that the first update cannot slip by.
    bus_.connect(kService, clientPath_, kClient, QStringLiteral("LocationUpdated"), this,
                 SLOT(locationUpdated(QDBusObjectPath, QDBusObjectPath)));
    auto setId = QDBusMessage::createMethodCall(kService, clientPath_, kProperties, QStringLiteral("Set"));
    // Properties.Set takes a D-Bus variant, hence the QDBusVariant inside the QVariant.
    setId << kClient << QStringLiteral("DesktopId") << QVariant::fromValue(QDBusVariant(kDesktopId));
    dbus::callAsync(bus_, setId, this, [this](const QDBusMessage& r) {
      if (isError(r)) return refused(r);
      startClient();
    });
  });
}

// Shared by the first connection and by a change of accuracy; it reads accuracy_ at the time of
// the call.
void GeoClueLocationManager::startClient() {
  auto level = QDBusMessage::createMethodCall(kService, clientPath_, kProperties, QStringLiteral("Set"));
  level << kClient << QStringLiteral("RequestedAccuracyLevel")
        << QVariant::fromValue(QDBusVariant(accuracyLevel(accuracy_)));
  dbus::callAsync(bus_, level, this);
  auto start = QDBusMessage::createMethodCall(kService, clientPath_, kClient, QStringLiteral("Start"));
  // Start waits on GeoClue's agent, which may ask the user.
  dbus::callAsync(
      bus_, start, this,
      [this](const QDBusMessage& reply) {
        connecting_ = false;
        if (isError(reply)) return refused(reply);
        setStatus(LocationAuthorization::authorizedAlways);
        // The time limit starts here, not at the request, so time spent on the agent's question
        // does not count: after a 40 s wait for consent, the default 30 s for a fix are still
        // whole.
        if (pending_ && !fixTimer_.isActive()) fixTimer_.start();
      },
      60000);
}

void GeoClueLocationManager::refused(const QDBusMessage& error) {
  connecting_ = false;
  const QString name = error.errorName();
  // No GeoClue on this machine: nothing can authorize it. Any other refusal
  // is GeoClue's (or the user's, through its agent) denial.
  const bool absent = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                      name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                      name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
                      name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                      name == QLatin1String("org.freedesktop.DBus.Error.Timeout");
  // The status is set before the pending request fails, so a failure observer that asks again gets
  // the denied answer instead of starting a new connection.
  setStatus(absent ? LocationAuthorization::restricted : LocationAuthorization::denied);
  failPending(LocationFailure::Code::denied, QStringLiteral("Location access is denied."));
}

void GeoClueLocationManager::setDesiredAccuracy(LocationAccuracy accuracy) {
  if (accuracy == accuracy_) return;
  accuracy_ = accuracy;
  // With no client yet, the stored level is picked up by startClient().
  if (clientPath_.isEmpty()) return;
  // GeoClue takes a new level only on a restarted client.
  dbus::callAsync(bus_, QDBusMessage::createMethodCall(kService, clientPath_, kClient, QStringLiteral("Stop")), this,
                  [this](const QDBusMessage&) {
                    // Drops the fix made at the old level, so that the next request waits for one
                    // at the new level.
                    last_.reset();
                    startClient();
                  });
}

void GeoClueLocationManager::requestLocation() {
  if (isDeniedOrRestricted(status_)) {
    // Queued, so that observers do not run inside the caller's own requestLocation().
    QMetaObject::invokeMethod(
        this, [this] { failureObservers_.notify({LocationFailure::Code::denied, QStringLiteral("Location access is denied.")}); },
        Qt::QueuedConnection);
    return;
  }
  // Set before authorization is asked for: the reply to Start looks at it to begin the time limit,
  // and a refusal to report the failure.
  pending_ = true;
  if (status_ == LocationAuthorization::notDetermined) {
    requestWhenInUseAuthorization();
    return;
  }
  if (last_) {
    // Two requests in one turn queue two calls, but the first clears pending_ and the second does
    // nothing.
    QMetaObject::invokeMethod(this, [this] { deliverPending(); }, Qt::QueuedConnection);
    return;
  }
  // A running limit is not extended: with 30 s, a request joining at 20 s fails with the first
  // one, 10 s later.
  if (!fixTimer_.isActive()) fixTimer_.start();
}

void GeoClueLocationManager::locationUpdated(const QDBusObjectPath&, const QDBusObjectPath& newPath) {
  dbus::getAllProperties(bus_, kService, newPath.path(), kLocation, this, [this](const QVariantMap& values) {
    bool okLat = false, okLon = false;
    const double lat = values.value(QStringLiteral("Latitude")).toDouble(&okLat);
    const double lon = values.value(QStringLiteral("Longitude")).toDouble(&okLon);
    // A missing property fails its conversion, so it is not mistaken for 0 degrees. A rejected
    // update leaves the request pending for a later update or the timer.
    if (!okLat || !okLon || lat < -90 || lat > 90 || lon < -180 || lon > 180) return;
    last_ = Coordinate{lat, lon};
    deliverPending();
  });
}

void GeoClueLocationManager::deliverPending() {
  if (!pending_ || !last_) return;
  // Cleared before notifying, so that an observer may call requestLocation() again without its new
  // request being lost.
  pending_ = false;
  fixTimer_.stop();
  locationObservers_.notify({*last_});
}

void GeoClueLocationManager::failPending(LocationFailure::Code code, const QString& description) {
  // Without a waiting request, as after a bare authorization call, a refusal changes the status
  // but reports no failure.
  if (!pending_) return;
  pending_ = false;
  fixTimer_.stop();
  failureObservers_.notify({code, description});
}

}  // namespace zazur::platform
