/*
 * Runs the weather service against a local HTTP server, simulated location services and a manual
 * clock. A delivered position is rounded, named by the geocoder and sent as a forecast query,
 * whose answer becomes the snapshot; while location is denied and the fallback is on, an IP lookup
 * supplies place and name instead. Network answers arrive through the Qt event loop, so the tests
 * poll with waitUntil, whereas refreshes and request timeouts follow clock.advance. State that a
 * server handler shares with its test is atomic.
 */
#include "Zazur/weather/WeatherService.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zazur;
using platform::Coordinate;
using platform::LocationAccuracy;
using platform::LocationAuthorization;
using platform::LocationFailure;
using test::HttpRequest;
using test::HttpResponse;

namespace {

// The smallest answer these tests need for a snapshot: current values and one day's range, with no
// hourly part.
const QByteArray forecast = R"({"current":{"time":1000,"temperature_2m":18.5,"weather_code":3,"is_day":0},
  "daily":{"time":[0],"temperature_2m_max":[22],"temperature_2m_min":[12]}})";

// A local forecast and IP geolocation service, the simulated location
// services and the service over them on a manual clock.
struct WeatherFixture {
  test::LocalHttpServer server;
  QNetworkAccessManager network;
  ManualClock clock;
  platform::SimulatedLocationManager location;
  // The geocoder knows this one place, so a position far from it, such as {10, 10}, gets no name.
  platform::SimulatedGeocoder geocoder{{{QStringLiteral("Campinas"), {-22.91, -47.06}}}};
  // Declared last and so destroyed first, while the network, clock and location objects it was
  // given still exist.
  std::unique_ptr<WeatherService> service;

  explicit WeatherFixture(test::LocalHttpServer::Handler handler = {}) {
    // Without automatic answers a position arrives only when a test calls deliver(), so requests
    // can be counted separately from their results.
    location.answersRequests = false;
    server.setHandler(handler ? std::move(handler) : [](const HttpRequest& r) {
      if (r.path.startsWith("/v1/forecast")) return HttpResponse::ok("application/json", forecast);
      // The coordinates have more than two decimals so that the rounding on the IP path shows up
      // in the forecast query.
      if (r.path == "/json/")
        return HttpResponse::ok("application/json", R"({"city":"Recife","latitude":-8.04756,"longitude":-34.877})");
      return HttpResponse::withStatus(404);
    });
    service = std::make_unique<WeatherService>(WeatherService::Dependencies{
        network, location, geocoder, clock, server.url(QStringLiteral("/v1/forecast")), server.url(QStringLiteral("/json/"))});
  }

  // Matches by prefix because the recorded path includes the query string, which is parsed back
  // here for the coordinate checks.
  std::vector<QUrlQuery> forecastQueries() const {
    std::vector<QUrlQuery> out;
    for (const auto& r : server.requests())
      if (r.path.startsWith("/v1/forecast")) out.emplace_back(QUrl(QString::fromUtf8(r.path)).query());
    return out;
  }
  int ipRequests() const {
    int n = 0;
    for (const auto& r : server.requests()) n += r.path == "/json/";
    return n;
  }
  // Tells only that the requests have reached the server. Their answers may still be on the way,
  // so a test that needs the result has to wait for the snapshot or a log line as well.
  bool waitForRequests(std::size_t n) {
    return test::waitUntil([&] { return server.requests().size() >= n; });
  }
  // The whole message must match, not a part of it. A line logged earlier in the same capture also
  // counts.
  bool waitForLog(const QString& line, const test::LogCapture& logs) {
    return test::waitUntil([&] { return logs.messages(QStringLiteral("Weather")).contains(line); });
  }
};

QString latitude(const QUrlQuery& q) { return q.queryItemValue(QStringLiteral("latitude")); }

}  // namespace

