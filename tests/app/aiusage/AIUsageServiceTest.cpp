/*
 * Runs the usage service end to end against a temporary home folder, a local HTTP server, a
 * hand-moved clock and in-memory defaults. A typical test writes credentials or logs into the
 * home, starts a service, waits in real time until its refresh ends, then moves the clock to bring
 * on polls and compares snapshots with the number of requests the server saw. The service reads
 * the feature switch, enabled tools and hidden accounts through callbacks, so a test steers a
 * running service by assigning variables. Account login, folder removal and page opening are
 * tested without the fixture.
 */
#include "Zazur/aiusage/AIUsageService.h"

#include "AIUsageFixture.h"
#include "core/aiusage/AIAccountDiscovery.h"
#include "core/aiusage/AIAccountGrouping.h"
#include "core/aiusage/AIUsageCache.h"
#include "core/aiusage/AIUsageTexts.h"
#include "platform/PowerManagement.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "support/LogCapture.h"

#include "../../core/aiusage/AIUsageTestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <sys/stat.h>

using namespace zazur;
using test::HttpRequest;
using test::HttpResponse;

namespace {

// Holds what the service under test reads or talks to. The service is created inside the test
// body, so it is destroyed before these members, which its callbacks reach through the captured
// this pointer.
class AIUsageServiceTest : public ::testing::Test {
 protected:
  // Fixes the time at half past twelve UTC, shortly after the 11:00 and 11:30 entries that the
  // large Gemini log carries, so results don't depend on the day the tests run.
  AIUsageServiceTest() {
    clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(12, 30), QTimeZone::utc()));
    // The handler looks up the claude member at request time. A test can therefore change the
    // answer between two polls by assigning that member, without touching the server. Other paths
    // get a 404.
    server.setHandler([this](const HttpRequest& r) {
      if (r.path == "/claude") return claude(r);
      return HttpResponse::withStatus(404);
    });
  }

  // Builds a service whose enabled set is the fixture's own member. The argument only gives the
  // first value: assigning enabled later changes what the running service sees. Tests that need
  // another environment or home construct the service themselves and must fill enabled first.
  std::unique_ptr<AIUsageService> make(std::set<AIProviderKind> kinds = allCasesSet<AIProviderKind>()) {
    enabled = std::move(kinds);
    return std::make_unique<AIUsageService>(
        [this] { return featureOn; }, [this] { return enabled; }, [this] { return hidden; }, defaults,
        home.file("data/ai-usage-cache.json"), test::fixtureEnvironment(home, server, session, clock));
  }

  // True once a pass has completed with the expected number of snapshots. The update time is
  // checked too, because not refreshing could also mean that nothing has run yet. After the first
  // pass this can hold at once, so waiting for a later pass needs a further sign, such as a new
  // request count or status.
  static bool settled(const AIUsageService& s, std::size_t count) {
    return !s.isRefreshing() && s.lastUpdatedAt() && s.snapshots().size() == count;
  }
  // Returns the first snapshot of the kind, so it suits tests with one account per tool. The
  // pointer leads into the service's own list: use it before another refresh can replace that
  // list.
  static const AIProviderSnapshot* find(const AIUsageService& s, AIProviderKind kind) {
    for (const auto& snap : s.snapshots())
      if (snap.kind == kind) return &snap;
    // Callers assert on null before they read through the pointer.
    return nullptr;
  }

  test::TempHome home;
  test::LocalHttpServer server;
  QNetworkAccessManager session;
  ManualClock clock;
  platform::InMemoryUserDefaults defaults;
  // The answer for /claude, a good reading unless a test replaces it. It is consulted anew for
  // each request.
  std::function<HttpResponse(const HttpRequest&)> claude = [](const HttpRequest&) {
    return HttpResponse::ok("application/json", test::claudeUsageAnswer);
  };
  bool featureOn = true;
  // Empty until make or the test fills it; a service started before that would find no tool
  // enabled.
  std::set<AIProviderKind> enabled;
  // Takes keys built by AIAccountGrouping::accountKey, not snapshot ids.
  std::set<QString> hidden;
};

