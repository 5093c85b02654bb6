/*
 * Checks how a snapshot picks its headline and secondary windows, when it counts as visible, how
 * it and its status are written to JSON and read back, and how the cache file keeps a list of
 * them. Two local helpers build the input, one nearly bare and one with almost every member set,
 * and the tests alter copies of them. The cache tests send those snapshots through encoding, a
 * file under a temporary home and decoding, then compare whole values. The temporary home has to
 * exist before the cache path is asked for.
 */
#include "core/aiusage/AIProviderSnapshot.h"
#include "core/aiusage/AIUsageCache.h"

#include "AIUsageTestSupport.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

using namespace zazur;
using test::utc;
using test::window;

namespace {

// The two window ids are passed on unchecked, so a case can name a window that is not in the list.
// The display name is left out, which lets a test check that it falls back to "Claude" for this
// kind.
AIProviderSnapshot withWindows(std::vector<AIUsageWindow> windows, std::optional<QString> headline = std::nullopt,
                               std::optional<QString> secondary = std::nullopt) {
  return AIProviderSnapshot(QStringLiteral("claude"), AIProviderKind::claude, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, AIProviderStatus::ok(), std::move(windows),
                            headline, secondary, utc(2026, 1, 1));
}

// A null window becomes "-", so the tables can state "no window" as plain text and compare it like
// an id.
QString idOf(const AIUsageWindow* w) { return w ? w->id : QStringLiteral("-"); }

// The account label stays unset because the cache drops it on saving, and the loaded value must
// still equal this one. Dates are written as seconds, and the 250 ms and 125 ms parts are 0.25 and
// 0.125, which a double holds exactly, so they survive the round trip.
AIProviderSnapshot fullSnapshot() {
  return AIProviderSnapshot(
      QStringLiteral("claude:account:abc"), AIProviderKind::claude, QStringLiteral("Claude"), QStringLiteral("Max"),
      std::nullopt, QStringLiteral("Claude Code (~/.claude)"), QStringLiteral("abc"),
      std::vector<AIAccountSession>{{QStringLiteral("s1"), QStringLiteral("Claude Desktop"),
                                     AIProviderStatus::stale(utc(2026, 2, 3, 4, 5, 6).addMSecs(250))},
                                    {QStringLiteral("s2"), QStringLiteral("Claude Code"),
                                     AIProviderStatus::nothingMetered(AIUnmeteredReason::copilotNoActiveSubscription)}},
      AIProviderStatus::badResponse(503),
      {AIUsageWindow(QStringLiteral("session"), AIUsageWindowDescriptor::claudeSession(), 0.37,
                     utc(2026, 2, 3, 9), std::nullopt, std::nullopt),
       AIUsageWindow(QStringLiteral("spend"), AIUsageWindowDescriptor::claudeExtraSpend(12.34, 50, QStringLiteral("EUR")),
                     0.2468, std::nullopt, 3, 9)},
      QStringLiteral("session"), QStringLiteral("spend"), utc(2026, 2, 3, 8, 0, 1).addMSecs(125));
}

}  // namespace

TEST(AIProviderSnapshot, HeadlineAndSecondaryWindows) {
  const auto a = window(QStringLiteral("a"), 0.1), b = window(QStringLiteral("b"), 0.5), c = window(QStringLiteral("c"));
  struct Case {
    std::vector<AIUsageWindow> windows;
    std::optional<QString> headline, secondary;
    const char* expectedHeadline;
    const char* expectedSecondary;
  };
  // An unknown headline id falls back to the first window: "zzz" with a and b gives a. A secondary
  // that is missing or equal to the headline falls back to the first window with another id, so
  // headline b with secondary b gives a. The comparison is by id, not position, which is why two
  // windows both called a leave no secondary.
  const Case cases[] = {
      {{}, QStringLiteral("a"), QStringLiteral("b"), "-", "-"},
      {{a, b}, QStringLiteral("zzz"), std::nullopt, "a", "b"},
      {{a, b, c}, QStringLiteral("b"), QStringLiteral("b"), "b", "a"},
      {{a, b, c}, QStringLiteral("b"), std::nullopt, "b", "a"},
      {{a, b, c}, QStringLiteral("a"), QStringLiteral("c"), "a", "c"},
      {{a}, std::nullopt, std::nullopt, "a", "-"},
      {{a, a}, std::nullopt, std::nullopt, "a", "-"},
  };
  for (const auto& k : cases) {
    const auto s = withWindows(k.windows, k.headline, k.secondary);
    EXPECT_EQ(idOf(s.headlineWindow()), QString::fromUtf8(k.expectedHeadline));
    EXPECT_EQ(idOf(s.secondaryWindow()), QString::fromUtf8(k.expectedSecondary));
  }
  const auto empty = withWindows({});
  EXPECT_FALSE(empty.headlineUsedFraction());
  EXPECT_EQ(empty.band(), AIUsageBand::neutral);
  // c is first and so becomes the headline; the 0.5 of b is not used in its place.
  EXPECT_EQ(withWindows({c, b}).band(), AIUsageBand::neutral);  // headline has no fraction
  EXPECT_EQ(withWindows({b}).headlineUsedFraction(), 0.5);
}