TEST(WeatherService, DeviceLocationNamedAndRoundedThenPrecise) {
  WeatherFixture f;
  f.service->applyPreciseLocation(false);  // the stored value at start: nothing
  f.service->applyIPFallback(false);
  EXPECT_EQ(f.location.locationRequests, 0);
  f.service->start();
  EXPECT_EQ(f.location.requests, 1);
  EXPECT_GE(f.location.locationRequests, 1);

  // Several positions in one update: only the last counts, rounded to 2.
  f.location.deliver({{1, 1}, {-22.905551, -47.061244}});
  ASSERT_TRUE(test::waitUntil([&] { return f.service->snapshot() != nullptr; }));
  // -22.905551 becomes -22.91 and -47.061244 becomes -47.06 before the geocoder sees them, so the
  // coarse setting covers the place lookup as well as the forecast.
  EXPECT_EQ(f.geocoder.requests.back(), (Coordinate{-22.91, -47.06}));
  EXPECT_EQ(f.service->snapshot()->locationName, QStringLiteral("Campinas"));
  EXPECT_EQ(f.service->snapshot()->temperature, 18.5);
  // One query for two delivered positions: {1, 1} was dropped without a request.
  ASSERT_EQ(f.forecastQueries().size(), 1u);
  EXPECT_EQ(latitude(f.forecastQueries()[0]), QStringLiteral("-22.91"));
  EXPECT_EQ(f.forecastQueries()[0].queryItemValue(QStringLiteral("longitude")), QStringLiteral("-47.06"));

  // Precise location: a hundred metres, a new request at once, 4 decimals
  // for the geocoder and the forecast. The same value again starts nothing.
  const int before = f.location.locationRequests;
  // The counter is compared with its value just before, because start() has already asked an
  // unspecified number of times.
  f.service->applyPreciseLocation(true);
  EXPECT_EQ(f.location.desiredAccuracy(), LocationAccuracy::hundredMeters);
  EXPECT_EQ(f.location.locationRequests, before + 1);
  f.service->applyPreciseLocation(true);
  EXPECT_EQ(f.location.locationRequests, before + 1);
  f.location.deliver({{-22.905551, -47.061244}});
  ASSERT_TRUE(f.waitForRequests(2));
  ASSERT_TRUE(test::waitUntil([&] { return f.forecastQueries().size() == 2; }));
  // With four decimals the same position becomes -22.9056, -47.0612.
  EXPECT_EQ(f.geocoder.requests.back(), (Coordinate{-22.9056, -47.0612}));
  EXPECT_EQ(latitude(f.forecastQueries()[1]), QStringLiteral("-22.9056"));
  f.service->applyPreciseLocation(false);
  EXPECT_EQ(f.location.desiredAccuracy(), LocationAccuracy::kilometer);

  // No place known there: still a snapshot, without a name.
  f.location.deliver({{10, 10}});
  ASSERT_TRUE(test::waitUntil([&] { return f.forecastQueries().size() == 3; }));
  // The third query reaches the server before its answer is applied, so the old snapshot can still
  // be in place here and the missing name needs a wait of its own.
  ASSERT_TRUE(test::waitUntil([&] { return !f.service->snapshot()->locationName; }));
}

TEST(WeatherService, RefreshesEveryHalfHourOnTheClock) {
  WeatherFixture f;
  f.service->start();
  // start() asks for a position itself, so the refreshes are counted from here.
  const int started = f.location.locationRequests;
  // One second short of 1800 must do nothing; the next second completes the half hour.
  f.clock.advance(1799);
  EXPECT_EQ(f.location.locationRequests, started);
  f.clock.advance(1);
  EXPECT_EQ(f.location.locationRequests, started + 1);
  f.clock.advance(1800);
  EXPECT_EQ(f.location.locationRequests, started + 2);
  // A refresh only asks for a position. Nothing goes to the web until one is delivered, and none
  // is here.
  EXPECT_TRUE(f.server.requests().empty());
}