// All tools are enabled, yet two snapshots are expected: a tool with nothing in the home gives
// none.
TEST_F(AIUsageServiceTest, TwoToolsFromAFixtureHomeGiveSnapshotsAndACacheWithoutSecrets) {
  test::writeTwoTools(home.home());
  // Capturing starts before the service exists, so lines logged during its construction and first
  // pass are searched for the token as well.
  test::LogCapture logs;
  auto service = make();
  service->start();
  // The refresh has to begin inside start itself, before the event loop runs again.
  EXPECT_TRUE(service->isRefreshing());
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 2); }, 20000));

  const auto* claude = find(*service, AIProviderKind::claude);
  ASSERT_NE(claude, nullptr);
  EXPECT_EQ(claude->status, AIProviderStatus::ok());
  ASSERT_EQ(claude->windows.size(), 2u);
  EXPECT_EQ(claude->headlineWindow()->id, QStringLiteral("session"));
  EXPECT_DOUBLE_EQ(*claude->headlineWindow()->usedFraction, 0.42);
  EXPECT_EQ(claude->accountLabel, QStringLiteral("ana@example.com"));
  EXPECT_EQ(claude->plan, QStringLiteral("Max"));
  const auto* gemini = find(*service, AIProviderKind::geminiCLI);
  ASSERT_NE(gemini, nullptr);
  EXPECT_EQ(gemini->id, QStringLiteral("gemini-cli"));
  ASSERT_EQ(gemini->windows.size(), 2u);
  EXPECT_EQ(gemini->windows[0].descriptor.number(), 300);
  EXPECT_EQ(service->snapshots()[0].kind, AIProviderKind::claude) << "in the providers' order";

  // Two readings but one request: Gemini's numbers come from its local logs, and only Claude's
  // come over the network.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + test::claudeToken);
  EXPECT_FALSE(requests[0].header("anthropic-beta").isEmpty());

  // The cache holds the readings, never the token or the account's address.
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(service->cachePath()); }));
  // Existence alone is not enough. The checks below look for things that must be absent, and a
  // half-filled cache would pass them, so the wait lasts until both readings load back.
  ASSERT_TRUE(test::waitUntil([&] { return AIUsageCache::load(service->cachePath()).size() == 2; }));
  QFile cache(service->cachePath());
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  const QByteArray bytes = cache.readAll();
  EXPECT_FALSE(bytes.contains(test::claudeToken));
  EXPECT_FALSE(bytes.contains("ana@example.com"));
  for (const auto& line : logs.lines()) EXPECT_FALSE(line.message.contains(QString::fromUtf8(test::claudeToken)));

  // The address and plan stay available from the running service, although the address is kept out
  // of the cache file.
  EXPECT_EQ(service->accountInfo(claude->id), (AIProviderAccountInfo{QStringLiteral("ana@example.com"), QStringLiteral("Max")}));
  // The account lives in the tool's own folder, not under the managed accounts root.
  EXPECT_FALSE(service->isManagedSession(claude->id));
}

// A source that hangs, answers garbage, answers far too much or refuses
// ends in an error state within its time limit and keeps nothing of the
// answer; nothing is asked again before the next poll.
TEST_F(AIUsageServiceTest, FailingSourcesEndInTheirErrorStates) {
  // One way for the server to answer and the status it must lead to; the name labels a failure
  // through SCOPED_TRACE.
  struct Case {
    const char* name;
    std::function<HttpResponse(const HttpRequest&)> answer;
    AIProviderStatus status;
  };
  // The number in badResponse tells the cases apart: 0 for a body that can't be used although the
  // HTTP status was fine, 500 for the HTTP status itself.
  const std::vector<Case> cases = {
      {"hangs", [](const HttpRequest&) { return HttpResponse::hanging(); }, AIProviderStatus::unavailable()},
      {"garbage", [](const HttpRequest&) { return HttpResponse::ok("application/json", "<html>nope"); },
       AIProviderStatus::badResponse(0)},
      {"50 MB", [](const HttpRequest&) { return HttpResponse::ok("application/json", QByteArray(50 << 20, '{')); },
       AIProviderStatus::badResponse(0)},
      {"50 MB without a length",
       [](const HttpRequest&) {
         // With no declared length the size can't be refused from the headers, so the limit has to
         // act while the 52,428,800 bytes (50 << 20) arrive.
         auto r = HttpResponse::ok("application/json", QByteArray(50 << 20, '['));
         r.omitsLength = true;
         return r;
       },
       AIProviderStatus::badResponse(0)},
      {"server error", [](const HttpRequest&) { return HttpResponse::withStatus(500); }, AIProviderStatus::badResponse(500)},
      // A whole answer, cut off halfway: the transport failed, the service did not answer badly.
      {"cut off", [](const HttpRequest&) { return HttpResponse::cutOff(test::claudeUsageAnswer, 40); },
       AIProviderStatus::unavailable()},
      {"signed out", [](const HttpRequest&) { return HttpResponse::withStatus(401); }, AIProviderStatus::needsAuth()},
      {"rate limited", [](const HttpRequest&) { return HttpResponse{429, {{"Retry-After", "30"}}, {}}; },
       AIProviderStatus::rateLimited()},
  };
  test::writeTwoTools(home.home());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    claude = c.answer;
    // The cases share one home and one defaults store. A cached reading would turn the failure
    // into a stale reading, and a stored back-off would stop the request, so both go before each
    // start.
    QFile::remove(home.file("data/ai-usage-cache.json"));
    defaults.remove(QStringLiteral("aiUsageBackoff"));
    auto service = make({AIProviderKind::claude});
    QElapsedTimer timer;
    timer.start();
    service->start();
    ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
    // The wait above tolerates 20 s so that a slow answer is reported here, as a time limit that
    // was missed.
    EXPECT_LT(timer.elapsed(), 15000) << "bounded by the 1.5 s request limit";
    const AIProviderSnapshot& s = service->snapshots()[0];
    EXPECT_EQ(s.status, c.status);
    EXPECT_TRUE(s.windows.empty());
    // The server counts across all cases, so the check compares with the count at this point and
    // not with 1.
    const auto asked = server.requests().size();
    // A minute is well short of the 180 s after which the other tests see the next poll.
    clock.advance(60);
    // Lets work queued by the clock step run; without it a wrong retry might not have reached the
    // server when the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), asked) << "no retry before the next poll";
    // Stops without deleting the cache; the next round removes the file itself.
    service->stop(false);
  }
}

