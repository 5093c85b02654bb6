// The device position from a mock GeoClue on a private bus: the client is
// named, started and answers with its location updates; a GeoClue that
// refuses denies, a missing one restricts, and a position that never comes
// fails as unknown.

#include "platform/GeoClueLocationManager.h"
#include "support/MockDBusService.h"
#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"

#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <mutex>

using namespace zazur;
using namespace zazur::platform;

namespace {

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kClientPath = QStringLiteral("/org/freedesktop/GeoClue2/Client/1");
const QString kClient = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocationPath = QStringLiteral("/org/freedesktop/GeoClue2/Client/1/Location/3");

// Subscribes on construction and appends what the manager reports, in order of arrival. The
// callbacks capture this, so a Seen must not be copied or moved. The tests declare it after its
// manager, so it is destroyed first.
struct Seen {
  std::vector<LocationAuthorization> statuses;
  std::vector<Coordinate> positions;
  std::vector<LocationFailure::Code> failures;
  SubscriptionBag tokens;
  explicit Seen(LocationManager& m) {
    tokens += m.observeAuthorization([this](LocationAuthorization a) { statuses.push_back(a); });
    // Keeps the last coordinate of each report, so positions.size() counts reports, not
    // coordinates. back() needs a non-empty list.
    tokens += m.observeLocations([this](const std::vector<Coordinate>& c) { positions.push_back(c.back()); });
    tokens += m.observeFailures([this](const LocationFailure& f) { failures.push_back(f.code); });
  }
};

class GeoClueLocationManagerTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs; client is then still
  // the unconnected placeholder it was initialised with.
  void SetUp() override {
    if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
    client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("geoclue-client"));
  }
  // Qt keeps connections by name and returns the existing one when a name is reused. Dropping it
  // lets the next test, which has its own bus, connect afresh under the same name.
  void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("geoclue-client")); }

  // A GeoClue that hands out one client when `handsOutClients` (else
  // GetClient fails), records what is set on it, and starts it.
  std::unique_ptr<test::MockDBusService> geoClue(bool handsOutClients) {
    auto mock = std::make_unique<test::MockDBusService>(bus.address(), QStringLiteral("mock-geoclue"),
                                                        QStringList{kService});
    if (handsOutClients)
      mock->handle(QStringLiteral("/org/freedesktop/GeoClue2/Manager"), QStringLiteral("org.freedesktop.GeoClue2.Manager"),
                   QStringLiteral("GetClient"),
                   [](const QVariantList&) { return QVariantList{QVariant::fromValue(QDBusObjectPath(kClientPath))}; });
    // Properties.Set carries interface, property name and value, so the name is argument 1 and the
    // value argument 2, wrapped in a QDBusVariant that has to be opened before it is stored.
    mock->handle(kClientPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                 [this](const QVariantList& args) {
                   std::lock_guard lock(mutex);
                   set[args.value(1).toString()] = args.value(2).value<QDBusVariant>().variant();
                   return QVariantList{};
                 });
    // Start only replies; it emits no LocationUpdated. A position therefore arrives only when a
    // test sends that signal itself, which the case without a fix depends on.
    mock->handle(kClientPath, kClient, QStringLiteral("Start"), [](const QVariantList&) { return QVariantList{}; });
    // The coordinates sit on the location object, not on the client, so the manager has to follow
    // the path given in LocationUpdated to reach them.
    mock->setProperty(kLocationPath, QStringLiteral("org.freedesktop.GeoClue2.Location"), QStringLiteral("Latitude"),
                      -30.0346);
    mock->setProperty(kLocationPath, QStringLiteral("org.freedesktop.GeoClue2.Location"), QStringLiteral("Longitude"),
                      -51.2177);
    return mock;
  }

  // Declared first, so the bus outlives the connection below it. The mutex guards set, which the
  // mock's handler writes and the test body reads; mocks are locals of the test body and are gone
  // before these members.
  test::PrivateSessionBus bus;
  QDBusConnection client{QString()};
  std::mutex mutex;
  QVariantMap set;
};

}  // namespace

