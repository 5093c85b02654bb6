#pragma once
// Reads Codex's sign-in file ("auth.json") and the usage service's answer.
// Pure functions; the time comes in.

#include "core/aiusage/AISecret.h"
#include "core/aiusage/AIUsageFetchError.h"
#include "core/aiusage/AIUsageWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace zazur {

class CodexUsageParser {
 public:
  struct Credential {
    AISecret accessToken;
    QString accountID;
    std::optional<QString> email;
    std::optional<QString> plan;
    bool operator==(const Credential&) const = default;
  };

  struct Identity {
    QString accountID;
    std::optional<QString> email;
    std::optional<QString> plan;
    bool operator==(const Identity&) const = default;
  };

  using Usage = AIUsageReading;

  // The member of the id token's claims that holds the plan.
  static QString authClaimKey() { return QStringLiteral("https://api.openai.com/auth"); }

  // needsAuth when unreadable or without token or account id;
  // credentialExpired when the access token's own "exp" has passed.
  static std::expected<Credential, AIUsageFetchError> parseAuthJSON(const QByteArray& data, const QDateTime& now);
  static std::optional<Identity> parseAuthIdentity(const QByteArray& data);
  // badResponse(0) when undecodable; nothingMetered(noLimitsReported) when no
  // window can be made.
  static std::expected<Usage, AIUsageFetchError> parseUsageJSON(const QByteArray& data, const QDateTime& now);
};

}  // namespace zazur
