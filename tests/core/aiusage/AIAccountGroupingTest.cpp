/*
 * Checks how snapshots from several sessions of one account become a single row, and how rows are
 * then hidden, tagged and counted. Merging gathers snapshots by group id, picks one member to
 * supply status, windows and fetch time, fills other details from the members and lists them all
 * as sessions. Hiding and counting work on that session list, so they depend on merging having
 * kept every member.
 */
#include "core/aiusage/AIAccountGrouping.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using test::snapshot;
using test::utc;
using test::window;
using K = AIProviderKind;
using S = AIProviderStatus;

TEST(AIAccountGrouping, ActiveStatusesAndKeys) {
  // Active does not mean free of errors: a rate limit or a bad response still counts. Only a
  // missing or expired login and an unavailable provider do not.
  const std::pair<S, bool> cases[] = {{S::ok(), true},          {S::stale(utc(2026, 1, 1)), true},
                                      {S::nothingMetered(AIUnmeteredReason::noLimitsReported), true},
                                      {S::rateLimited(), true}, {S::accessDenied(), true},
                                      {S::badResponse(500), true}, {S::needsAuth(), false},
                                      {S::credentialExpired(), false}, {S::unavailable(), false}};
  for (const auto& [status, active] : cases) EXPECT_EQ(AIAccountGrouping::isActive(status), active);
  // A merged row's id is built from the provider's name and the group id, so it does not depend on
  // which sessions are present.
  EXPECT_EQ(AIAccountGrouping::accountKey(K::geminiCLI, QStringLiteral("g")), QStringLiteral("gemini-cli:account:g"));
}

TEST(AIAccountGrouping, MergeChoosesTheRepresentativeAndListsSessions) {
  const QString g = QStringLiteral("g1");
  // Stale data but the only plan, while the next snapshot is current and has the only e-mail. The
  // windows differ, 0.1 against 0.2, to tell which member was chosen.
  const auto stale = snapshot({.id = QStringLiteral("a"), .status = S::stale(utc(2026, 1, 1)),
                               .windows = {window(QStringLiteral("w"), 0.1)}, .groupID = g,
                               .sourceLabel = QStringLiteral("Claude Desktop"), .plan = QStringLiteral("Max")});
  const auto fresh = snapshot({.id = QStringLiteral("b"), .windows = {window(QStringLiteral("w"), 0.2)}, .groupID = g,
                               .accountLabel = QStringLiteral("me@x.com")});
  const auto loose = snapshot({.id = QStringLiteral("loose"), .kind = K::codex});
  // The ungrouped snapshot stands between the two members. The merged row takes the place of its
  // first member, and the loose one follows unchanged.
  const auto merged = AIAccountGrouping::merged({stale, loose, fresh});
  ASSERT_EQ(merged.size(), 2u);
  const auto& m = merged[0];
  EXPECT_EQ(m.id, QStringLiteral("claude:account:g1"));
  EXPECT_EQ(m.status, S::ok());
  // Both members have windows, so the status decides: ok ranks before stale, although the stale
  // one came first.
  EXPECT_EQ(m.windows, fresh.windows);
  EXPECT_EQ(m.plan, QStringLiteral("Max"));             // first member with a plan
  EXPECT_EQ(m.accountLabel, QStringLiteral("me@x.com"));
  EXPECT_EQ(m.accountGroupID, g);
  ASSERT_TRUE(m.sessions);
  // Sessions keep the input order, not the chosen member first, and each keeps its own status. The
  // one built without a source label is listed as "Claude".
  EXPECT_EQ(*m.sessions, (std::vector<AIAccountSession>{{QStringLiteral("a"), QStringLiteral("Claude Desktop"), stale.status},
                                                        {QStringLiteral("b"), QStringLiteral("Claude"), S::ok()}}));
  EXPECT_EQ(merged[1], loose);

  // A group of one is converted too, so the row's id stays the same when a second session appears.
  const auto single = AIAccountGrouping::merged({snapshot({.id = QStringLiteral("s"), .groupID = QStringLiteral("g")})});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].id, QStringLiteral("claude:account:g"));
  EXPECT_EQ(single[0].sessions->size(), 1u);
}

