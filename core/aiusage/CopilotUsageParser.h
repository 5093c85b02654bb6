#pragma once
// Reads the GitHub command-line program's host file (user and OAuth token)
// and the Copilot user answer (quotas and plan).

#include "core/aiusage/AISecret.h"
#include "core/aiusage/AIUsageFetchError.h"
#include "core/aiusage/AIUsageWindow.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace zazur {

class CopilotUsageParser {
 public:
  static QString githubHost() { return QStringLiteral("github.com"); }
  static QString apiHost() { return QStringLiteral("api.github.com"); }
  // Relative to the home folder.
  static QString hostsFilePath() { return QStringLiteral(".config/gh/hosts.yml"); }

  struct Hosts {
    std::optional<QString> username;
    std::optional<AISecret> token;
  };
  static Hosts parseHostsYAML(const QString& text);

  using Usage = AIUsageReading;  // windows never empty
  // badResponse(0) when "quota_snapshots" is not an object;
  // nothingMetered(noLimitsReported) when no quota gives a window.
  static std::expected<Usage, AIUsageFetchError> parseUsageJSON(const QByteArray& data);

  static std::optional<QDateTime> parseDate(const QJsonValue& value);
  static AIUsageWindowDescriptor descriptor(const QString& quotaKey);
};

}  // namespace zazur
