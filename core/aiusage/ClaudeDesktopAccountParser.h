#pragma once
// Which account the Claude desktop application is signed in to, read from
// bytes of its files: the account–organization links, its configuration and
// the raw files of its IndexedDB store.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zazur {

struct ClaudeDesktopAccount {
  QString accountUUID;  // lower case, 36 characters
  std::optional<QString> email;
  bool operator==(const ClaudeDesktopAccount&) const = default;
};

class ClaudeDesktopAccountParser {
 public:
  static QString linksFileName() { return QStringLiteral("cowork-memory-resets.json"); }
  static QString configFileName() { return QStringLiteral("config.json"); }

  static std::optional<QString> accountUUID(const QString& organization, const std::optional<QByteArray>& accountOrgKeysJSON,
                                            const std::optional<QByteArray>& configJSON);
  static std::optional<QString> email(const QString& account, const std::vector<QByteArray>& blobs);
  static bool isEmail(const QString& text);
  // The textual form of a UUID (8-4-4-4-12 hexadecimal digits, any case).
  static bool isUUID(const QString& text);
};

}  // namespace zazur