TEST(AIAccountGrouping, RepresentativeRules) {
  const QString g = QStringLiteral("g");
  // Members carry distinct fetch times, so the merged time names the representative.
  const auto pick = [&](const std::vector<AIProviderSnapshot>& list) {
    return AIAccountGrouping::combine(list, QStringLiteral("k"), g).fetchedAt;
  };
  const auto at = [](int hour) { return utc(2026, 1, 1, hour); };
  // Windows beat an ok snapshot without windows, whatever the status.
  EXPECT_EQ(pick({snapshot({.id = QStringLiteral("1"), .fetchedAt = at(1)}),
                  snapshot({.id = QStringLiteral("2"), .status = S::badResponse(1), .windows = {window(QStringLiteral("w"))}, .fetchedAt = at(2)})}),
            at(2));
  // Lower rank wins between different cases.
  EXPECT_EQ(pick({snapshot({.id = QStringLiteral("1"), .status = S::needsAuth(), .fetchedAt = at(1)}),
                  snapshot({.id = QStringLiteral("2"), .status = S::rateLimited(), .fetchedAt = at(2)}),
                  snapshot({.id = QStringLiteral("3"), .status = S::unavailable(), .fetchedAt = at(3)})}),
            at(2));
  // Same case: later fetch wins; equal times keep the earlier member.
  EXPECT_EQ(pick({snapshot({.id = QStringLiteral("1"), .fetchedAt = at(1)}), snapshot({.id = QStringLiteral("2"), .fetchedAt = at(5)})}),
            at(5));
  // Neither snapshot sets a fetch time, so the times are equal and cannot name the winner; the
  // source label does.
  const auto tie = AIAccountGrouping::combine({snapshot({.id = QStringLiteral("1"), .sourceLabel = QStringLiteral("first")}),
                                               snapshot({.id = QStringLiteral("2"), .sourceLabel = QStringLiteral("second")})},
                                              QStringLiteral("k"), g);
  EXPECT_EQ(tie.sourceLabel, QStringLiteral("first"));
}

TEST(AIAccountGrouping, HiddenAndShown) {
  const auto merged = snapshot({.id = QStringLiteral("key"),
                                .sessions = std::vector<AIAccountSession>{{QStringLiteral("x"), {}, S::ok()},
                                                                          {QStringLiteral("z"), {}, S::ok()}}});
  EXPECT_FALSE(AIAccountGrouping::isHidden(merged, {}));
  // A row can be hidden in two ways: by its own id, or by having every one of its sessions hidden.
  // One hidden session of two is not enough.
  EXPECT_TRUE(AIAccountGrouping::isHidden(merged, {QStringLiteral("key")}));
  EXPECT_TRUE(AIAccountGrouping::isHidden(merged, {QStringLiteral("x"), QStringLiteral("z")}));
  EXPECT_FALSE(AIAccountGrouping::isHidden(merged, {QStringLiteral("x")}));
  // "Every session is hidden" is trivially true for an empty list, so that case needs its own
  // check or the row would vanish.
  EXPECT_FALSE(AIAccountGrouping::isHidden(snapshot({.id = QStringLiteral("a"), .sessions = std::vector<AIAccountSession>{}}),
                                           {QStringLiteral("x")}));
  // Since either kind of id can hide a row, showing it again means clearing its own id and those
  // of all its sessions: key, x and z.
  EXPECT_EQ(AIAccountGrouping::idsToShow(merged), (QSet<QString>{"key", "x", "z"}));
  EXPECT_EQ(AIAccountGrouping::idsToShow(snapshot({.id = QStringLiteral("a")})), QSet<QString>{"a"});
}