// Follows one account through a good reading, a 503 and a 429. The windows from the first answer
// must survive both failures, while the status tells which failure came last.
TEST_F(AIUsageServiceTest, AFailureAfterAReadingKeepsItStaleAndRateLimitsBackOff) {
  test::writeTwoTools(home.home());
  auto service = make({AIProviderKind::claude});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
  // Copied now, because the snapshot is replaced once the next poll ends.
  const QDateTime firstFetch = service->snapshots()[0].fetchedAt;

  claude = [](const HttpRequest&) { return HttpResponse::withStatus(503); };
  clock.advance(180);  // the next poll
  // Waits for the status and not for settled, which the first reading already satisfies.
  ASSERT_TRUE(test::waitUntil([&] { return service->snapshots()[0].status.isStale(); }, 20000));
  // Staleness counts from the last good fetch, not from the moment of the failure.
  EXPECT_EQ(service->snapshots()[0].status.staleSince(), firstFetch);
  EXPECT_EQ(service->snapshots()[0].windows.size(), 2u) << "the earlier reading stays";

  // The 600 s asked for here outlast the 180 s poll interval, so the next poll falls inside the
  // back-off.
  claude = [](const HttpRequest&) { return HttpResponse{429, {{"Retry-After", "600"}}, {}}; };
  // Asks at once, without moving the clock, so the whole back-off still lies ahead when the clock
  // steps on.
  service->refreshNow();
  ASSERT_TRUE(test::waitUntil([&] {
    return !service->isRefreshing() && service->snapshots()[0].status == AIProviderStatus::rateLimited();
  }, 20000));
  // Taken after the 429 has been handled, so the comparison below covers only the poll during the
  // back-off.
  const auto asked = server.requests().size();
  clock.advance(180);  // a poll inside the back-off asks nothing
  ASSERT_TRUE(test::waitUntil([&] { return !service->isRefreshing(); }));
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_EQ(service->snapshots()[0].status, AIProviderStatus::rateLimited());
  EXPECT_EQ(service->snapshots()[0].windows.size(), 2u);
  EXPECT_TRUE(defaults.object(QStringLiteral("aiUsageBackoff")).isValid()) << "a restart keeps the back-off";
}

// Walks through the life of a service: a start refused while the feature is off, a first pass, a
// poll, a stop that keeps the cache, a restart, and a stop that deletes it.
TEST_F(AIUsageServiceTest, PollsWhileRunningAndStopDeletesTheCacheWhenAsked) {
  test::writeTwoTools(home.home());
  featureOn = false;
  auto service = make({AIProviderKind::claude});
  service->start();
  EXPECT_FALSE(service->isRunning()) << "nothing polls while the feature is off";
  featureOn = true;
  // The refused start left the service reusable; a second call is all it takes once the switch is
  // on.
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(service->cachePath()); }));
  EXPECT_EQ(server.requests().size(), 1u);
  clock.advance(180);
  // The count shows that the poll asked, and the refresh flag shows that it ended, so stop doesn't
  // interrupt it.
  ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2 && !service->isRefreshing(); }, 20000));

  service->stop(false);
  EXPECT_TRUE(QFile::exists(service->cachePath())) << "quitting keeps the cache";
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return service->snapshots().size() == 1u; }));
  // Unlike stop(false), this drops the snapshots in memory along with the file, and both are gone
  // by the time the call returns.
  service->stop(true);
  EXPECT_FALSE(QFile::exists(service->cachePath()));
  EXPECT_TRUE(service->snapshots().empty());
  const auto asked = server.requests().size();
  // Long enough for three polls at 180 s, had the timer survived the stop.
  clock.advance(600);
  QCoreApplication::processEvents();
  EXPECT_EQ(server.requests().size(), asked) << "no polling after stop";
}

TEST_F(AIUsageServiceTest, WakingRefreshesOnceTheNetworkIsBack) {
  test::writeTwoTools(home.home());
  // Declared before the service, so that it is destroyed after it: the environment holds only a
  // bare pointer to it.
  platform::SimulatedPowerManagement power;
  auto env = test::fixtureEnvironment(home, server, session, clock);
  env.power = &power;
  // Set by hand because this test bypasses make, whose environment has no simulated power source.
  enabled = {AIProviderKind::claude};
  AIUsageService service([] { return true; }, [this] { return enabled; }, [] { return std::set<QString>(); }, defaults,
                         home.file("data/cache.json"), env);
  service.start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(service, 1); }, 20000));
  power.wake();
  // A wake is acted on only after this delay. Once it has passed, the age of the reading decides,
  // and here it is still under a minute.
  clock.advance(AIUsageService::wakeDelay);
  EXPECT_EQ(server.requests().size(), 1u) << "a reading under a minute old is kept";
  // Ages the reading past the minute, so the same wake and delay now lead to a second request.
  clock.advance(60);
  power.wake();
  clock.advance(AIUsageService::wakeDelay);
  ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2 && !service.isRefreshing(); }, 20000));
  service.stop(false);
  // A wake after stop must not bring the service back to life, so the count stays at two.
  power.wake();
  clock.advance(AIUsageService::wakeDelay);
  QCoreApplication::processEvents();
  EXPECT_EQ(server.requests().size(), 2u);
}

