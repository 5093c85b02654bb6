#pragma once
// Finds the accounts of Claude Code, the Claude desktop application, Codex and
// Antigravity on this machine, over an injected home folder and environment.
// It only reads: it writes nothing and keeps no credential. A folder or file
// the user links into an expected place counts wherever the link points (the
// dotfiles of many users live elsewhere), but folders are compared by their
// paths as found, links not resolved. Every file it reads must be, or link
// to, a regular file of at most `maxFileSize`, opened without waiting on a
// FIFO or device (removing a managed folder never follows a link at all).

#include "core/aiusage/AIProviderKind.h"
#include "core/aiusage/ClaudeDesktopAccountParser.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zazur {

using AIEnvironment = QHash<QString, QString>;

// One account of one tool as found on disk.
struct AIDiscoveredSession {
  QString id;
  AIProviderKind kind = AIProviderKind::claude;
  std::optional<QString> label;
  std::optional<QString> plan;
  bool isDefault = false;
  QString location;  // Claude Code: the folder; desktop: its cache folder; Codex: auth.json; Antigravity: the file
  std::optional<QString> accountFile;
  QStringList keychainServices;
  std::optional<QString> organizationUUID;
  QString sourceLabel;
  QString accountGroupID;
  bool isManagedByZazur = false;

  bool operator==(const AIDiscoveredSession&) const = default;
};

class AIAccountDiscovery {
 public:
  static QString claudeKeychainBase() { return QStringLiteral("Claude Code-credentials"); }
  // Where the platform keeps applications' data, relative to the home folder.
  static QString applicationSupportUnderHome() { return QStringLiteral(".local/share"); }
  static QString claudeCredentialsFile() { return QStringLiteral(".credentials.json"); }
  static QString claudeAccountFile() { return QStringLiteral(".claude.json"); }
  static QString codexCredentialFile() { return QStringLiteral("auth.json"); }

  static AIEnvironment processEnvironment();

  // kind ":" and the first 12 hex digits of SHA-256 of the lower-cased identity.
  static QString stableID(AIProviderKind kind, const QString& identity);
  static QString claudeKeychainSuffix(const QString& configDirectory);

  static QString managedAccountsRoot(const QString& home);
  // The first free "<prefix>-N" folder of the managed root (not created).
  static QString nextManagedDirectory(const QString& prefix, const QString& home);
  static bool isManagedDirectory(const QString& directory, const QString& home);
  // Removes one account folder Zazur made: a link in its place is unlinked
  // (its target is never touched); a real folder only when its canonical
  // path lies directly under the canonical managed root, and its contents
  // are removed without following any link inside. False when nothing was
  // removed.
  static bool removeManagedDirectory(const QString& directory, const QString& home);

  static QStringList claudeCandidateDirectories(const QString& home, const AIEnvironment& environment);
  static std::vector<AIDiscoveredSession> claudeSessions(const QString& home, const QStringList& candidateDirectories,
                                                         const QSet<QString>& keychainServices);
  static AIDiscoveredSession claudeDesktopSession(const QString& organizationUUID, const QString& cacheDirectory,
                                                  const std::vector<AIDiscoveredSession>& codeSessions,
                                                  const std::optional<ClaudeDesktopAccount>& desktopAccount);
  static std::vector<AIDiscoveredSession> codexSessions(const QString& home, const AIEnvironment& environment);

  struct AntigravityCredentialFile {
    QString path;
    bool isACP = false;
    QString source;
    bool operator==(const AntigravityCredentialFile&) const = default;
  };
  static std::vector<AntigravityCredentialFile> antigravityCredentialFiles(const QString& home);
  static std::optional<QString> antigravityCredentialEmail(const QByteArray& contents);
  static std::vector<AIDiscoveredSession> antigravityFileSessions(const QString& home);

  // Dot and dot-dot resolved, trailing "/" removed; links are not resolved.
  static QString normalizedDirectory(const QString& path);
  // The largest account file discovery reads (".claude.json" keeps every
  // project the tool saw and grows large).
  static constexpr qint64 maxFileSize = 32 * 1024 * 1024;
};

}  // namespace zazur
