#pragma once
// Turns what the Claude tools leave or answer into usage values: the OAuth
// usage answer, the Claude Code credentials JSON, the ".claude.json" account
// file, the keychain service names of a configuration folder and the
// command-line tool's "/usage" screen. Pure functions; the time comes in.

#include "core/aiusage/AIUsageFetchError.h"
#include "core/aiusage/AIUsageWindow.h"
#include "core/aiusage/AISecret.h"
#include "core/shell/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <expected>
#include <optional>
#include <vector>

namespace zazur {

class ClaudeUsageParser {
 public:
  // The account named in a ".claude.json" file; every field trimmed and
  // present only when not blank.
  struct AccountRecord {
    std::optional<QString> email;
    std::optional<QString> organizationUUID;
    std::optional<QString> organizationType;
    std::optional<QString> accountUUID;

    // "claude_max" → "Max"; none when there is no organization type.
    std::optional<QString> planName() const;
    bool operator==(const AccountRecord&) const = default;
  };

  // The sign-in kept by Claude Code in its keychain item.
  struct KeychainCredential {
    AISecret accessToken;  // as stored, untrimmed
    QDateTime expiresAt;
    std::optional<QString> subscriptionType;  // plan name for display
  };

  using CLIUsage = AIUsageReading;

  // The OAuth usage answer as windows in display order. A malformed answer
  // fails with the decoding error, "Invalid ISO8601 date " followed by the
  // text for an unreadable reset time.
  static std::expected<std::vector<AIUsageWindow>, JsonError> parseUsageJSON(const QByteArray& data,
                                                                            const QDateTime& now);
  // "session" when present; else the first window with a fraction; else
  // "session".
  static QString headlineID(const std::vector<AIUsageWindow>& windows);
  // needsAuth for undecodable JSON, signedOutByOwner for a blank token.
  static std::expected<KeychainCredential, AIUsageFetchError> parseKeychainPayload(const QByteArray& data);
  static std::optional<AccountRecord> parseAccountFile(const QByteArray& data);
  // "Claude Code-credentials-" + the first 8 hex digits of SHA-256 of the
  // path; for the default folder also the unsuffixed name, second.
  static QStringList keychainServices(const QString& configDirectoryPath, bool isDefault);

  // The "/usage" screen; badResponse(0) when no usage line is recognised.
  static std::expected<CLIUsage, AIUsageFetchError> parseCLIOutput(const QString& text, const QDateTime& now);
  // "Oct 14 at 3:30pm (America/New_York)" → the nearest such time to `now`.
  // Without a known zone in the text, `localZone` (the Mac's zone) is used.
  static std::optional<QDateTime> parseCLIResetDate(const QString& text, const QDateTime& now,
                                                    const QTimeZone& localZone = QTimeZone::systemTimeZone());

  // Shared by both readers.
  static AIUsageWindowDescriptor descriptor(const QString& kind);
  static bool displayOrder(const AIUsageWindow& a, const AIUsageWindow& b);
  static std::optional<QDateTime> utcMonthEnd(const QDateTime& date);
  static std::optional<QString> parseCLIPlan(const QString& text);
};

}  // namespace zazur
