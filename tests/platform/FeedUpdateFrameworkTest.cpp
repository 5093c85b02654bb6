#include "platform/FeedUpdateFramework.h"

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Orders plain dotted versions for these tests.
std::optional<int> order(const QString& a, const QString& b) {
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
  bool shouldHandleShowingScheduledUpdate(const UpdateItem&, bool) override { return false; }
  void willHandleShowingUpdate(bool shows, const UpdateItem& item, UpdateStage) override {
    events << QStringLiteral("show %1 %2").arg(shows).arg(item.displayVersion);
  }
  void updateSessionWillFinish() override { events << "finish"; }
  bool willInstallUpdateOnQuit(const UpdateItem&, std::function<void()>) override { return true; }
  void didAbort(const QString&) override { events << "abort"; }
  QStringList events;
};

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
  FeedUpdateFramework::FetchResult answer = QByteArray(R"([{"version":"1.2"},{"version":"1.10"},{"version":"x"}])");
  QStringList fetched, messages;
  std::unique_ptr<FeedUpdateFramework> fw;
};

}  // namespace

TEST(FeedUpdateFrameworkTest, NewestReleaseOfTheFeed) {
  EXPECT_EQ(FeedUpdateFramework::newestRelease(R"({"version":"2.0"})", "1.0", order).value(), "2.0");
  EXPECT_EQ(FeedUpdateFramework::newestRelease(R"([{"version":"1.2"},{"version":"1.10"}])", "1.0", order).value(),
            "1.10");
  EXPECT_EQ(FeedUpdateFramework::newestRelease(R"([{"version":"1.0"},{"version":"0.9"}])", "1.0", order).value(),
            std::nullopt);
  EXPECT_FALSE(FeedUpdateFramework::newestRelease("not json", "1.0", order).has_value());
  EXPECT_FALSE(FeedUpdateFramework::newestRelease(R"([{"version":2}])", "1.0", order).has_value());
  EXPECT_FALSE(FeedUpdateFramework::newestRelease(R"("1.0")", "1.0", order).has_value());
}

TEST(FeedUpdateFrameworkTest, OnlyAnHttpsFeedIsFetched) {
  for (const char* feed : {"http://updates.example/feed.json", "file:///tmp/feed.json", "feed", ""}) {
    Fixture f{QString::fromUtf8(feed)};
    f.fw->checkForUpdates();
    EXPECT_TRUE(f.fetched.isEmpty()) << feed;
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
  EXPECT_EQ(f.fw->lastUpdateCheckDate(), f.clock.now());

  f.delegate.events.clear();
  f.fw->checkForUpdates();
  EXPECT_EQ(f.delegate.events, (QStringList{"show 1 1.10", "finish"}));
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_TRUE(f.messages[0].contains("1.10"));

  // Its own schedule: one day after the last check.
  f.fetched.clear();
  f.clock.advance(FeedUpdateFramework::scheduledCheckInterval - 1);
  EXPECT_TRUE(f.fetched.isEmpty());
  f.clock.advance(1);
  EXPECT_EQ(f.fetched.size(), 1);
  f.fw->setAutomaticallyChecksForUpdates(false);
  f.clock.advance(2 * FeedUpdateFramework::scheduledCheckInterval);
  EXPECT_EQ(f.fetched.size(), 1);
  EXPECT_FALSE(f.fw->automaticallyChecksForUpdates());
}

TEST(FeedUpdateFrameworkTest, AFailedFetchAborts) {
  Fixture f{"https://updates.example/zazur.json"};
  f.answer = std::unexpected(QStringLiteral("Connection refused"));
  f.fw->checkForUpdatesInBackground();
  EXPECT_EQ(f.delegate.events, QStringList{"abort"});
  EXPECT_TRUE(f.messages.isEmpty());
  EXPECT_FALSE(f.fw->sessionInProgress());
}