// Hiding an account suspends its requests without dropping what is known about it, and showing it
// again resumes them.
TEST_F(AIUsageServiceTest, HiddenAccountsAreNotAskedAndKeepTheirReading) {
  test::writeTwoTools(home.home());
  auto service = make({AIProviderKind::claude});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
  // A copy, so that the comparison below isn't made between the service's list and itself.
  const AIProviderSnapshot before = service->snapshots()[0];
  hidden = {AIAccountGrouping::accountKey(AIProviderKind::claude, *before.accountGroupID)};
  // With a limit of 0 even a reading just taken is due. Hiding is thus the only thing that holds
  // the request back, as the same call shows after hidden is cleared.
  service->refreshIfDue(0);
  ASSERT_TRUE(test::waitUntil([&] { return !service->isRefreshing(); }, 20000));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(service->snapshots()[0], before);
  hidden.clear();
  service->refreshIfDue(0);
  ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2 && !service->isRefreshing(); }, 20000));
}

// The user's own link (dotfiles kept elsewhere) counts, as in discovery.
TEST_F(AIUsageServiceTest, ACredentialsLinkOutOfItsFolderIsRead) {
  test::writeTwoTools(home.home());
  const QString outside = home.file("elsewhere/.credentials.json");
  // A rename fails when the destination folder is missing, so it has to exist first.
  QDir().mkpath(home.file("elsewhere"));
  ASSERT_TRUE(QFile::rename(home.home() + "/.claude/.credentials.json", outside));
  // Takes the place the rename has just emptied; the service finds the credentials at the usual
  // path, but through a link.
  ASSERT_TRUE(QFile::link(outside, home.home() + "/.claude/.credentials.json"));
  auto service = make({AIProviderKind::claude});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
  EXPECT_NE(service->snapshots()[0].status, AIProviderStatus::needsAuth());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AIUsageServiceTest, DisabledToolsAreNeitherReadNorShown) {
  test::writeTwoTools(home.home());
  auto service = make({AIProviderKind::claude, AIProviderKind::geminiCLI});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 2); }, 20000));
  enabled = {AIProviderKind::geminiCLI};
  // The set is assigned before the call, so the service's callback and the argument agree when the
  // refresh starts.
  service->applyEnabledProviders(enabled);
  EXPECT_EQ(service->snapshots().size(), 1u) << "at once, before the refresh ends";
  ASSERT_TRUE(test::waitUntil([&] { return !service->isRefreshing(); }, 20000));
  ASSERT_EQ(service->snapshots().size(), 1u);
  EXPECT_EQ(service->snapshots()[0].kind, AIProviderKind::geminiCLI);
  // The one request dates from the first pass; Gemini's refresh needs none.
  EXPECT_EQ(server.requests().size(), 1u) << "Claude was not asked again";
}

