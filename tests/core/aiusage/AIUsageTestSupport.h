/*
 * Fills in fixed values for whatever a test does not state, so that whole snapshots can be
 * compared; none of the defaults reads the clock.
 */
#pragma once
// Small builders shared by the AI usage tests.

#include "core/aiusage/AIProviderSnapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace zazur::test {

inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// The id doubles as the text of the custom descriptor, and the reset date and both counts stay
// unset.
inline AIUsageWindow window(const QString& id, std::optional<double> fraction = std::nullopt) {
  return AIUsageWindow(id, AIUsageWindowDescriptor::custom(id), fraction, std::nullopt, std::nullopt, std::nullopt);
}

// Tests fill this with designated initializers, which must follow the declaration order, so moving
// a member breaks callers that name it.
struct SnapshotValues {
  QString id;
  AIProviderKind kind = AIProviderKind::claude;
  AIProviderStatus status = AIProviderStatus::ok();
  std::vector<AIUsageWindow> windows;
  std::optional<QString> groupID;
  std::optional<QString> accountLabel;
  std::optional<QString> sourceLabel;
  std::optional<QString> plan;
  std::optional<std::vector<AIAccountSession>> sessions;
  QDateTime fetchedAt = utc(2026, 5, 1, 12);
};

// Several neighbouring arguments are optional strings, so swapping two would still compile.
// Headline and secondary ids are left out, which makes the first window the headline.
inline AIProviderSnapshot snapshot(const SnapshotValues& s) {
  return AIProviderSnapshot(s.id, s.kind, std::nullopt, s.plan, s.accountLabel, s.sourceLabel, s.groupID, s.sessions,
                            s.status, s.windows, std::nullopt, std::nullopt, s.fetchedAt);
}

inline QStringList windowIDs(const std::vector<AIUsageWindow>& windows) {
  QStringList out;
  for (const auto& w : windows) out << w.id;
  return out;
}

// An unsigned token whose payload is `claims` (base64url, no padding).
inline QString jwt(const QJsonObject& claims) {
  // Base64url output contains no dot, so the token splits into exactly three pieces.
  const auto opts = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
  return QString::fromLatin1(QByteArray(R"({"alg":"none"})").toBase64(opts) + '.' +
                             QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(opts) + ".sig");
}

}  // namespace zazur::test
