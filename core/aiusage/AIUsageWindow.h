#pragma once
// The metered windows of an AI-tool account and the small values around them:
// the colour band of a used share, the refill cadence of a quota bucket and
// what a window measures. Plain immutable values; their JSON form is the one
// the usage cache file holds (dates as seconds since 2001).

#include "core/aiusage/AIProviderKind.h"
#include "core/shell/Enum.h"
#include "core/shell/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace zazur {

// The colour band of a used share; it always describes the used share,
// whatever the display mode.
enum class AIUsageBand { normal, warning, critical, neutral };

inline constexpr double aiUsageWarningThreshold = 0.6;
inline constexpr double aiUsageCriticalThreshold = 0.85;

AIUsageBand bandForUsedFraction(std::optional<double> usedFraction);

// How often a quota bucket refills.
enum class AIQuotaCadence { fiveHour, weekly, other };

// What one metered window measures. Built only through the named factories,
// so payload members a case does not use always hold their neutral values and
// equality compares exactly the payload of the case.
class AIUsageWindowDescriptor {
 public:
  enum class Case {
    claudeSession,
    claudeWeeklyAll,
    claudeWeeklyOpus,
    claudeWeeklySonnet,
    claudeWeeklyScoped,
    claudeExtraSpend,
    claudeModel,
    codexSession,
    codexWeekly,
    codexCredits,
    antigravityBucket,
    antigravityLocalRequests,
    cursorAuto,
    cursorAPI,
    cursorOnDemand,
    cursorIncluded,
    cursorTeamOnDemand,
    copilotPremium,
    copilotChat,
    copilotCompletions,
    copilotQuota,
    localTokensToday,
    localTokensMonth,
    custom,
  };

  static AIUsageWindowDescriptor claudeSession() { return AIUsageWindowDescriptor(Case::claudeSession); }
  static AIUsageWindowDescriptor claudeWeeklyAll() { return AIUsageWindowDescriptor(Case::claudeWeeklyAll); }
  static AIUsageWindowDescriptor claudeWeeklyOpus() { return AIUsageWindowDescriptor(Case::claudeWeeklyOpus); }
  static AIUsageWindowDescriptor claudeWeeklySonnet() { return AIUsageWindowDescriptor(Case::claudeWeeklySonnet); }
  static AIUsageWindowDescriptor claudeWeeklyScoped(const QString& name);
  // Amounts that are not finite are kept as 0.
  static AIUsageWindowDescriptor claudeExtraSpend(double used, double limit, const QString& currency);
  static AIUsageWindowDescriptor claudeModel(const QString& name);
  static AIUsageWindowDescriptor codexSession(std::optional<qint64> minutes);
  static AIUsageWindowDescriptor codexWeekly(std::optional<qint64> days);
  static AIUsageWindowDescriptor codexCredits() { return AIUsageWindowDescriptor(Case::codexCredits); }
  static AIUsageWindowDescriptor antigravityBucket(std::optional<QString> group, AIQuotaCadence cadence,
                                                   std::optional<QString> rawName);
  static AIUsageWindowDescriptor antigravityLocalRequests(qint64 count);
  static AIUsageWindowDescriptor cursorAuto() { return AIUsageWindowDescriptor(Case::cursorAuto); }
  static AIUsageWindowDescriptor cursorAPI() { return AIUsageWindowDescriptor(Case::cursorAPI); }
  static AIUsageWindowDescriptor cursorOnDemand() { return AIUsageWindowDescriptor(Case::cursorOnDemand); }
  static AIUsageWindowDescriptor cursorIncluded() { return AIUsageWindowDescriptor(Case::cursorIncluded); }
  static AIUsageWindowDescriptor cursorTeamOnDemand() { return AIUsageWindowDescriptor(Case::cursorTeamOnDemand); }
  static AIUsageWindowDescriptor copilotPremium() { return AIUsageWindowDescriptor(Case::copilotPremium); }
  static AIUsageWindowDescriptor copilotChat() { return AIUsageWindowDescriptor(Case::copilotChat); }
  static AIUsageWindowDescriptor copilotCompletions() { return AIUsageWindowDescriptor(Case::copilotCompletions); }
  static AIUsageWindowDescriptor copilotQuota(const QString& name);
  static AIUsageWindowDescriptor localTokensToday(qint64 tokens);
  static AIUsageWindowDescriptor localTokensMonth(qint64 tokens, qint64 calls);
  static AIUsageWindowDescriptor custom(const QString& name);