TEST(AIProviderSnapshot, VisibilityAndCopies) {
  // The flag is the expected visibility without windows. Only denied access, an expired credential
  // and an account with nothing metered are shown on their own account; a single window makes a
  // snapshot visible under each of these statuses.
  const std::pair<AIProviderStatus, bool> statuses[] = {
      {AIProviderStatus::ok(), false},
      {AIProviderStatus::stale(utc(2026, 1, 1)), false},
      {AIProviderStatus::needsAuth(), false},
      {AIProviderStatus::accessDenied(), true},
      {AIProviderStatus::credentialExpired(), true},
      {AIProviderStatus::nothingMetered(AIUnmeteredReason::cursorUnlimited), true},
      {AIProviderStatus::rateLimited(), false},
      {AIProviderStatus::badResponse(0), false},
      {AIProviderStatus::unavailable(), false}};
  for (const auto& [status, visible] : statuses) {
    EXPECT_EQ(withWindows({}).withStatus(status).isVisibleInNotch(), visible);
    EXPECT_TRUE(withWindows({window(QStringLiteral("a"))}).withStatus(status).isVisibleInNotch());
  }
  const auto labelled = fullSnapshot().withAccountLabel(QStringLiteral("me@example.com"));
  // Taking the label off again must give back an equal snapshot, so the copy may change no other
  // compared member.
  EXPECT_EQ(labelled.withAccountLabel(std::nullopt), fullSnapshot());
  // Both arguments replace what was there. A null source label clears the old text and does not
  // mean "keep it".
  const auto moved = fullSnapshot().withSession(std::nullopt, QStringLiteral("g"));
  EXPECT_FALSE(moved.sourceLabel);
  EXPECT_EQ(moved.accountGroupID, QStringLiteral("g"));
  EXPECT_TRUE(AIProviderStatus::stale(utc(2026, 1, 1)).isStale());
  EXPECT_EQ(AIProviderStatus::stale(utc(2026, 1, 1)).staleSince(), utc(2026, 1, 1));
  EXPECT_FALSE(AIProviderStatus::ok().isStale());
  EXPECT_FALSE(AIProviderStatus::ok().staleSince());
  EXPECT_NE(AIProviderStatus::badResponse(1), AIProviderStatus::badResponse(2));
  EXPECT_EQ(withWindows({}).displayName, QStringLiteral("Claude"));
}