// Cursor's state database, as the editor leaves it.
void writeCursorState(const QString& home, const QList<std::pair<QString, QString>>& values,
                      const char* journalMode = "DELETE") {
  // The folders are created on the way, so an empty home will do. A second call for the same home
  // opens the existing database and adds to it.
  const QString path = home + "/.config/Cursor/User/globalStorage/state.vscdb";
  QDir().mkpath(QFileInfo(path).path());
  sqlite3* db = nullptr;
  // This assertion leaves only the helper: the calling test carries on with whatever was written
  // so far.
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  // WAL mode is recorded in the database file itself, so whoever opens it later finds it in that
  // mode.
  sqlite3_exec(db, (QByteArray("PRAGMA journal_mode=") + journalMode).constData(), nullptr, nullptr, nullptr);
  // On a second call the table exists and this statement fails, which is ignored on purpose of the
  // rows: an insert with a known key replaces its row, and rows not named stay as they were.
  sqlite3_exec(db, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)", nullptr, nullptr, nullptr);
  for (const auto& [k, v] : values) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &st, nullptr);
    const QByteArray kb = k.toUtf8(), vb = v.toUtf8();
    sqlite3_bind_text(st, 1, kb.constData(), int(kb.size()), SQLITE_TRANSIENT);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding doesn't depend on how long the
    // local arrays live.
    sqlite3_bind_text(st, 2, vb.constData(), int(vb.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  // Closing the last connection folds a write-ahead log back into the database and removes its
  // side files, so the folder is left with the main file alone.
  sqlite3_close(db);
}

TEST_F(AIUsageServiceTest, CursorsTokenComesFromItsStateDatabaseAndTravelsAsItsSessionCookie) {
  // The expiry is in seconds since 1970 and falls at the start of 2100, far beyond the fixture's
  // clock.
  const QString token = test::jwt({{"sub", "auth0|user_42"}, {"exp", 4102444800.0}});
  writeCursorState(home.home(), {{"cursorAuth/accessToken", token},
                                 {"cursorAuth/cachedEmail", "ana@example.com"},
                                 {"cursorAuth/stripeMembershipType", "pro"}});
  // Replaces the fixture's handler for this test, so only /cursor is answered.
  server.setHandler([](const HttpRequest& r) {
    if (r.path == "/cursor")
      return HttpResponse::ok("application/json", R"({"individualUsage":{"plan":{"autoPercentUsed":12,"apiPercentUsed":30}}})");
    return HttpResponse::withStatus(404);
  });
  auto service = make({AIProviderKind::cursor});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
  const AIProviderSnapshot& s = service->snapshots()[0];
  EXPECT_EQ(s.status, AIProviderStatus::ok());
  EXPECT_EQ(s.accountLabel, QStringLiteral("ana@example.com"));
  EXPECT_EQ(s.plan, QStringLiteral("Pro"));
  ASSERT_FALSE(s.windows.empty());
  EXPECT_EQ(s.headlineWindowID, s.windows[0].id);
  ASSERT_EQ(server.requests().size(), 1u);
  // The user part is what follows the bar in the token's subject: "auth0|user_42" gives "user_42".
  // Then come two percent-encoded colons and the whole token.
  EXPECT_EQ(server.requests()[0].header("Cookie"), "WorkosCursorSessionToken=user_42%3A%3A" + token.toUtf8());
  EXPECT_TRUE(server.requests()[0].header("Authorization").isEmpty());

  // An expired token is not sent.
  writeCursorState(home.home(), {{"cursorAuth/accessToken", test::jwt({{"sub", "user_42"}, {"exp", 1000.0}})}});
  // The rewrite replaced only the token's row. Its expiry of 1000 lies minutes into 1970, so the
  // refresh must end in the expired status with the request count still at one.
  service->refreshNow();
  ASSERT_TRUE(test::waitUntil([&] {
    return !service->isRefreshing() && service->snapshots()[0].status == AIProviderStatus::credentialExpired();
  }, 20000));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Gemini's chat logs: read line by line whatever their size; a log that
// cannot be read is left out and the reading says so.
TEST_F(AIUsageServiceTest, GeminiLogsOfAnySizeAreCountedAndALeftOutOneIsSaid) {
  const QString chats = home.home() + "/.gemini/tmp/project/chats";
  QDir().mkpath(chats);
  {
    // Over 33 MB of other lines, then one answer of 700 tokens.
    QFile big(chats + "/big.jsonl");
    // The file object lives in its own block, so the log is flushed and closed before the service
    // starts reading.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Each filler line is valid JSON of 1,073 bytes, newline included. Written 33 * 1024 = 33,792
    // times, it makes about 36 million bytes, none of which count as tokens.
    const QByteArray filler = R"({"id":"u","type":"user","timestamp":"2026-12-26T11:00:00Z","content":")" +
                              QByteArray(1000, 'a') + "\"}\n";
    for (int i = 0; i < 33 * 1024; ++i) big.write(filler);
    // The counted line stands last, so 700 can appear only if the log was read to its end.
    big.write(R"({"id":"g","type":"gemini","timestamp":"2026-12-26T11:30:00Z","tokens":{"total":700}})" "\n");
  }
  auto service = make({AIProviderKind::geminiCLI});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 60000));
  EXPECT_EQ(service->snapshots()[0].windows[0].descriptor.number(), 700);
  EXPECT_EQ(service->snapshots()[0].status, AIProviderStatus::ok());

  // A FIFO where a log should be is left out, without waiting on it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(chats + "/stuck.jsonl").constData(), 0600), 0);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. A pass that simply opened it would never end and the wait below would fail.
  service->refreshNow();
  ASSERT_TRUE(test::waitUntil([&] {
    return !service->isRefreshing() && service->snapshots()[0].status == AIProviderStatus::unreadableFile();
  }, 60000));
  EXPECT_EQ(service->snapshots()[0].windows[0].descriptor.number(), 700) << "the rest still counts";
  EXPECT_FALSE(aiusage::statusText(service->snapshots()[0].status).isEmpty());
}

// What a pass read is remembered: an unchanged log (same size and time) is
// not read again; a changed one is.
TEST_F(AIUsageServiceTest, AnUnchangedGeminiLogIsNotReadAgain) {
  test::writeTwoTools(home.home());
  const QString log = home.home() + "/.gemini/tmp/project/chats/session.jsonl";
  auto service = make({AIProviderKind::geminiCLI});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
  // The starting sum, from which both later expectations follow: 300 if the log is skipped, and
  // 300 - 100 + 900 = 1100 once it is read again.
  ASSERT_EQ(service->snapshots()[0].windows[1].descriptor.number(), 300);

  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Read before the file is changed, because writing moves the modification time.
  const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
  QByteArray bytes = file.readAll();
  // One digit replaces another, so the size can't give the change away.
  bytes.replace("\"total\":100", "\"total\":900");  // same size
  file.seek(0);
  file.write(bytes);
  file.close();
  // The time is put back through a second opening. Set before the close above, it could be
  // overwritten when buffered bytes reach the disk.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  file.close();
  service->refreshNow();
  ASSERT_TRUE(test::waitUntil([&] { return !service->isRefreshing(); }, 20000));
  // Gives a pass that is still queued the chance to begin, and the second wait then sees it
  // through. Otherwise the old number might be seen merely because nothing had run yet.
  QCoreApplication::processEvents();
  ASSERT_TRUE(test::waitUntil([&] { return !service->isRefreshing(); }, 20000));
  EXPECT_EQ(service->snapshots()[0].windows[1].descriptor.number(), 300) << "not read again";

  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // The content stays as it is; a time five seconds later is enough to have the log read again.
  ASSERT_TRUE(file.setFileTime(modified.addSecs(5), QFileDevice::FileModificationTime));
  file.close();
  service->refreshNow();
  ASSERT_TRUE(test::waitUntil([&] {
    return !service->isRefreshing() && service->snapshots()[0].windows[1].descriptor.number() == 1100;
  }, 20000));
}