  Case kind() const { return case_; }
  // The case name, also the JSON member name ("claudeSession").
  QString caseName() const;

  // The unlabelled text payload of claudeWeeklyScoped, claudeModel,
  // copilotQuota and custom.
  const QString& name() const { return text_; }
  // claudeExtraSpend.
  double spendUsed() const { return used_; }
  double spendLimit() const { return limit_; }
  const QString& currency() const { return currency_; }
  // codexSession: minutes; codexWeekly: days; antigravityLocalRequests,
  // localTokensToday, localTokensMonth: the count or tokens.
  std::optional<qint64> number() const { return number_; }
  // localTokensMonth.
  qint64 calls() const { return calls_; }
  // antigravityBucket.
  const std::optional<QString>& group() const { return group_; }
  AIQuotaCadence cadence() const { return cadence_; }
  const std::optional<QString>& rawName() const { return rawName_; }

  bool operator==(const AIUsageWindowDescriptor&) const = default;

  QJsonObject toJson() const;
  // Exactly one member must be a case name; other members are ignored.
  static std::expected<AIUsageWindowDescriptor, JsonError> fromJson(const QJsonObject& object,
                                                                   const QString& path = {});

 private:
  explicit AIUsageWindowDescriptor(Case c) : case_(c) {}

  Case case_;
  QString text_;
  double used_ = 0;
  double limit_ = 0;
  QString currency_;
  std::optional<qint64> number_;
  qint64 calls_ = 0;
  std::optional<QString> group_;
  AIQuotaCadence cadence_ = AIQuotaCadence::other;
  std::optional<QString> rawName_;
};

// One metered window of one provider account.
struct AIUsageWindow {
  // A used fraction below 0 or not a number is stored as 0; one that is
  // infinitely large is stored as the largest finite number, and counts are
  // kept within ±aiusage::maxCount, so a window never carries a value that
  // the cache's JSON cannot hold.
  AIUsageWindow(QString id, AIUsageWindowDescriptor descriptor, std::optional<double> usedFraction,
                std::optional<QDateTime> resetsAt, std::optional<qint64> remainingCount,
                std::optional<qint64> usedCount);

  QString id;
  AIUsageWindowDescriptor descriptor;
  std::optional<double> usedFraction;
  std::optional<QDateTime> resetsAt;
  std::optional<qint64> remainingCount;
  std::optional<qint64> usedCount;

  // The share to draw, clamped into 0...1; the remaining share in mode
  // `remaining`. None when the window only counts.
  std::optional<double> displayedFraction(AIUsageDisplayMode mode) const;
  AIUsageBand band() const { return bandForUsedFraction(usedFraction); }

  bool operator==(const AIUsageWindow&) const = default;

  QJsonObject toJson() const;
  // Values are taken as read: a negative used fraction stays negative.
  static std::expected<AIUsageWindow, JsonError> fromJson(const QJsonObject& object, const QString& path = {});
};

// What a usage parser returns: the windows in display order and the plan
// name, when the answer names one.
struct AIUsageReading {
  std::vector<AIUsageWindow> windows;
  std::optional<QString> plan;
};

namespace aiusage {
// The largest count a window or descriptor holds (2^53 - 1): every count then
// survives the cache file's JSON numbers exactly.
inline constexpr qint64 maxCount = 9007199254740991LL;

// The error text of a case object that names no case or more than one.
inline const QString invalidNumberOfKeys = QStringLiteral("Invalid number of keys found, expected one.");

// Finds the one member of `object` whose name is in `caseNames`; fails with
// invalidNumberOfKeys otherwise. Returns the index into `caseNames`.
std::expected<int, JsonError> singleCase(const QJsonObject& object, const QStringList& caseNames,
                                         const QString& path);

// Reads a date stored as seconds since 2001 (required / optional member).
std::optional<QDateTime> readDate(JsonReader& reader, const QString& key);
std::optional<QDateTime> readOptionalDate(JsonReader& reader, const QString& key);
}  // namespace aiusage

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::AIQuotaCadence, fiveHour, weekly, other);