TEST(WeatherService, FailuresAreLoggedAndKeepTheLastSnapshot) {
  // Both flags stand before the fixture so that they outlive the server whose handler refers to
  // them.
  std::atomic<int> mode = 0;
  std::atomic<bool> release = false;
  WeatherFixture f([&](const HttpRequest&) {
    switch (mode.load()) {
      // The body is a valid forecast, so only the status code can make this answer fail.
      case 1: return HttpResponse{500, {}, forecast};
      // The minimum is there but the list of maxima is empty; half a range counts as none.
      case 2: return HttpResponse::ok("application/json", R"({"current":{"temperature_2m":1,"weather_code":0,"is_day":1},
        "daily":{"temperature_2m_max":[],"temperature_2m_min":[1]}})");
      case 3: return HttpResponse::ok("application/json", "");
      case 4: {
        // Holds the answer back for at most 400 * 5 ms, two seconds of real time, so the handler
        // ends even if the test stops before setting release.
        for (int i = 0; i < 400 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return HttpResponse::ok("application/json", forecast);
      }
      default: return HttpResponse::ok("application/json", forecast);
    }
  });
  test::LogCapture logs;
  // No start() is needed: the service reacts to positions from its construction on.
  f.location.deliver({{-22.9, -47.06}});
  ASSERT_TRUE(test::waitUntil([&] { return f.service->snapshot() != nullptr; }));
  // Later checks compare pointers, so even a rebuilt snapshot with equal values would fail them.
  const auto shown = f.service->snapshot();

  struct Case {
    int mode;
    QString line;
  };
  for (const Case& c : {Case{1, "Weather request returned an unexpected response"},
                        Case{2, "Weather response unusable: Missing daily range"},
                        Case{3, "Weather request returned an unexpected response"}}) {
    mode = c.mode;
    f.location.deliver({{-22.9, -47.06}});
    ASSERT_TRUE(f.waitForLog(c.line, logs)) << c.line.toStdString();
    EXPECT_EQ(f.service->snapshot(), shown);
  }

  // A request still open after 15 s fails as a transport error.
  mode = 4;
  const std::size_t sent = f.server.requests().size();
  f.location.deliver({{-22.9, -47.06}});
  // The request has to be out before the clock moves, since its 15 seconds are counted on that
  // clock.
  ASSERT_TRUE(f.waitForRequests(sent + 1));
  // 14.9 s is still within the limit; the further 0.2 s brings it to 15.1 and past it.
  f.clock.advance(14.9);
  QCoreApplication::processEvents();
  EXPECT_FALSE(logs.messages("Weather").contains("Weather request failed: The request timed out."));
  f.clock.advance(0.2);
  ASSERT_TRUE(f.waitForLog(QStringLiteral("Weather request failed: The request timed out."), logs));
  // Lets the waiting handler return at once instead of sitting out its remaining time.
  release = true;
  EXPECT_EQ(f.service->snapshot(), shown);
  // No log line carries the position.
  for (const QString& line : logs.messages("Weather")) EXPECT_FALSE(line.contains("22.9")) << line.toStdString();
}

// A 200 answer cut off mid-body or past the size cap is a failed request,
// never decoded.
TEST(WeatherService, CutOffAndHugeAnswersAreFailedRequests) {
  std::atomic<int> mode = 0;
  WeatherFixture f([&](const HttpRequest&) {
    // The first answer stops after half of its body; the second is 256 * 2^20 bytes, 256 MiB. The
    // cast keeps the size in 64 bits.
    return mode == 0 ? HttpResponse::cutOff(forecast, forecast.size() / 2) : HttpResponse::huge(qint64(256) << 20);
  });
  test::LogCapture logs;
  for (int m : {0, 1}) {
    mode = m;
    // Counted before the delivery, so that the wait ends on a line from this round and not on one
    // from the round before.
    const auto before = logs.messages("Weather").size();
    // The latitude moves from -22.9 to -23.9, so the second round is not a repeat of the first
    // request.
    f.location.deliver({{-22.9 - m, -47.06}});
    ASSERT_TRUE(test::waitUntil([&] { return logs.messages("Weather").size() > before; })) << m;
    const QString line = logs.messages("Weather").back();
    EXPECT_TRUE(line.startsWith("Weather request failed: ")) << line.toStdString();
  }
  // The decoder's complaints contain this word, so its absence shows that the partial bodies were
  // not parsed.
  for (const QString& line : logs.messages("Weather")) EXPECT_FALSE(line.contains("unusable")) << line.toStdString();
  EXPECT_EQ(f.service->snapshot(), nullptr);
}