// With more accounts than a pass asks, each gets its turn at later polls.
TEST_F(AIUsageServiceTest, APassAsksAtMostItsShareOfAccounts) {
  // Five managed accounts with a token each, and no account in the tool's own folder, so five is
  // the full number of snapshots.
  const QString root = AIAccountDiscovery::managedAccountsRoot(home.home());
  for (int n = 1; n <= 5; ++n)
    test::writeFile(root + QStringLiteral("/claude-%1/.credentials.json").arg(n),
                    R"({"claudeAiOauth":{"accessToken":"token-)" + QByteArray::number(n) +
                        R"(","expiresAt":4102444800000}})");
  enabled = {AIProviderKind::claude};
  auto env = test::fixtureEnvironment(home, server, session, clock);
  // Lowered so that five accounts can't fit into one pass.
  env.maxRequestsPerPass = 2;
  AIUsageService service([] { return true; }, [this] { return enabled; }, [] { return std::set<QString>(); }, defaults,
                         home.file("data/cache.json"), env);
  service.start();
  // All five are listed after the first pass, though only two have been asked.
  ASSERT_TRUE(test::waitUntil([&] { return settled(service, 5); }, 20000));
  EXPECT_EQ(server.requests().size(), 2u);
  QSet<QByteArray> tokens;
  // The total grows from 2 to 4 to 6. Six requests cover five accounts, so one account is asked
  // twice.
  for (int pass = 1; pass <= 2; ++pass) {
    clock.advance(180);
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2u * (pass + 1) && !service.isRefreshing(); }, 20000));
  }
  // The tokens differ per account, so the distinct Authorization headers count the accounts that
  // were reached.
  for (const auto& r : server.requests()) tokens.insert(r.header("Authorization"));
  EXPECT_EQ(tokens.size(), 5) << "every account was asked within three passes";
  int withReading = 0;
  for (const auto& s : service.snapshots()) withReading += s.hasReading() ? 1 : 0;
  EXPECT_EQ(withReading, 5) << "the accounts not asked keep their reading";
  service.stop(false);
}

// A file that can't be opened gives the same empty array as an empty one, so a comparison means
// something only for a file known to have content.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Either journal mode the editor may use is read, and reading leaves the
// editor's database as it was: not a byte changed, no file made beside it.
TEST_F(AIUsageServiceTest, CursorsDatabaseIsReadInEitherJournalModeAndNeverWritten) {
  const QString token = test::jwt({{"sub", "user_42"}, {"exp", 4102444800.0}});
  server.setHandler([](const HttpRequest&) {
    return HttpResponse::ok("application/json", R"({"individualUsage":{"plan":{"autoPercentUsed":12}}})");
  });
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    // A new home for each mode, so the second database isn't an altered copy of the first. The
    // service is declared after it and is therefore gone before the folder is.
    test::TempHome fresh;
    writeCursorState(fresh.home(), {{"cursorAuth/accessToken", token}}, mode);
    const QString folder = fresh.home() + "/.config/Cursor/User/globalStorage";
    const QByteArray before = fileBytes(folder + "/state.vscdb");
    // Listing the names catches journal, WAL or shared-memory files that SQLite might create while
    // reading.
    const QStringList entries = QDir(folder).entryList(QDir::Files);
    enabled = {AIProviderKind::cursor};
    // The server is shared by both rounds, so each expects one request more than it started with.
    const std::size_t asked = server.requests().size();
    AIUsageService service([] { return true; }, [this] { return enabled; }, [] { return std::set<QString>(); }, defaults,
                           fresh.file("data/cache.json"), test::fixtureEnvironment(fresh, server, session, clock));
    service.start();
    ASSERT_TRUE(test::waitUntil([&] { return settled(service, 1); }, 20000));
    EXPECT_EQ(service.snapshots()[0].status, AIProviderStatus::ok());
    EXPECT_EQ(server.requests().size(), asked + 1);
    service.stop(false);
    // Compared after the stop, so that traces left while the service was finishing count too.
    EXPECT_EQ(fileBytes(folder + "/state.vscdb"), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), entries);
  }
}