TEST(AIProviderStatus, JsonForms) {
  // A status is an object whose one key is the case name. An unnamed value sits under "_0", a
  // named one under its own name, as with "status" below.
  EXPECT_EQ(json::compact(AIProviderStatus::nothingMetered(AIUnmeteredReason::copilotNoActiveSubscription).toJson()),
            QByteArray(R"({"nothingMetered":{"_0":{"copilotNoActiveSubscription":{}}}})"));
  EXPECT_EQ(json::compact(AIProviderStatus::badResponse(429).toJson()), QByteArray(R"({"badResponse":{"status":429}})"));
  // Seconds count from the start of 2001 in UTC, so ten seconds past that moment is written as 10.
  EXPECT_EQ(json::compact(AIProviderStatus::stale(utc(2001, 1, 1, 0, 0, 10)).toJson()),
            QByteArray(R"({"stale":{"since":10}})"));
  struct Case {
    const char* json;
    bool ok;
  };
  // Exactly one known key is required, and unknown keys do not count: "ok" with "other" is read,
  // "ok" with "stale" is not. A missing value, a value of the wrong type or an unknown reason name
  // fails the read.
  const Case cases[] = {{R"({"ok":{},"stale":{"since":1}})", false},
                        {R"({"ok":{},"other":{}})", true},
                        {R"({"stale":{}})", false},
                        {R"({"badResponse":{"status":"x"}})", false},
                        {R"({"nothingMetered":{"_0":{"a":{}}}})", false},
                        {R"({"nothingMetered":{"_0":{"cursorUnlimited":{}}}})", true},
                        {R"({"unreadableFile":{}})", true}};
  for (const auto& c : cases) {
    const auto s = AIProviderStatus::fromJson(json::parseObject(c.json).value());
    EXPECT_EQ(s.has_value(), c.ok) << c.json;
  }
  const auto twoKeys = AIProviderStatus::fromJson(json::parseObject(R"({"ok":{},"needsAuth":{}})").value());
  ASSERT_FALSE(twoKeys);
  EXPECT_EQ(twoKeys.error().message, QStringLiteral("Invalid number of keys found, expected one."));
}

TEST(AIProviderSnapshot, JsonOptionalAndRequiredKeys) {
  auto o = fullSnapshot().toJson();
  // An explicit null on an optional key reads like an absent key, and an unknown key is ignored.
  // The window list is different: without that key the read fails, even though an empty list is a
  // valid value.
  o.insert(QStringLiteral("plan"), QJsonValue::Null);
  o.insert(QStringLiteral("unknown"), 1);
  const auto s = AIProviderSnapshot::fromJson(o);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->plan);
  o.remove(QStringLiteral("windows"));
  EXPECT_FALSE(AIProviderSnapshot::fromJson(o));
}

TEST(AIUsageCache, RoundTripDropsAccountLabelsAndUsesPrivateModes) {
  test::TempHome home;
  const QString path = AIUsageCache::defaultPath();
  // The folder must not exist yet, otherwise the mode checks below would measure a folder that
  // save did not create.
  ASSERT_FALSE(QFile::exists(QFileInfo(path).absolutePath()));
  const auto labelled = fullSnapshot().withAccountLabel(QStringLiteral("secret-person@example.com"));
  const auto plain = withWindows({window(QStringLiteral("x"), 0.5)});
  ASSERT_TRUE(AIUsageCache::save({labelled, plain}));
  EXPECT_EQ(test::fileMode(path), 0600);
  EXPECT_EQ(test::fileMode(QFileInfo(path).absolutePath()), 0700);
  EXPECT_EQ(test::fileMode(QFileInfo(QFileInfo(path).absolutePath()).absolutePath()), 0700);  // created parent
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_FALSE(bytes.contains("accountLabel"));
  EXPECT_FALSE(bytes.contains("secret-person"));
  EXPECT_FALSE(bytes.contains('\n'));  // compact
  EXPECT_TRUE(bytes.startsWith('['));
  const auto loaded = AIUsageCache::load();
  ASSERT_EQ(loaded.size(), 2u);
  // The first entry was saved with a label and must come back equal to the snapshot without one.
  EXPECT_EQ(loaded[0], fullSnapshot());
  EXPECT_EQ(loaded[1], plain);
}

TEST(AIUsageCache, HandWrittenLabelIsRead) {
  // Labels are dropped on writing only; decoding keeps one it finds in the bytes.
  auto o = fullSnapshot().toJson();
  o.insert(QStringLiteral("accountLabel"), QStringLiteral("me"));
  const auto loaded = AIUsageCache::decode(json::compact(QJsonArray{o}));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].accountLabel, QStringLiteral("me"));
}