// The same request while one is out is not sent again.
TEST(WeatherService, OneRequestOfAKindInFlight) {
  std::atomic<bool> release = false;
  WeatherFixture f([&](const HttpRequest&) {
    // Keeps the first request open, for ten seconds at most, while the repeated positions arrive.
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return HttpResponse::ok("application/json", forecast);
  });
  for (int i = 0; i < 3; ++i) f.location.deliver({{-22.9, -47.06}});
  ASSERT_TRUE(f.waitForRequests(1));
  // Gives a wrongly sent duplicate the chance to leave before the first request is answered;
  // without these rounds the count below would prove less.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  release = true;
  ASSERT_TRUE(test::waitUntil([&] { return f.service->snapshot() != nullptr; }));
  EXPECT_EQ(f.forecastQueries().size(), 1u);
}

TEST(WeatherService, RefusedConnectionIsATransportFailure) {
  QNetworkAccessManager network;
  ManualClock clock;
  platform::SimulatedLocationManager location;
  location.answersRequests = false;
  platform::SimulatedGeocoder geocoder;
  QUrl closed;
  {
    // The server lives only for this block. Its address outlasts it, leaving a port where nothing
    // listens any more.
    test::LocalHttpServer gone;
    closed = gone.url(QStringLiteral("/v1/forecast"));
  }
  WeatherService service({network, location, geocoder, clock, closed, closed});
  test::LogCapture logs;
  location.deliver({{-23.55, -46.63}});
  // The refusal is reported later through the event loop. Only the start of the line is compared
  // because the rest is the network layer's own wording.
  ASSERT_TRUE(test::waitUntil([&] {
    const auto lines = logs.messages(QStringLiteral("Weather"));
    return !lines.isEmpty() && lines.back().startsWith(QStringLiteral("Weather request failed: "));
  }));
  for (const QString& line : logs.messages("Weather")) EXPECT_FALSE(line.contains("23.55")) << line.toStdString();
  EXPECT_EQ(service.snapshot(), nullptr);
}

