// The AI usage feature in the delegate: the fixture home's two tools reach
// the notch's page and pill; the settings switch, the enabled tools, the
// hidden accounts and a settings reset reach the service.

#include "AIUsageFixture.h"
#include "Zazur/aiusage/AIUsagePageView.h"
#include "Zazur/aiusage/AIUsagePane.h"
#include "Zazur/notch/NotchViewState.h"
#include "Zazur/shell/AppDelegate.h"
#include "core/aiusage/AIUsageCache.h"
#include "support/DelegateOptions.h"

#include <QCoreApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

using namespace zazur;
using test::HttpRequest;
using test::HttpResponse;

namespace {

// Each test starts a whole delegate over a temporary home, a local HTTP server and a manual clock.
// The delegate is a local variable of the test, so it is gone before the members it works with.
// Network answers arrive in real time, while polling follows the manual clock, so tests wait for
// the first and advance the second.
class AIUsageWiringTest : public ::testing::Test {
 protected:
  AIUsageWiringTest() {
    clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(12, 30), QTimeZone::utc()));
    // Only the Claude path has an answer; a request to another path gets a 404.
    server.setHandler([](const HttpRequest& r) {
      if (r.path == "/claude") return HttpResponse::ok("application/json", test::claudeUsageAnswer);
      return HttpResponse::withStatus(404);
    });
    test::writeTwoTools(home.home());
  }

  // The fixture's environment must be in the options before they are moved into the delegate,
  // because launching is what starts the service. The delegate comes back already launched.
  std::unique_ptr<AppDelegate> start() {
    auto options = test::quietDelegateOptions(clock);
    options.aiUsage = test::fixtureEnvironment(home, server, session, clock);
    auto d = std::make_unique<AppDelegate>(platform::System::inMemory(), std::move(options));
    d->applicationDidFinishLaunching();
    return d;
  }
  // Idle alone proves little, since the service is idle before its first refresh too;
  // lastUpdatedAt shows that one has finished. The view model is checked as well because it
  // mirrors the service on a later turn and can still hold the old count.
  static bool settled(AppDelegate& d, std::size_t count) {
    auto& s = d.aiUsageService();
    return !s.isRefreshing() && s.lastUpdatedAt() && s.snapshots().size() == count &&
           d.viewModel()->aiSnapshots().size() == count;
  }
  // Adds one for each request whose path is /claude, so traffic to other paths does not disturb
  // the counts compared below.
  std::size_t claudeRequests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/claude";
    return n;
  }

  test::TempHome home;
  test::LocalHttpServer server;
  QNetworkAccessManager session;
  ManualClock clock;
};

TEST_F(AIUsageWiringTest, TheFixtureHomesToolsReachThePageAndThePill) {
  auto d = start();
  // The addresses are compared: the view model must use the delegate's own store, not a second one
  // that nobody feeds.
  EXPECT_EQ(&d->aiUsagePresentation(), d->viewModel()->aiUsageStore());
  ASSERT_TRUE(test::waitUntil([&] { return settled(*d, 2); }, 20000));

  AIUsagePageView page(*d->viewModel());
  ASSERT_EQ(page.content().cards.size(), 2u);
  EXPECT_EQ(page.content().cards[0].title, QStringLiteral("Claude"));
  EXPECT_EQ(page.content().cards[0].rows[0].value, QStringLiteral("42%"));
  // The second tool's value is a plain amount, not a percentage.
  EXPECT_EQ(page.content().cards[1].rows[0].value, QStringLiteral("300"));

  d->settings().idlePillContent = IdlePillContent::aiUsage;
  QCoreApplication::processEvents();
  const auto headline = aiUsageHeadline(*d->viewModel());
  ASSERT_TRUE(headline);
  EXPECT_EQ(headline->kind, AIProviderKind::claude) << "the most used account";
  EXPECT_EQ(headline->shortValue, QStringLiteral("42%"));
  EXPECT_EQ(headline->spokenValue, QStringLiteral("42% usado"));
  d->settings().aiUsageDisplayMode = AIUsageDisplayMode::remaining;
  // The mode changes from used to remaining: 100 - 42 = 58. No event loop turn lies between, so
  // the headline reads the mode when it is asked.
  EXPECT_EQ(aiUsageHeadline(*d->viewModel())->shortValue, QStringLiteral("58%"));

  // The settings window's pane comes from the delegate.
  QWidget host;
  QWidget* pane = d->aiUsagePaneFactory()(&host);
  // This check must stop the test when it fails, because the static_cast below relies on the type.
  ASSERT_NE(dynamic_cast<AIUsagePane*>(pane), nullptr);
  EXPECT_EQ(static_cast<AIUsagePane*>(pane)->model().accounts().size(), 2u);

  // Quitting stops polling and keeps the cache.
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(AIUsageCache::defaultPath()); }));
  d->applicationWillTerminate();
  EXPECT_FALSE(d->aiUsageService().isRunning());
  EXPECT_TRUE(QFile::exists(AIUsageCache::defaultPath()));
}

