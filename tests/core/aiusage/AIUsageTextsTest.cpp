/*
 * Checks the Portuguese texts shown for usage windows, counts, renewal times and statuses. A table
 * sends each window through both the short and the spoken form in a given display mode, and the
 * second test calls the smaller text functions directly with a fixed current time.
 */
#include "core/aiusage/AIUsageTexts.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using D = AIUsageWindowDescriptor;
using M = AIUsageDisplayMode;

namespace {

// The remaining count comes before the used count, so "250, 50" means 250 left and 50 used.
AIUsageWindow make(D d, std::optional<double> f, std::optional<qint64> remaining = {}, std::optional<qint64> used = {}) {
  return AIUsageWindow(QStringLiteral("w"), d, f, std::nullopt, remaining, used);
}

TEST(AIUsageTexts, PillAndSpokenValuesOfEveryKindOfWindow) {
  struct Case {
    AIUsageWindow window;
    M mode;
    QString shortValue;
    QString spoken;
  };
  // A fraction is shown as a rounded percentage: 0.424 gives 42% used, and 0.576 gives 58%
  // remaining. Without one, the text comes from the counts or from the amounts in the descriptor,
  // as in 50 − 12.50 = 37.50 remaining. The credits row asks for what remains but has only a used
  // count, so that count is shown and worded as used.
  const std::vector<Case> cases = {
      {make(D::claudeSession(), 0.424), M::used, "42%", "42% usado"},
      {make(D::claudeSession(), 0.424), M::remaining, "58%", "58% restante"},
      {make(D::claudeSession(), 1.7), M::used, "100%", "100% usado"},  // an overrun shows full
      {make(D::claudeSession(), 1.7), M::remaining, "0%", "0% restante"},
      {make(D::localTokensToday(1234567), std::nullopt), M::used, "1,2 mi", "1234567 tokens"},
      {make(D::localTokensToday(1), std::nullopt), M::used, "1", "1 token"},
      {make(D::localTokensMonth(950, 3), std::nullopt), M::remaining, "950", "950 tokens em 3 respostas"},
      {make(D::antigravityLocalRequests(12), std::nullopt), M::used, "12", "12 solicitações"},
      {make(D::copilotPremium(), std::nullopt, 250, 50), M::used, "50", "50 solicitações"},
      {make(D::copilotPremium(), std::nullopt, 250, 50), M::remaining, "250", "250 solicitações restantes"},
      {make(D::codexCredits(), std::nullopt, std::nullopt, 1500), M::remaining, "1,5 mil", "1500 usados"},
      {make(D::claudeExtraSpend(12.5, 50, "USD"), std::nullopt), M::used, "US$ 12,50", "US$ 12,50 de US$ 50"},
      {make(D::claudeExtraSpend(12.5, 50, "USD"), std::nullopt), M::remaining, "US$ 37,50",
       "US$ 37,50 restantes de US$ 50"},
      {make(D::custom("x"), std::nullopt), M::used, "—", "sem dados"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoken.toStdString());
    EXPECT_EQ(collapsedShortValue(c.window, c.mode), c.shortValue);
    EXPECT_EQ(formattedValue(c.window, c.mode), c.spoken);
  }
}

TEST(AIUsageTexts, ShortCountsTitlesAndRenewal) {
  EXPECT_EQ(aiusage::shortCount(999), "999");
  EXPECT_EQ(aiusage::shortCount(1000), "1 mil");
  // The unit is chosen before rounding: 999.999 thousand rounds to 1000 and stays in "mil".
  EXPECT_EQ(aiusage::shortCount(999'999), "1000 mil");
  EXPECT_EQ(aiusage::shortCount(2'500'000'000), "2,5 bi");
  EXPECT_EQ(aiusage::shortCount(-1500), "-1,5 mil");

  // The length is given in minutes, and 300 / 60 makes 5 h. Without a length the title is just the
  // word.
  EXPECT_EQ(aiusage::windowTitle(D::codexSession(300)), "Sessão de 5 h");
  EXPECT_EQ(aiusage::windowTitle(D::codexSession(std::nullopt)), "Sessão");
  EXPECT_EQ(aiusage::windowTitle(D::codexWeekly(7)), "Semanal");
  EXPECT_EQ(aiusage::windowTitle(D::antigravityBucket(QStringLiteral("Gemini Pro"), AIQuotaCadence::fiveHour, std::nullopt)),
            "Gemini Pro · 5 h");
  EXPECT_EQ(aiusage::windowTitle(D::claudeModel(QStringLiteral("Opus 4"))), "Opus 4");

  const QDateTime now = test::utc(2026, 12, 26, 12);
  const auto resetIn = [&](qint64 seconds) {
    return aiusage::resetText(AIUsageWindow("w", D::claudeSession(), 0.5, now.addSecs(seconds), {}, {}), now);
  };
  // Less than a minute rounds up, so 30 seconds never reads as 0 min. From days upward the smaller
  // part is dropped: 3 days and 1 hour gives "3 dias".
  EXPECT_EQ(resetIn(30), "Renova em 1 min");
  EXPECT_EQ(resetIn(2 * 3600 + 5 * 60), "Renova em 2 h 5 min");
  EXPECT_EQ(resetIn(3 * 86400 + 3600), "Renova em 3 dias");
  EXPECT_EQ(resetIn(0), std::nullopt) << "a renewal in the past is not shown";

  EXPECT_TRUE(aiusage::statusText(AIProviderStatus::ok()).isEmpty());
  EXPECT_EQ(aiusage::statusText(AIProviderStatus::badResponse(502)), "Resposta inesperada (HTTP 502)");
  EXPECT_TRUE(aiusage::statusNeedsUser(AIProviderStatus::credentialExpired()));
  EXPECT_FALSE(aiusage::statusNeedsUser(AIProviderStatus::rateLimited()));
}

}  // namespace