// A credential that is there but damaged says so; it is not a sign-out.
TEST_F(AIUsageServiceTest, ADamagedCredentialHasItsOwnStatus) {
  // A way to damage one tool's credential in the given home. All cases expect the same status, so
  // it isn't part of the table.
  struct Case {
    const char* name;
    AIProviderKind kind;
    std::function<void(const QString& home)> write;
  };
  const auto cursorFile = [](const QString& h) { return h + "/.config/Cursor/User/globalStorage/state.vscdb"; };
  const std::vector<Case> cases = {
      {"Cursor database that is not SQLite", AIProviderKind::cursor,
       [&](const QString& h) { test::writeFile(cursorFile(h), QByteArray(4096, 'x')); }},
      {"empty Cursor database", AIProviderKind::cursor, [&](const QString& h) { test::writeFile(cursorFile(h), {}); }},
      {"Cursor database that is a FIFO", AIProviderKind::cursor,
       [&](const QString& h) {
         QDir().mkpath(QFileInfo(cursorFile(h)).path());
         // As with the logs, the service must not wait on a FIFO; the settled check below would
         // time out.
         ASSERT_EQ(::mkfifo(QFile::encodeName(cursorFile(h)).constData(), 0600), 0);
       }},
      {"Cursor database that is a link", AIProviderKind::cursor,
       [&](const QString& h) {
         // The target is a sound database with a token that hasn't expired, so the link is the
         // only reason left for the refusal. Claude's credentials file, by contrast, may be a
         // link.
         writeCursorState(h + "/elsewhere",
                          {{"cursorAuth/accessToken", test::jwt({{"sub", "user_42"}, {"exp", 4102444800.0}})}});
         QDir().mkpath(QFileInfo(cursorFile(h)).path());
         ASSERT_TRUE(QFile::link(cursorFile(h + "/elsewhere"), cursorFile(h)));
       }},
      {"Cursor token that is no JWT", AIProviderKind::cursor,
       [](const QString& h) { writeCursorState(h, {{"cursorAuth/accessToken", "not-a-token"}}); }},
      {"truncated Antigravity JSON", AIProviderKind::antigravity,
       [](const QString& h) {
         // Cut off inside a key, so the text is no valid JSON even though a token can be seen in
         // it.
         test::writeFile(h + "/.gemini/oauth_creds.json", R"({"access_token":"ya29.abc","expiry_da)");
       }},
      {"truncated Claude credentials", AIProviderKind::claude,
       [](const QString& h) { test::writeFile(h + "/.claude/.credentials.json", R"({"claudeAiOauth":{"accessTo)"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home, so damage from an earlier one can't produce the expected
    // status.
    test::TempHome fresh;
    c.write(fresh.home());
    enabled = {c.kind};
    auto env = test::fixtureEnvironment(fresh, server, session, clock);
    AIUsageService service([] { return true; }, [this] { return enabled; }, [] { return std::set<QString>(); }, defaults,
                           fresh.file("data/cache.json"), env);
    service.start();
    ASSERT_TRUE(test::waitUntil([&] { return settled(service, 1); }, 20000));
    EXPECT_EQ(service.snapshots()[0].status, AIProviderStatus::unreadableFile());
    EXPECT_TRUE(service.snapshots()[0].isVisibleInNotch()) << "the user learns of it";
    service.stop(false);
  }
  // Checked once for the whole table: none of these credentials may lead to a request.
  EXPECT_TRUE(server.requests().empty());
}

// Uses fakes for starting programs and for finding them, so no real login runs, while the account
// folders are really created under the temporary home.
TEST(AIAccountManagerTest, StartsTheToolsOwnLoginInAFolderOfItsOwn) {
  test::TempHome home;
  struct Launch {
    QString program;
    QStringList arguments;
    QString configDir;
  };
  std::vector<Launch> launches;
  bool launchWorks = true;
  QStringList installed{QStringLiteral("claude"), QStringLiteral("codex")};
  // The callbacks capture the locals by reference, so changing launchWorks or installed further
  // down alters what the same manager sees. An empty path from the last one stands for a program
  // that isn't installed.
  AIAccountManager manager(
      [&] { return home.home(); },
      [&](const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        // Claude and Codex are told their folder through different variables. The first is tried,
        // then the second, so one field serves both.
        launches.push_back({program, args, env.value("CLAUDE_CONFIG_DIR", env.value("CODEX_HOME"))});
        return launchWorks;
      },
      [&](const QString& name) { return installed.contains(name) ? "/usr/bin/" + name : QString(); });
  using C = AIAccountManager::Outcome::Case;

  EXPECT_EQ(manager.addAccount(AIProviderKind::claude).kind, C::loginStarted);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].program, QStringLiteral("/usr/bin/claude"));
  EXPECT_TRUE(AIAccountDiscovery::isManagedDirectory(launches[0].configDir, home.home()));
  EXPECT_TRUE(QDir(launches[0].configDir).exists());
  // Credentials will be stored here, so only the owner may enter, read or write.
  EXPECT_EQ(test::fileMode(launches[0].configDir), 0700);

  EXPECT_EQ(manager.addAccount(AIProviderKind::codex).kind, C::loginStarted);
  EXPECT_EQ(launches[1].arguments, QStringList{QStringLiteral("login")});

  launchWorks = false;
  // The fake records the launch even when it reports failure, which is how the check below learns
  // the folder that must be gone.
  const auto failed = manager.addAccount(AIProviderKind::claude);
  EXPECT_EQ(failed.kind, C::failed);
  EXPECT_FALSE(QDir(launches.back().configDir).exists()) << "a failed start leaves no folder";

  // The whole outcome is compared next, so the message shown to the user is fixed by the test as
  // well as the kind.
  installed.clear();
  EXPECT_EQ(manager.addAccount(AIProviderKind::codex),
            (AIAccountManager::Outcome{C::unavailable, QStringLiteral("O Codex não está instalado neste computador.")}));
  EXPECT_EQ(manager.addAccount(AIProviderKind::copilot).kind, C::unavailable);
}