TEST_F(GeoClueLocationManagerTest, StartedClientAnswersRequestsWithItsLocation) {
  auto mock = geoClue(true);
  ASSERT_TRUE(mock->isRegistered());
  GeoClueLocationManager location(client);
  Seen seen(location);
  // As the weather starts: authorization, then a position at once.
  location.requestWhenInUseAuthorization();
  location.requestLocation();
  // Waiting for the authorization comes first because the properties and the Start call checked
  // below are part of the exchange that leads to it.
  ASSERT_TRUE(test::waitUntil([&] { return location.authorizationStatus() == LocationAuthorization::authorizedAlways; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(set.value(QStringLiteral("DesktopId")).toString(), QStringLiteral("zazur"));
    EXPECT_EQ(set.value(QStringLiteral("RequestedAccuracyLevel")).toUInt(), 4u);
  }
  EXPECT_TRUE(mock->calls().contains(QStringLiteral("Start")));
  // The signal carries the old and then the new location path. "/" stands for no earlier location,
  // so the second argument is the one to read.
  mock->emitSignal(kClientPath, kClient, QStringLiteral("LocationUpdated"),
                   {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                    QVariant::fromValue(QDBusObjectPath(kLocationPath))});
  ASSERT_TRUE(test::waitUntil([&] { return !seen.positions.empty(); }));
  EXPECT_EQ(seen.positions.front(), (Coordinate{-30.0346, -51.2177}));
  // A later request is answered with the latest position.
  location.requestLocation();
  // No second signal is sent, so this position has to come from the location already announced.
  ASSERT_TRUE(test::waitUntil([&] { return seen.positions.size() == 2; }));
  EXPECT_TRUE(seen.failures.empty());
  // Exactly one entry: several requests and a position must not announce an unchanged status
  // again.
  EXPECT_EQ(seen.statuses, std::vector<LocationAuthorization>{LocationAuthorization::authorizedAlways});
}

// The three blocks share one bus and one client connection. Each mock is local to its block, and
// the second block needs the first one's service name to be gone.
TEST_F(GeoClueLocationManagerTest, RefusalDeniesAbsenceRestrictsAndNoFixIsUnknown) {
  {
    auto mock = geoClue(false);  // GetClient fails
    GeoClueLocationManager location(client);
    Seen seen(location);
    location.requestLocation();
    ASSERT_TRUE(test::waitUntil([&] { return !seen.failures.empty(); }));
    EXPECT_EQ(location.authorizationStatus(), LocationAuthorization::denied);
    EXPECT_EQ(seen.failures.front(), LocationFailure::Code::denied);
    // A request made after the refusal must fail again instead of staying silent, hence the wait
    // for a second failure.
    location.requestLocation();
    ASSERT_TRUE(test::waitUntil([&] { return seen.failures.size() == 2; }));
    EXPECT_EQ(seen.failures.back(), LocationFailure::Code::denied);
  }
  {
    GeoClueLocationManager location(client);  // no GeoClue on the bus
    Seen seen(location);
    location.requestWhenInUseAuthorization();
    ASSERT_TRUE(test::waitUntil([&] { return !seen.statuses.empty(); }));
    EXPECT_EQ(seen.statuses.front(), LocationAuthorization::restricted);
    EXPECT_TRUE(seen.positions.empty());
  }
  {
    auto mock = geoClue(true);
    // The short limit of 50 makes the wait for a position end soon. The client starts normally but
    // no update follows, so the request fails while the authorization stays granted.
    GeoClueLocationManager location(client, 50);
    Seen seen(location);
    location.requestLocation();
    ASSERT_TRUE(test::waitUntil([&] { return !seen.failures.empty(); }));
    EXPECT_EQ(seen.failures.front(), LocationFailure::Code::locationUnknown);
    EXPECT_EQ(location.authorizationStatus(), LocationAuthorization::authorizedAlways);
  }
}
