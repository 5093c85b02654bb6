/*
 * Checks an update framework that reads a JSON feed, picks the newest version above the current
 * one and reports it to a delegate or as a message. Most tests replace the network with a callback
 * and time with a manual clock, so the daily schedule can be stepped exactly. The network fetcher
 * is tested separately against a local server. A check either ends with "finish" or, when the feed
 * is refused or cannot be fetched, with "abort".
 */
#include "platform/FeedUpdateFramework.h"

#include "core/shell/Json.h"
#include "support/LocalHttpServer.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Orders plain dotted versions for these tests.
std::optional<int> order(const QString& a, const QString& b) {
  // Parts are compared as numbers, so "1.10" is above "1.2". A missing part counts as 0, which
  // makes "1" equal to "1.0", and a part that is not a number gives no order at all.
  const QStringList pa = a.split('.'), pb = b.split('.');
  for (int i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    bool okA = true, okB = true;
    const int x = i < pa.size() ? pa[i].toInt(&okA) : 0;
    const int y = i < pb.size() ? pb[i].toInt(&okB) : 0;
    if (!okA || !okB) return std::nullopt;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

struct Recorder final : UpdateFrameworkDelegate {
  bool supportsGentleScheduledUpdateReminders() override { return true; }
  // False leaves the showing of scheduled updates to the delegate. A background check therefore
  // logs "show 0" and puts out no message.
  bool shouldHandleShowingScheduledUpdate(const UpdateItem&, bool) override { return false; }
  void willHandleShowingUpdate(bool shows, const UpdateItem& item, UpdateStage) override {
    events << QStringLiteral("show %1 %2").arg(shows).arg(item.displayVersion);
  }
  void updateSessionWillFinish() override { events << "finish"; }
  bool willInstallUpdateOnQuit(const UpdateItem&, std::function<void()>) override { return true; }
  void didAbort(const QString&) override { events << "abort"; }
  QStringList events;
};

// Answers each fetch inside the fetch call itself, so a check is over when the call that began it
// returns and the tests need no event loop.
struct Fixture {
  explicit Fixture(QString feed) {
    fw = std::make_unique<FeedUpdateFramework>(
        std::move(feed), "1.0", order, defaults, clock,
        [this](const QUrl& url, std::function<void(FeedUpdateFramework::FetchResult)> done) {
          fetched << url.toString();
          done(answer);
        },
        [this](const QString&, const QString& text) { messages << text; });
    fw->start(&delegate);
  }
  InMemoryUserDefaults defaults;
  ManualClock clock;
  Recorder delegate;
  // "1.10" must win over "1.2", and "x", which has no order, must be passed over without spoiling
  // the rest.
  FeedUpdateFramework::FetchResult answer = QByteArray(R"([{"version":"1.2"},{"version":"1.10"},{"version":"x"}])");
  QStringList fetched, messages;
  // Declared last and so destroyed first: the framework works with the defaults, the clock and the
  // delegate above.
  std::unique_ptr<FeedUpdateFramework> fw;
};

}  // namespace

TEST(FeedUpdateFrameworkTest, NewestReleaseOfTheFeed) {
  EXPECT_EQ(FeedUpdateFramework::newestRelease(R"({"version":"2.0"})", "1.0", order).value(), "2.0");
  EXPECT_EQ(FeedUpdateFramework::newestRelease(R"([{"version":"1.2"},{"version":"1.10"}])", "1.0", order).value(),
            "1.10");
  // Nothing newer is a success that holds no version. It is distinct from the errors below, where
  // the feed itself cannot be used.
  EXPECT_EQ(FeedUpdateFramework::newestRelease(R"([{"version":"1.0"},{"version":"0.9"}])", "1.0", order).value(),
            std::nullopt);
  EXPECT_FALSE(FeedUpdateFramework::newestRelease("not json", "1.0", order).has_value());
  // A version must be a string, and a bare string is no feed: the top level has to be an object or
  // an array.
  EXPECT_FALSE(FeedUpdateFramework::newestRelease(R"([{"version":2}])", "1.0", order).has_value());
  EXPECT_FALSE(FeedUpdateFramework::newestRelease(R"("1.0")", "1.0", order).has_value());
}

TEST(FeedUpdateFrameworkTest, OnlyAnHttpsFeedIsFetched) {
  for (const char* feed : {"http://updates.example/feed.json", "file:///tmp/feed.json", "feed", ""}) {
    Fixture f{QString::fromUtf8(feed)};
    f.fw->checkForUpdates();
    EXPECT_TRUE(f.fetched.isEmpty()) << feed;
    // The check is refused before any fetch. The user asked for it, so one message is shown as
    // well.
    EXPECT_EQ(f.delegate.events, QStringList{"abort"}) << feed;
    EXPECT_EQ(f.messages.size(), 1);
    EXPECT_FALSE(f.fw->sessionInProgress());
  }
}

TEST(FeedUpdateFrameworkTest, ScheduledAndUserChecksReportTheNewestVersion) {
  Fixture f{"https://updates.example/zazur.json"};
  QList<bool> sessions;
  auto token = f.fw->observeSessionInProgress([&sessions](bool on) { sessions << on; });

  f.fw->checkForUpdatesInBackground();
  EXPECT_EQ(f.delegate.events, (QStringList{"show 0 1.10", "finish"}));
  EXPECT_EQ(sessions, (QList<bool>{true, false}));
  EXPECT_TRUE(f.messages.isEmpty()) << "a scheduled update is left to the delegate";
  // The manual clock has not moved, so the recorded time can be compared exactly.
  EXPECT_EQ(f.fw->lastUpdateCheckDate(), f.clock.now());

  f.delegate.events.clear();
  f.fw->checkForUpdates();
  EXPECT_EQ(f.delegate.events, (QStringList{"show 1 1.10", "finish"}));
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_TRUE(f.messages[0].contains("1.10"));

  // Its own schedule: one day after the last check.
  f.fetched.clear();
  // Stops one second short of the interval; the next step of 1 reaches it.
  f.clock.advance(FeedUpdateFramework::scheduledCheckInterval - 1);
  EXPECT_TRUE(f.fetched.isEmpty());
  f.clock.advance(1);
  EXPECT_EQ(f.fetched.size(), 1);
  f.fw->setAutomaticallyChecksForUpdates(false);
  // Two full intervals pass, so a timer left over from before the switch would show up as a second
  // fetch.
  f.clock.advance(2 * FeedUpdateFramework::scheduledCheckInterval);
  EXPECT_EQ(f.fetched.size(), 1);
  EXPECT_FALSE(f.fw->automaticallyChecksForUpdates());
}

// An overdue check runs once; while its fetch is out nothing is scheduled,
// and the next check comes a day after it ends.
TEST(FeedUpdateFrameworkTest, AnOverdueCheckDoesNotSpinWhileTheFetchRuns) {
  InMemoryUserDefaults defaults;
  ManualClock clock;
  defaults.set(FeedUpdateFramework::lastCheckKey, json::formatISO8601(clock.now().addDays(-3)));
  int fetches = 0;
  std::function<void(FeedUpdateFramework::FetchResult)> pending;
  FeedUpdateFramework fw("https://updates.example/zazur.json", "1.0", order, defaults, clock,
                         [&](const QUrl&, std::function<void(FeedUpdateFramework::FetchResult)> done) {
                           ++fetches;
                           // The answer is held back, which keeps the fetch running until the test
                           // calls pending.
                           pending = std::move(done);
                         });
  Recorder delegate;
  fw.start(&delegate);
  // No time passes, but work that is already due gets run.
  clock.advance(0);
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(clock.pendingCount(), 0u);
  clock.advance(3600);
  EXPECT_EQ(fetches, 1);
  ASSERT_TRUE(pending);
  pending(QByteArray(R"({"version":"1.0"})"));
  // The fetch ended 3600 seconds after it began. Counted from its start, the next check would fall
  // 3600 seconds earlier and be seen here; the day must run from the end.
  clock.advance(FeedUpdateFramework::scheduledCheckInterval - 1);
  EXPECT_EQ(fetches, 1);
  clock.advance(1);
  EXPECT_EQ(fetches, 2);
}

// The network fetcher: a feed that trickles in ends at the deadline, a huge
// one at the cap, a cut-off one as a failure.
TEST(FeedUpdateFrameworkTest, NetworkFetchIsBoundedInTimeAndSize) {
  test::LocalHttpServer server;
  QNetworkAccessManager manager;
  const QByteArray feed = R"({"version":"2.0"})";
  struct Case {
    const char* name;
    test::HttpResponse response;
    bool succeeds;
  } cases[] = {
      {"whole", test::HttpResponse::ok("application/json", feed), true},
      {"trickling", test::HttpResponse::trickling(QByteArray(200, ' ') + feed, 50), false},
      {"huge", test::HttpResponse::huge(qint64(64) << 20), false},
      {"cut off", test::HttpResponse::cutOff(feed, 5), false},
      {"not found", test::HttpResponse::withStatus(404), false},
  };
  for (const auto& c : cases) {
    server.setHandler([&](const test::HttpRequest&) { return c.response; });
    // The optional tells whether the callback has come; the result inside tells whether the fetch
    // succeeded.
    std::optional<FeedUpdateFramework::FetchResult> result;
    QElapsedTimer timer;
    timer.start();
    FeedUpdateFramework::networkFetcher(manager, 1.0)(server.url("/feed.json"),
                                                       [&](FeedUpdateFramework::FetchResult r) { result = r; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); })) << c.name;
    EXPECT_EQ(result->has_value(), c.succeeds) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(**result, feed);
    }
    // Far above the limit of 1.0 second, to leave room on a slow machine.
    EXPECT_LT(timer.elapsed(), 8000) << c.name;
  }
}

TEST(FeedUpdateFrameworkTest, AFailedFetchAborts) {
  Fixture f{"https://updates.example/zazur.json"};
  f.answer = std::unexpected(QStringLiteral("Connection refused"));
  f.fw->checkForUpdatesInBackground();
  EXPECT_EQ(f.delegate.events, QStringList{"abort"});
  // A failed background check stays silent, unlike a refused one that the user started.
  EXPECT_TRUE(f.messages.isEmpty());
  EXPECT_FALSE(f.fw->sessionInProgress());
}