TEST(AIAccountLabeling, ShortTags) {
  const auto codex = [](const char* id, std::optional<QString> label) {
    return snapshot({.id = QString::fromUtf8(id), .kind = K::codex, .accountLabel = label});
  };
  // Four Codex accounts need telling apart, while the last snapshot is the only one of its
  // provider and gets no tag. A tag is the trimmed label up to the @ sign.
  auto tags = AIAccountLabeling::shortTags({codex("1", QStringLiteral(" ana@work.com ")), codex("2", QStringLiteral("bia@home.com")),
                                            codex("3", std::nullopt), codex("4", QStringLiteral("@nohost")),
                                            snapshot({.id = QStringLiteral("solo"), .accountLabel = QStringLiteral("x@y")})});
  EXPECT_EQ(tags.value(QStringLiteral("1")), QStringLiteral("ana"));
  EXPECT_EQ(tags.value(QStringLiteral("2")), QStringLiteral("bia"));
  // No label, or nothing before the @, leaves no name to show, so the tag falls back to the
  // account's place in the list, counted from 1.
  EXPECT_EQ(tags.value(QStringLiteral("3")), QStringLiteral("Conta 3"));
  EXPECT_EQ(tags.value(QStringLiteral("4")), QStringLiteral("Conta 4"));
  EXPECT_FALSE(tags.contains(QStringLiteral("solo")));

  // Both short names are "ana" when case is ignored, so the tags would be confused. Both accounts
  // then show their full label in its own spelling.
  tags = AIAccountLabeling::shortTags({codex("1", QStringLiteral("ana@work.com")), codex("2", QStringLiteral("ANA@home.com"))});
  EXPECT_EQ(tags.value(QStringLiteral("1")), QStringLiteral("ana@work.com"));
  EXPECT_EQ(tags.value(QStringLiteral("2")), QStringLiteral("ANA@home.com"));
  EXPECT_TRUE(AIAccountLabeling::shortTags({}).isEmpty());
}

TEST(AIAccountLabeling, SummaryAndCountText) {
  const auto sessions = [](std::vector<S> statuses) {
    std::vector<AIAccountSession> out;
    // The size is read before the push, so the ids run s0, s1 and so on.
    for (const auto& s : statuses) out.push_back({QStringLiteral("s%1").arg(out.size()), QStringLiteral("l"), s});
    return out;
  };
  const std::vector<AIProviderSnapshot> list{
      snapshot({.id = QStringLiteral("m"), .groupID = QStringLiteral("g"), .sessions = sessions({S::ok(), S::stale(utc(2026, 1, 1)), S::needsAuth()})}),
      snapshot({.id = QStringLiteral("dead"), .groupID = QStringLiteral("h"), .sessions = sessions({S::unavailable(), S::unavailable()})}),
      snapshot({.id = QStringLiteral("src"), .kind = K::codex, .sourceLabel = QStringLiteral("Codex (~/.codex)")}),
      snapshot({.id = QStringLiteral("plain"), .kind = K::copilot}),
      snapshot({.id = QStringLiteral("empty"), .kind = K::cursor, .sourceLabel = QStringLiteral("x"), .sessions = sessions({})})};
  // Two accounts with three active sessions. The first row gives two, as its third session needs a
  // login; "dead" has none active. "src" has no session list but does have a source label, and
  // counts as one. A row with neither, or with an empty list, adds nothing.
  EXPECT_EQ(AIAccountLabeling::summary(list), (AIAccountLabeling::Summary{2, 3}));
  EXPECT_EQ(AIAccountLabeling::summary({}), (AIAccountLabeling::Summary{0, 0}));
  // Zero has a sentence of its own and one takes the singular; from two on the number goes before
  // the plural.
  EXPECT_EQ(AIAccountLabeling::accountCountText(0), QStringLiteral("Nenhuma conta conectada"));
  EXPECT_EQ(AIAccountLabeling::accountCountText(1), QStringLiteral("1 conta"));
  EXPECT_EQ(AIAccountLabeling::accountCountText(2), QStringLiteral("2 contas"));
  EXPECT_EQ(AIAccountLabeling::accountCountText(25), QStringLiteral("25 contas"));
}