TEST(AIUsageCache, AnyDecodingErrorGivesAnEmptyCache) {
  const QByteArray good = json::compact(fullSnapshot().toJson());
  const QByteArray twoKeyStatus =
      json::compact(fullSnapshot().toJson()).replace(R"("status":{"badResponse":{"status":503}})",
                                                     R"("status":{"ok":{},"rateLimited":{}})");
  // The replacement searches for the exact compact text. If that text ever changes, nothing is
  // replaced, and this stops the test before it goes on with an unchanged entry.
  ASSERT_NE(twoKeyStatus, good);
  // One bad entry empties the whole list, even after a good one. The last input has its keys in
  // place and fails on the kind, because raw names are case-sensitive and "Claude" is not one.
  for (const QByteArray& bytes :
       {QByteArray("not json"), QByteArray("{}"), QByteArray("[1]"), "[" + good + "," + twoKeyStatus + "]",
        "[" + good + R"(,{"id":"x"}])", QByteArray(R"([{"id":"x","kind":"Claude","displayName":"C","status":{"ok":{}},"windows":[],"fetchedAt":0}])")})
    EXPECT_TRUE(AIUsageCache::decode(bytes).empty()) << bytes.constData();
  EXPECT_EQ(AIUsageCache::decode("[" + good + "]").size(), 1u);
  EXPECT_TRUE(AIUsageCache::decode("[]").empty());
}

TEST(AIUsageCache, MissingFileIsEmptyAndFailedEncodingKeepsTheOldFile) {
  test::TempHome home;
  EXPECT_TRUE(AIUsageCache::load().empty());
  ASSERT_TRUE(AIUsageCache::save({fullSnapshot()}));
  auto broken = fullSnapshot();
  broken.fetchedAt = QDateTime();  // cannot be written
  EXPECT_FALSE(AIUsageCache::save({broken}));
  auto infinite = fullSnapshot();
  // The constructor would turn infinity into the largest finite double, which can be encoded, so
  // the member is assigned directly.
  infinite.windows[0].usedFraction = std::numeric_limits<double>::infinity();  // set past the constructor
  EXPECT_FALSE(AIUsageCache::encode({infinite}));
  EXPECT_FALSE(AIUsageCache::save({infinite}));
  // Both failed saves must leave the content of the first one whole.
  EXPECT_EQ(AIUsageCache::load(), std::vector<AIProviderSnapshot>{fullSnapshot()});
}

namespace {

// The cache is Zazur's own file: only a regular file of bounded size is
// read, at once (a FIFO never blocks), and a save replaces a link in its
// place instead of writing through it.
TEST(AIUsageCache, ReadsOnlyARegularFileAndNeverWritesThroughALink) {
  test::TempHome home;
  const QString path = AIUsageCache::defaultPath();
  // Nothing has been saved yet, and mkfifo does not create parent folders.
  QDir().mkpath(QFileInfo(path).path());
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in load
  // would hang the test here.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  EXPECT_TRUE(AIUsageCache::load().empty()) << "a FIFO is not waited on";
  QFile::remove(path);
  // This device never reaches an end, so reading it to the end would not finish.
  ASSERT_TRUE(QFile::link("/dev/zero", path));
  EXPECT_TRUE(AIUsageCache::load().empty()) << "a device is not read";
  QFile::remove(path);
  {
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte past the limit is enough. The enclosing block closes the file before load looks at
    // it.
    big.resize(AIUsageCache::maxFileBytes + 1);
  }
  EXPECT_TRUE(AIUsageCache::load().empty()) << "an oversized file is not read";
  QFile::remove(path);

  const QString target = home.file("elsewhere.json");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
  }
  // Mode 0604 differs from the 0600 that save gives its own file, so a mode change made through
  // the link would show up at the end.
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  ASSERT_TRUE(QFile::link(target, path));
  EXPECT_TRUE(AIUsageCache::load().empty()) << "a link in its place is not followed";
  ASSERT_TRUE(AIUsageCache::save({fullSnapshot()}));
  EXPECT_FALSE(QFileInfo(path).isSymLink()) << "the link itself was replaced";
  EXPECT_EQ(AIUsageCache::load(), std::vector<AIProviderSnapshot>{fullSnapshot()});
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("precious"));
  EXPECT_EQ(test::fileMode(target), 0604) << "nor its mode changed";
}

}  // namespace