TEST(WeatherService, IPFallbackWhileDenied) {
  WeatherFixture f;
  f.service->applyPreciseLocation(true);  // the IP path still uses 2 decimals
  f.location.setStatus(LocationAuthorization::denied);
  EXPECT_TRUE(f.service->isLocationDenied());

  // Fallback off: a refresh asks the location services again, no web request.
  const int asked = f.location.locationRequests;
  f.service->start();
  f.clock.advance(1800);
  EXPECT_GT(f.location.locationRequests, asked);
  // A web request started by mistake would need the event loop to get out, so it runs once before
  // the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.ipRequests(), 0);

  // Fallback on: an IP lookup at once, then the forecast for its city.
  f.service->applyIPFallback(true);
  ASSERT_TRUE(test::waitUntil([&] { return f.service->snapshot() != nullptr; }));
  EXPECT_EQ(f.ipRequests(), 1);
  // The name comes from the IP answer itself; the geocoder does not know this city.
  EXPECT_EQ(f.service->snapshot()->locationName, QStringLiteral("Recife"));
  // -8.04756 becomes -8.05 and -34.877 becomes -34.88, although precise location is on.
  EXPECT_EQ(latitude(f.forecastQueries().back()), QStringLiteral("-8.05"));
  EXPECT_EQ(f.forecastQueries().back().queryItemValue(QStringLiteral("longitude")), QStringLiteral("-34.88"));
  // The timer's refresh takes the IP path too.
  const int located = f.location.locationRequests;
  f.clock.advance(1800);
  ASSERT_TRUE(test::waitUntil([&] { return f.ipRequests() == 2; }));
  EXPECT_EQ(f.location.locationRequests, located);

  // Fallback off while denied: the weather disappears.
  ASSERT_TRUE(test::waitUntil([&] { return f.forecastQueries().size() == 2; }));
  // The second forecast query has been sent by now, so the fallback is switched off after the
  // timer's lookup has run its course up to the forecast.
  QCoreApplication::processEvents();
  f.service->applyIPFallback(false);
  // Switching off clears the snapshot within the call, with no wait for the event loop.
  EXPECT_EQ(f.service->snapshot(), nullptr);

  // Access granted again: not denied any more, and a position is asked for.
  f.location.setStatus(LocationAuthorization::authorizedAlways);
  EXPECT_FALSE(f.service->isLocationDenied());
  // The grant itself asks once, without waiting for the next half hour.
  EXPECT_EQ(f.location.locationRequests, located + 1);
}

TEST(WeatherService, DeniedFailureAndBrokenIPAnswers) {
  WeatherFixture f([](const HttpRequest& r) {
    // The lookup service reports its error with status 200, so only the body tells that there is
    // no position in it.
    if (r.path == "/json/") return HttpResponse::ok("application/json", R"({"error":true,"reason":"Reserved IP Address"})");
    return HttpResponse::ok("application/json", forecast);
  });
  test::LogCapture logs;
  f.service->applyIPFallback(true);
  EXPECT_EQ(f.ipRequests(), 0);  // location not denied yet
  // A missing fix is not a refusal: the service stays undenied and must not turn to the IP lookup.
  f.location.fail({LocationFailure::Code::locationUnknown, QStringLiteral("No fix.")});
  EXPECT_FALSE(f.service->isLocationDenied());
  // A failure with the denied code works like a change of authorization: it marks the service as
  // denied and, with the fallback already on, starts the lookup.
  f.location.fail({LocationFailure::Code::denied, QStringLiteral("Denied.")});
  EXPECT_TRUE(f.service->isLocationDenied());
  ASSERT_TRUE(f.waitForLog(QStringLiteral("IP location response unusable: unavailable: Reserved IP Address"), logs));
  EXPECT_TRUE(logs.messages("Weather").contains("Location unavailable: Denied."));
  // Without coordinates from the lookup there is nothing to ask a forecast for.
  EXPECT_TRUE(f.forecastQueries().empty());
  EXPECT_EQ(f.service->snapshot(), nullptr);
}

TEST(WeatherService, FirstAuthorizationReportFollowsConstruction) {
  // Denied before the service exists: its own first report marks it, and an
  // IP fallback switched on by the settings afterwards looks up at once.
  WeatherFixture f;
  f.location.setStatus(LocationAuthorization::denied);
  // A second service on the fixture's parts. The fixture's own service keeps its fallback off, so
  // the IP lookup here belongs to this one.
  WeatherService late({f.network, f.location, f.geocoder, f.clock, f.server.url(QStringLiteral("/v1/forecast")),
                       f.server.url(QStringLiteral("/json/"))});
  // The report is queued, not made inside the constructor, so the state is still unset until
  // events are processed.
  EXPECT_FALSE(late.isLocationDenied());
  QCoreApplication::processEvents();
  EXPECT_TRUE(late.isLocationDenied());
  late.applyIPFallback(true);
  ASSERT_TRUE(test::waitUntil([&] { return late.snapshot() != nullptr; }));
}