TEST_F(AIUsageServiceTest, RemovesOnlyTheAccountsItAdded) {
  test::writeTwoTools(home.home());
  const QString managed = AIAccountDiscovery::managedAccountsRoot(home.home()) + "/claude-1";
  test::writeFile(managed + "/.credentials.json",
                  R"({"claudeAiOauth":{"accessToken":"second-token","expiresAt":4102444800000}})");
  auto service = make({AIProviderKind::claude});
  service->start();
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 2); }, 20000));
  QString managedID, ownID;
  // The conditional picks the variable to assign to: a managed account's id goes into managedID,
  // the other into ownID. The two assertions below catch the case where both fell on the same
  // side.
  for (const auto& s : service->snapshots()) (service->isManagedSession(s.id) ? managedID : ownID) = s.id;
  ASSERT_FALSE(managedID.isEmpty());
  ASSERT_FALSE(ownID.isEmpty());

  // The request is ignored for an account the service doesn't manage, and its credentials file is
  // untouched.
  service->removeAccount(ownID);
  EXPECT_TRUE(QFile::exists(home.home() + "/.claude/.credentials.json")) << "the tool's own account stays";
  service->removeAccount(managedID);
  EXPECT_FALSE(QDir(managed).exists());
  // Removal deletes the folder before it returns, but the list is only awaited, as a refresh may
  // still be under way.
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 1); }, 20000));
  EXPECT_EQ(service->snapshots()[0].id, ownID);
}

// An account folder that is a link (to the user's own data) loses only the
// link: its target and every file in it survive.
TEST_F(AIUsageServiceTest, RemovingALinkedAccountFolderUnlinksItAndKeepsItsTarget) {
  test::writeTwoTools(home.home());
  const QString root = AIAccountDiscovery::managedAccountsRoot(home.home());
  const QString target = home.file("precious");
  test::writeFile(target + "/.credentials.json",
                  R"({"claudeAiOauth":{"accessToken":"second-token","expiresAt":4102444800000}})");
  // A file that has nothing to do with the account, to show that a removal doesn't descend into
  // the target.
  test::writeFile(target + "/projects/notes.md", "keep me");
  // The root must exist before a link can be made in it.
  QDir().mkpath(root);
  ASSERT_TRUE(QFile::link(target, root + "/claude-1"));
  auto service = make({AIProviderKind::claude});
  service->start();
  // Two accounts, so the linked folder was recognised as an account like a real one.
  ASSERT_TRUE(test::waitUntil([&] { return settled(*service, 2); }, 20000));
  QString managedID;
  for (const auto& s : service->snapshots())
    if (service->isManagedSession(s.id)) managedID = s.id;
  ASSERT_FALSE(managedID.isEmpty());

  service->removeAccount(managedID);
  // Asks about the link itself; a plain existence check would follow it to the target.
  EXPECT_FALSE(QFileInfo(root + "/claude-1").isSymLink()) << "the link itself is gone";
  EXPECT_TRUE(QFile::exists(target + "/.credentials.json"));
  EXPECT_TRUE(QFile::exists(target + "/projects/notes.md"));
}

// Calls the removal function directly, with paths the service itself wouldn't normally pass. The
// refusals come first, while the files they must spare are still in place.
TEST(AIAccountRemoval, RemovesOnlyARealFolderDirectlyUnderTheRootWithoutFollowingLinksInside) {
  test::TempHome home;
  const QString root = AIAccountDiscovery::managedAccountsRoot(home.home());
  const QString outside = home.file("outside");
  test::writeFile(outside + "/keep.txt", "keep");
  test::writeFile(root + "/codex-1/auth.json", "{}");
  // Both a linked folder and a linked file, since a recursive delete may treat the two
  // differently.
  ASSERT_TRUE(QFile::link(outside, root + "/codex-1/linked"));
  ASSERT_TRUE(QFile::link(outside + "/keep.txt", root + "/codex-1/linked-file"));
  test::writeFile(root + "/codex-2/nested/auth.json", "{}");

  EXPECT_FALSE(AIAccountDiscovery::removeManagedDirectory(root + "/codex-2/nested", home.home()));
  // This path begins with the root's text but resolves to a folder beside it, so comparing
  // prefixes without resolving the dots would let it through.
  EXPECT_FALSE(AIAccountDiscovery::removeManagedDirectory(root + "/codex-2/../../accounts-x", home.home()));
  EXPECT_FALSE(AIAccountDiscovery::removeManagedDirectory(outside, home.home()));
  EXPECT_TRUE(QFile::exists(root + "/codex-2/nested/auth.json"));

  EXPECT_TRUE(AIAccountDiscovery::removeManagedDirectory(root + "/codex-1", home.home()));
  EXPECT_FALSE(QFileInfo::exists(root + "/codex-1"));
  EXPECT_TRUE(QFile::exists(outside + "/keep.txt")) << "links inside are unlinked, not followed";
}

// Opening a tool's page works with the feature off and no tool enabled, and the service is never
// started.
TEST(AIUsageServiceLinks, OpensTheToolsUsagePage) {
  platform::InMemoryUserDefaults defaults;
  platform::SimulatedWorkspace workspace;
  AIUsageServiceEnvironment env;
  env.workspace = &workspace;
  AIUsageService service([] { return false; }, [] { return std::set<AIProviderKind>(); },
                         [] { return std::set<QString>(); }, defaults, std::nullopt, env);
  EXPECT_TRUE(service.openApp(AIProviderKind::codex));
  ASSERT_EQ(workspace.opened.size(), 1u);
  EXPECT_EQ(workspace.opened[0].scheme(), QStringLiteral("https"));
  // No cache path was given to the constructor, so the default one applies.
  EXPECT_EQ(service.cachePath(), AIUsageCache::defaultPath());
}

}  // namespace
