/*
 * Checks the order in which snapshots are listed, which of them stay visible once disabled kinds
 * and hidden ids are taken out, and which one becomes the collapsed headline. Local helpers build
 * snapshots with one window and reduce results to ids, so the expected values are short strings
 * and a failure shows which entry moved.
 */
#include "core/aiusage/AIUsageSelectionPolicy.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using test::snapshot;
using test::window;
using K = AIProviderKind;

namespace {

// Used as the default filter, so that a test which is not about disabled kinds loses nothing to
// it.
const std::set<K> kAll = allCasesSet<K>();

// The single window is necessarily the headline window, so its fraction is the one the policy
// compares.
AIProviderSnapshot metered(const char* id, K kind, std::optional<double> fraction) {
  return snapshot({.id = QString::fromUtf8(id), .kind = kind, .windows = {window(QStringLiteral("w"), fraction)}});
}

QStringList ids(const std::vector<AIProviderSnapshot>& list) {
  QStringList out;
  for (const auto& s : list) out << s.id;
  return out;
}

QString headline(const std::vector<AIProviderSnapshot>& list, const std::set<K>& enabled = kAll,
                 const QSet<QString>& hidden = {}) {
  const auto h = AIUsageSelectionPolicy::collapsedHeadline(list, enabled, hidden);
  return h ? h->id : QStringLiteral("-");
}

}  // namespace

TEST(AIUsageSelectionPolicy, OrderedIsAStableGroupingByProvider) {
  EXPECT_TRUE(AIUsageSelectionPolicy::ordered({}).empty());
  const auto list = AIUsageSelectionPolicy::ordered(
      {metered("A", K::codex, 0.1), metered("B", K::claude, 0.1), metered("C", K::codex, 0.1),
       metered("D", K::claude, 0.1), metered("E", K::geminiCLI, 0.1), metered("F", K::antigravity, 0.1)});
  // Claude comes first, then Antigravity, Codex and Gemini CLI. Inside a group the input order
  // stays: A was before C, and B before D.
  EXPECT_EQ(ids(list), (QStringList{"B", "D", "F", "A", "C", "E"}));
}

TEST(AIUsageSelectionPolicy, VisibleSnapshots) {
  // This snapshot merges sessions x and z under its own id y. Hiding x leaves z, so it stays; the
  // next one has x as its only session and disappears with it.
  const auto hiddenMerged = snapshot({.id = QStringLiteral("y"),
                                      .windows = {window(QStringLiteral("w"), 0.1)},
                                      .sessions = std::vector<AIAccountSession>{{QStringLiteral("x"), {}, AIProviderStatus::ok()},
                                                                                {QStringLiteral("z"), {}, AIProviderStatus::ok()}}});
  const auto onlyHidden = snapshot({.id = QStringLiteral("q"),
                                    .windows = {window(QStringLiteral("w"), 0.1)},
                                    .sessions = std::vector<AIAccountSession>{{QStringLiteral("x"), {}, AIProviderStatus::ok()}}});
  const std::vector<AIProviderSnapshot> input{
      metered("x", K::claude, 0.1), hiddenMerged, onlyHidden, metered("c", K::cursor, 0.9),
      snapshot({.id = QStringLiteral("empty-ok"), .kind = K::codex}),
      snapshot({.id = QStringLiteral("denied"), .kind = K::codex, .status = AIProviderStatus::accessDenied()}),
      snapshot({.id = QStringLiteral("stale"), .kind = K::codex, .status = AIProviderStatus::stale(test::utc(2026, 1, 1))}),
      snapshot({.id = QStringLiteral("expired"), .kind = K::copilot, .status = AIProviderStatus::credentialExpired()})};
  // x goes by its own id and q through its only session. "empty-ok" and "stale" have no windows
  // and a status that is not shown alone, whereas "denied" and "expired" are shown for their
  // status. Provider order then puts Codex before Cursor and Copilot.
  EXPECT_EQ(ids(AIUsageSelectionPolicy::visibleSnapshots(input, kAll, {QStringLiteral("x")})),
            (QStringList{"y", "denied", "c", "expired"}));
  EXPECT_EQ(ids(AIUsageSelectionPolicy::visibleSnapshots(input, {K::cursor}, {})), QStringList{"c"});
  EXPECT_EQ(ids(AIUsageSelectionPolicy::visibleSnapshots(input, kAll, {})),
            (QStringList{"x", "y", "q", "denied", "c", "expired"}));
}

TEST(AIUsageSelectionPolicy, CollapsedHeadline) {
  EXPECT_EQ(headline({}), QStringLiteral("-"));
  EXPECT_EQ(headline({metered("claude", K::claude, 0.5), metered("codex", K::codex, 0.7)}), QStringLiteral("codex"));
  // The highest fraction wins. On a tie the provider order decides, so Claude beats a Codex entry
  // listed before it; within one provider the earlier entry wins, as the next line shows.
  EXPECT_EQ(headline({metered("codex", K::codex, 0.7), metered("claude", K::claude, 0.7)}), QStringLiteral("claude"));
  EXPECT_EQ(headline({metered("first", K::claude, 0.4), metered("second", K::claude, 0.4)}), QStringLiteral("first"));
  EXPECT_EQ(headline({metered("claude", K::claude, 0.95), metered("copilot", K::copilot, 1.2)}), QStringLiteral("copilot"));
  EXPECT_EQ(headline({metered("codex", K::codex, 0.99)}, {K::claude}), QStringLiteral("-"));
  EXPECT_EQ(headline({metered("codex", K::codex, 0.99), metered("claude", K::claude, 0.1)}, {K::claude}),
            QStringLiteral("claude"));
  EXPECT_EQ(headline({metered("codex", K::codex, 0.99)}, kAll, {QStringLiteral("codex")}), QStringLiteral("-"));

  // A snapshot without a fraction can still be the headline when it stands alone, but it gives way
  // to the 0.0 of Cursor.
  const auto counts = metered("copilot", K::copilot, std::nullopt);
  EXPECT_EQ(headline({counts}), QStringLiteral("copilot"));
  EXPECT_EQ(headline({counts, metered("cursor", K::cursor, 0.0)}), QStringLiteral("cursor"));
  // Only the headline window's fraction counts.
  const auto secondHasFraction =
      snapshot({.id = QStringLiteral("later"), .kind = K::claude, .windows = {window(QStringLiteral("a")), window(QStringLiteral("b"), 0.9)}});
  // The 0.9 belongs to the second window and is not used, so 0.1 wins although Claude precedes
  // Codex.
  EXPECT_EQ(headline({secondHasFraction, metered("codex", K::codex, 0.1)}), QStringLiteral("codex"));
  // Visible without windows, but never the headline.
  EXPECT_EQ(headline({snapshot({.id = QStringLiteral("denied"), .status = AIProviderStatus::accessDenied()})}),
            QStringLiteral("-"));
}
