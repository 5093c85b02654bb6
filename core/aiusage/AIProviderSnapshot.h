#pragma once
// One AI-tool account's reading as it travels through the system: built by
// the providers, merged by the grouping, chosen by the selection policy,
// shown by the views and kept in the usage cache file.

#include "core/aiusage/AIProviderKind.h"
#include "core/aiusage/AIUsageWindow.h"
#include "core/shell/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace zazur {

// Why an account meters nothing.
enum class AIUnmeteredReason { noLimitsReported, cursorUnlimited, copilotNoActiveSubscription };

QJsonObject toJson(AIUnmeteredReason reason);
std::expected<AIUnmeteredReason, JsonError> unmeteredReasonFromJson(const QJsonObject& object,
                                                                   const QString& path = {});

class AIProviderStatus {
 public:
  // unreadableFile: a file of the tool was found but could not be read (a
  // damaged credential or state database, or a log left out of the count).
  enum class Case {
    ok, stale, needsAuth, accessDenied, credentialExpired, nothingMetered, rateLimited, badResponse, unavailable,
    unreadableFile
  };

  static AIProviderStatus ok() { return AIProviderStatus(Case::ok); }
  static AIProviderStatus stale(const QDateTime& since);
  static AIProviderStatus needsAuth() { return AIProviderStatus(Case::needsAuth); }
  static AIProviderStatus accessDenied() { return AIProviderStatus(Case::accessDenied); }
  static AIProviderStatus credentialExpired() { return AIProviderStatus(Case::credentialExpired); }
  static AIProviderStatus nothingMetered(AIUnmeteredReason reason);
  static AIProviderStatus rateLimited() { return AIProviderStatus(Case::rateLimited); }
  static AIProviderStatus badResponse(qint64 status);
  static AIProviderStatus unavailable() { return AIProviderStatus(Case::unavailable); }
  static AIProviderStatus unreadableFile() { return AIProviderStatus(Case::unreadableFile); }

  Case kind() const { return case_; }
  bool isStale() const { return case_ == Case::stale; }
  std::optional<QDateTime> staleSince() const;
  // nothingMetered only.
  AIUnmeteredReason reason() const { return reason_; }
  // badResponse only.
  qint64 httpStatus() const { return status_; }

  bool operator==(const AIProviderStatus& other) const;

  QJsonObject toJson() const;
  static std::expected<AIProviderStatus, JsonError> fromJson(const QJsonObject& object, const QString& path = {});

 private:
  explicit AIProviderStatus(Case c) : case_(c) {}
  Case case_;
  QDateTime since_;
  AIUnmeteredReason reason_ = AIUnmeteredReason::noLimitsReported;
  qint64 status_ = 0;
};

// One source's reading folded into a merged account snapshot.
struct AIAccountSession {
  QString id;
  QString sourceLabel;
  AIProviderStatus status;

  bool operator==(const AIAccountSession&) const = default;
  QJsonObject toJson() const;
  static std::expected<AIAccountSession, JsonError> fromJson(const QJsonObject& object, const QString& path = {});
};

struct AIProviderSnapshot {
  // `displayName` falls back to the kind's display name when none is given.
  AIProviderSnapshot(QString id, AIProviderKind kind, std::optional<QString> displayName, std::optional<QString> plan,
                     std::optional<QString> accountLabel, std::optional<QString> sourceLabel,
                     std::optional<QString> accountGroupID, std::optional<std::vector<AIAccountSession>> sessions,
                     AIProviderStatus status, std::vector<AIUsageWindow> windows,
                     std::optional<QString> headlineWindowID, std::optional<QString> secondaryWindowID,
                     QDateTime fetchedAt);

  QString id;
  AIProviderKind kind;
  QString displayName;
  std::optional<QString> plan;
  // The tool's own label of the signed-in account; never written to the cache.
  std::optional<QString> accountLabel;
  std::optional<QString> sourceLabel;
  std::optional<QString> accountGroupID;
  std::optional<std::vector<AIAccountSession>> sessions;
  AIProviderStatus status;
  std::vector<AIUsageWindow> windows;
  std::optional<QString> headlineWindowID;
  std::optional<QString> secondaryWindowID;
  QDateTime fetchedAt;

  bool hasReading() const { return !windows.empty(); }
  const AIUsageWindow* headlineWindow() const;
  const AIUsageWindow* secondaryWindow() const;
  std::optional<double> headlineUsedFraction() const;
  AIUsageBand band() const { return bandForUsedFraction(headlineUsedFraction()); }
  bool isVisibleInNotch() const;

  AIProviderSnapshot withStatus(const AIProviderStatus& newStatus) const;
  AIProviderSnapshot withAccountLabel(const std::optional<QString>& label) const;
  AIProviderSnapshot withSession(const std::optional<QString>& newSourceLabel,
                                 const std::optional<QString>& newAccountGroupID) const;

  bool operator==(const AIProviderSnapshot&) const = default;

  QJsonObject toJson() const;
  static std::expected<AIProviderSnapshot, JsonError> fromJson(const QJsonObject& object, const QString& path = {});
};

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::AIUnmeteredReason, noLimitsReported, cursorUnlimited, copilotNoActiveSubscription);