TEST_F(AIUsageWiringTest, SwitchingTheFeatureOffStopsPollingAndDeletesTheCache) {
  auto d = start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*d, 2); }, 20000));
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(AIUsageCache::defaultPath()); }));

  d->settings().aiUsageEnabled = false;
  // The file goes some time after the setting changes, so its absence is waited for, not checked
  // at once. Quitting, in the test above, keeps it.
  ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(AIUsageCache::defaultPath()); }));
  EXPECT_FALSE(d->aiUsageService().isRunning());
  ASSERT_TRUE(test::waitUntil([&] { return d->viewModel()->aiSnapshots().empty(); }));
  // The count is taken once polling has stopped. Ten minutes on the manual clock would then fire
  // any poll timer left behind, and the count would rise.
  const auto asked = claudeRequests();
  clock.advance(600);
  QCoreApplication::processEvents();
  EXPECT_EQ(claudeRequests(), asked);

  d->settings().aiUsageEnabled = true;
  ASSERT_TRUE(test::waitUntil([&] { return d->aiUsageService().isRunning(); }));
  ASSERT_TRUE(test::waitUntil([&] { return settled(*d, 2); }, 20000));
  // Switching back on reads once; a second request would mean that the start and the setting each
  // asked for a refresh.
  EXPECT_EQ(claudeRequests(), asked + 1);
}

TEST_F(AIUsageWiringTest, EnabledToolsHiddenAccountsAndResetReachTheService) {
  auto d = start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*d, 2); }, 20000));

  // S27: the enabled tools.
  d->settings().enabledAIProviders = std::set<AIProviderKind>{AIProviderKind::claude};
  // The count falls to 1 in the service and in the view model, so the switched-off tool also
  // leaves the page.
  ASSERT_TRUE(test::waitUntil([&] { return settled(*d, 1); }, 20000));
  EXPECT_EQ(d->aiUsageService().snapshots()[0].kind, AIProviderKind::claude);

  // S28: a new hidden set asks for one refresh; the same set again asks none.
  const auto asked = claudeRequests();
  const std::set<QString> hidden{QStringLiteral("someone")};
  d->settings().hiddenAIAccountIDs = hidden;
  d->settings().hiddenAIAccountIDs = hidden;
  ASSERT_TRUE(test::waitUntil([&] { return claudeRequests() == asked + 1 && !d->aiUsageService().isRefreshing(); }, 20000));
  // One more turn lets a wrongly queued second refresh show itself before the count is checked
  // again.
  QCoreApplication::processEvents();
  EXPECT_EQ(claudeRequests(), asked + 1);

  // A settings reset clears the cache and reads again.
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(AIUsageCache::defaultPath()); }));
  const QDateTime before = *d->aiUsageService().lastUpdatedAt();
  // The service stamps its updates from the manual clock. Without these 5 s the new reading would
  // carry the same time as before, and the wait for a later one would run out.
  clock.advance(5);
  d->settings().resetToDefaults();
  ASSERT_TRUE(test::waitUntil([&] {
    const auto at = d->aiUsageService().lastUpdatedAt();
    return at && *at > before && !d->aiUsageService().isRefreshing();
  }, 20000));
  EXPECT_EQ(d->aiUsageService().snapshots().size(), 2u) << "the reset turned every tool back on";
}

}  // namespace
