/*
 * Finds the accounts that AI tools are signed in to on this machine, from known folders,
 * environment variables, keychain service names and credential files. Each provider follows the
 * same path: gather candidate places in a fixed order, keep those that hold a sign-in, read who it
 * belongs to and build a session. A session carries two hashed IDs: one for the place it was found
 * in and one for the account, so the same account found in two places shares a group. The Claude
 * Desktop session is matched against the Claude Code sessions handed in, so those have to be
 * gathered first. The managed-folder functions name, recognise and remove the account folders
 * under the application's own root.
 */
#include "core/aiusage/AIAccountDiscovery.h"

#include "core/aiusage/AIUsageFormatting.h"
#include "core/aiusage/ClaudeUsageParser.h"
#include "core/aiusage/CodexUsageParser.h"
#include "core/aiusage/JWTParser.h"
#include "core/shell/Json.h"
#include "core/shell/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>

namespace zazur {

namespace {

QString join(const QString& folder, const QString& name) {
  // Avoids a doubled slash when the folder is "/" or already ends in one; paths are compared as
  // text here, so the spelling matters.
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Gives an empty string for a path with a trailing slash, so pass a normalized path.
QString lastComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// Existence and type follow symbolic links: a folder or file the user links
// to from an expected place counts wherever the link points.
bool isFolder(const QString& path) { return QFileInfo(path).isDir(); }

bool isRegularFile(const QString& path) { return QFileInfo(path).isFile(); }

// Opened non-blocking with its type checked on the open file: a FIFO or a
// device swapped in after the look above is refused, never waited on.
std::optional<QByteArray> readFile(const QString& path) {
  auto bytes = readRegularFile(path, AIAccountDiscovery::maxFileSize);
  // Missing, unreadable and refused files all look the same to callers: there is no content.
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

QStringList sortedChildren(const QString& folder) {
  // Hidden entries are needed because many of the folders looked for begin with a dot.
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::NoSort);
  // Sorted by plain character code, not by locale, so the order is the same on each run. It
  // decides which duplicate is kept and how equal labels are numbered.
  std::sort(names.begin(), names.end());
  return names;
}

QString expandTilde(const QString& path, const QString& home) {
  if (path == QLatin1String("~")) return home;
  // Only the user's own "~" is expanded; a form such as "~other/x" is returned unchanged.
  if (path.startsWith(QLatin1String("~/"))) return join(home, path.mid(2));
  return path;
}

std::optional<QString> environmentFolder(const AIEnvironment& environment, const char* name, const QString& home) {
  const auto value = AIUsageFormatting::nonEmpty(environment.contains(QLatin1String(name))
                                                     ? std::optional<QString>(environment.value(QLatin1String(name)))
                                                     : std::nullopt);
  // A variable set to an empty value counts as not set, so it does not add a folder.
  if (!value) return std::nullopt;
  return AIAccountDiscovery::normalizedDirectory(expandTilde(*value, home));
}

void uniquingSourceLabels(std::vector<AIDiscoveredSession>& sessions) {
  QHash<QString, int> counts;
  for (auto& s : sessions) {
    // Counted under the unnumbered label, before the suffix is added. Three sessions labelled
    // "Codex (Zazur)" keep the first as it is and make the others "Codex (Zazur) 2" and "Codex
    // (Zazur) 3".
    const int n = ++counts[s.sourceLabel];
    if (n > 1) s.sourceLabel += QStringLiteral(" %1").arg(n);
  }
}

QString claudeSourceName(const QString& folder, const QString& home, bool isDefault) {
  if (isDefault) return QStringLiteral("~/.claude");
  // Tested before the home prefix, because managed folders lie under home too and would otherwise
  // be shown as a long "~/" path.
  if (AIAccountDiscovery::isManagedDirectory(folder, home)) return QStringLiteral("Zazur");
  if (folder.contains(QLatin1String("/Fennox/provider-accounts/"))) return QStringLiteral("Fennox");
  // The slash at the end keeps a sibling apart: "/home/u2/x" does not count as inside "/home/u".
  const QString normalizedHome = AIAccountDiscovery::normalizedDirectory(home) + QLatin1Char('/');
  if (folder.startsWith(normalizedHome)) return QStringLiteral("~/") + folder.mid(normalizedHome.size());
  return lastComponent(folder);
}

}  // namespace

AIEnvironment AIAccountDiscovery::processEnvironment() {
  AIEnvironment out;
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A copy taken at the time of the call; later changes to the environment do not show in it.
  for (const QString& key : env.keys()) out.insert(key, env.value(key));
  return out;
}

QString AIAccountDiscovery::stableID(AIProviderKind kind, const QString& identity) {
  // Provider name, a colon and the first 12 hex digits of the SHA-256. Lower-casing first makes
  // "A@x" and "a@x" one identity. The text hashed is part of the ID, so changing a prefix such as
  // "session|" changes the IDs made with it.
  return rawValue(kind) + QLatin1Char(':') + aiusage::sha256Hex(identity.toLower().toUtf8()).left(12);
}

QString AIAccountDiscovery::claudeKeychainSuffix(const QString& configDirectory) {
  // Hashes the exact text, without lower-casing or normalizing: a trailing slash already gives
  // another suffix.
  return aiusage::sha256Hex(configDirectory.toUtf8()).left(8);
}

QString AIAccountDiscovery::normalizedDirectory(const QString& path) {
  if (path.isEmpty()) return path;
  // Makes the path absolute and tidies it as text: "/home/u/a/../b/" becomes "/home/u/b". Symbolic
  // links are not resolved, so a link and its target remain two different paths.
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString AIAccountDiscovery::managedAccountsRoot(const QString& home) {
  return normalizedDirectory(join(home, applicationSupportUnderHome() + QStringLiteral("/Zazur/accounts")));
}

QString AIAccountDiscovery::nextManagedDirectory(const QString& prefix, const QString& home) {
  const QString root = managedAccountsRoot(home);
  const QStringList taken = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // Takes the lowest free number: with codex-1 and codex-3 present the result is codex-2. Files
  // and hidden entries block a name too, and a missing root gives 1. Nothing is created here, so
  // two calls in a row can return the same path.
  for (qint64 n = 1;; ++n) {
    const QString name = prefix + QLatin1Char('-') + QString::number(n);
    if (!taken.contains(name)) return join(root, name);
  }
}

bool AIAccountDiscovery::isManagedDirectory(const QString& directory, const QString& home) {
  const QString root = managedAccountsRoot(home) + QLatin1Char('/');
  const QString path = normalizedDirectory(directory);
  if (!path.startsWith(root)) return false;
  const QString rest = path.mid(root.size());
  // Only a direct child counts: root/claude-1 passes, while the root itself and root/claude-1/sub
  // do not.
  if (rest.isEmpty() || rest.contains(QLatin1Char('/'))) return false;
  // Normalizing has already folded ".." parts away; a path that still has one is refused.
  return !path.endsWith(QLatin1String("/..")) && !path.contains(QLatin1String("/../"));
}

bool AIAccountDiscovery::removeManagedDirectory(const QString& directory, const QString& home) {
  // Anything but a direct child of the managed root is refused before the disk is touched.
  if (!isManagedDirectory(directory, home)) return false;
  // The folder is removed relative to the canonical root's own descriptor:
  // whatever the path went through, only an entry directly under the root
  // goes, and a link there goes alone.
  const QString canonicalRoot = QFileInfo(managedAccountsRoot(home)).canonicalFilePath();
  // The canonical path is empty when the root does not exist, so there is nothing to remove.
  if (canonicalRoot.isEmpty()) return false;
  return removeEntryWithoutFollowing(canonicalRoot, lastComponent(normalizedDirectory(directory)));
}

QStringList AIAccountDiscovery::claudeCandidateDirectories(const QString& home, const AIEnvironment& environment) {
  QStringList out;
  const auto add = [&](const QString& path) {
    const QString normalized = normalizedDirectory(path);
    // Compared after normalizing, so CLAUDE_CONFIG_DIR set to ~/.claude and the folder found under
    // home give one entry, at the earlier place.
    if (out.contains(normalized)) return;
    if (!isFolder(normalized)) return;
    out << normalized;
  };
  // The configured folder goes first, and the order carries over to the sessions and their label
  // numbers.
  if (const auto configured = environmentFolder(environment, "CLAUDE_CONFIG_DIR", home)) add(*configured);
  // The prefix also matches a container such as .claude-accounts. It becomes a candidate itself,
  // and claudeSessions drops it unless a sign-in belongs to it.
  for (const QString& name : sortedChildren(home))
    if (name.startsWith(QLatin1String(".claude")) && name != QLatin1String(".claude.json")) add(join(home, name));
  const QString config = join(home, QStringLiteral(".config"));
  if (isFolder(config))
    for (const QString& name : sortedChildren(config))
      if (name.startsWith(QLatin1String("claude"))) add(join(config, name));
  // In these containers each subfolder is a candidate whatever its name, since the container
  // already says what it holds.
  for (const QString& relative : {applicationSupportUnderHome() + QStringLiteral("/Fennox/provider-accounts"),
                                  QStringLiteral(".claude-accounts"), QStringLiteral(".config/claude-accounts")}) {
    const QString folder = join(home, relative);
    if (!isFolder(folder)) continue;
    for (const QString& name : sortedChildren(folder)) add(join(folder, name));
  }
  // The root also holds the Codex folders, so here the name prefix tells the two providers apart.
  const QString managed = managedAccountsRoot(home);
  if (isFolder(managed))
    for (const QString& name : sortedChildren(managed))
      if (name.startsWith(QLatin1String("claude-"))) add(join(managed, name));
  return out;
}

std::vector<AIDiscoveredSession> AIAccountDiscovery::claudeSessions(const QString& home,
                                                                    const QStringList& candidateDirectories,
                                                                    const QSet<QString>& keychainServices) {
  struct Found {
    QString directory;
    QString accountFile;
    QStringList services;
    bool isDefault;
  };
  std::vector<Found> found;
  const auto anyService = [&](const QStringList& names) {
    return std::any_of(names.begin(), names.end(), [&](const QString& n) { return keychainServices.contains(n); });
  };
  // The default folder is examined first and apart from the candidates, because it has its own
  // service names, a different place for its account file and a looser test.
  const QString defaultDir = normalizedDirectory(join(home, QStringLiteral(".claude")));
  // The folder may be missing while its keychain entry exists; the session then still counts.
  const bool defaultReadable = isFolder(defaultDir);
  {
    const QStringList services = ClaudeUsageParser::keychainServices(defaultDir, true);
    QString accountFile = join(home, claudeAccountFile());
    // The default account file lies in home, beside the folder; the one inside the folder is used
    // only when that is missing. Other folders keep theirs inside.
    if (!isRegularFile(accountFile) && defaultReadable && isRegularFile(join(defaultDir, claudeAccountFile()))) {
      accountFile = join(defaultDir, claudeAccountFile());
    }
    bool qualifies = anyService(services) ||
                     (defaultReadable && isRegularFile(join(defaultDir, claudeCredentialsFile())));
    // The last resort, for the default folder only: without a keychain entry or credentials file,
    // an account file that names an email is enough.
    if (!qualifies) {
      const auto bytes = readFile(accountFile);
      const auto record = bytes ? ClaudeUsageParser::parseAccountFile(*bytes) : std::nullopt;
      qualifies = record && record->email;
    }
    if (qualifies) found.push_back({defaultDir, accountFile, services, true});
  }
  for (const QString& candidate : candidateDirectories) {
    const QString dir = normalizedDirectory(candidate);
    // The default folder is skipped even if it did not qualify, so it cannot come back as an
    // ordinary one under other service names.
    if (dir == defaultDir ||
        std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.directory == dir; }))
      continue;
    const QStringList services = ClaudeUsageParser::keychainServices(dir, false);
    // An account file alone is not enough here, unlike for the default folder.
    if (!anyService(services) && !isRegularFile(join(dir, claudeCredentialsFile()))) continue;
    found.push_back({dir, join(dir, claudeAccountFile()), services, false});
  }

  std::vector<AIDiscoveredSession> sessions;
  for (const Found& f : found) {
    const auto bytes = readFile(f.accountFile);
    const auto record = bytes ? ClaudeUsageParser::parseAccountFile(*bytes) : std::nullopt;
    // The account's UUID is preferred, then the email. With neither, the folder stands in, so two
    // unidentified folders never fall into one group.
    const QString identity = record && record->accountUUID ? *record->accountUUID
                             : record && record->email     ? *record->email
                                                           : QStringLiteral("dir:") + f.directory;
    AIDiscoveredSession s;
    // Tied to the folder, so the ID stays the same when another account signs in there;
    // accountGroupID is the one that changes.
    s.id = stableID(AIProviderKind::claude, QStringLiteral("session|") + f.directory);
    s.kind = AIProviderKind::claude;
    // Without a readable record the session is still listed, only with no label, plan or
    // organization.
    if (record) {
      s.label = record->email;
      s.plan = record->planName();
      s.organizationUUID = record->organizationUUID;
    }
    s.isDefault = f.isDefault;
    s.location = f.directory;
    s.accountFile = f.accountFile;
    s.keychainServices = f.services;
    s.sourceLabel = QStringLiteral("Claude Code (") + claudeSourceName(f.directory, home, f.isDefault) + QLatin1Char(')');
    s.accountGroupID = stableID(AIProviderKind::claude, QStringLiteral("account|") + identity);
    s.isManagedByZazur = isManagedDirectory(f.directory, home);
    sessions.push_back(std::move(s));
  }
  // Runs once the list is complete and in its final order, because the numbers follow that order.
  uniquingSourceLabels(sessions);
  return sessions;
}

AIDiscoveredSession AIAccountDiscovery::claudeDesktopSession(const QString& organizationUUID,
                                                             const QString& cacheDirectory,
                                                             const std::vector<AIDiscoveredSession>& codeSessions,
                                                             const std::optional<ClaudeDesktopAccount>& desktopAccount) {
  // Lower-cased on both sides of the comparison, so a difference in letter case does not hide a
  // match.
  const QString org = organizationUUID.toLower();
  // The first session of the organization wins when several share it.
  const AIDiscoveredSession* orgMatch = nullptr;
  for (const auto& s : codeSessions)
    if (s.organizationUUID && s.organizationUUID->toLower() == org) {
      orgMatch = &s;
      break;
    }
  QString groupID;
  // The desktop account's own UUID is the strongest evidence and is hashed just as in
  // claudeSessions, so both land in one group. Next comes the group of a session in the same
  // organization, and last a group of its own made from the organization.
  if (desktopAccount)
    groupID = stableID(AIProviderKind::claude, QStringLiteral("account|") + desktopAccount->accountUUID);
  else if (orgMatch)
    groupID = orgMatch->accountGroupID;
  else
    groupID = stableID(AIProviderKind::claude, QStringLiteral("org|") + organizationUUID);
  // Searched again by group instead of reusing orgMatch: two accounts can share an organization,
  // and the label and plan must come from the same account.
  const AIDiscoveredSession* groupMatch = nullptr;
  for (const auto& s : codeSessions)
    if (s.accountGroupID == groupID) {
      groupMatch = &s;
      break;
    }
  AIDiscoveredSession s;
  s.id = stableID(AIProviderKind::claude, QStringLiteral("desktop|") + organizationUUID);
  s.kind = AIProviderKind::claude;
  s.label = desktopAccount && desktopAccount->email ? desktopAccount->email
            : groupMatch                            ? groupMatch->label
                                                    : std::nullopt;
  // Only a matching Claude Code session supplies the plan; without one it stays unset.
  if (groupMatch) s.plan = groupMatch->plan;
  s.location = cacheDirectory;
  s.organizationUUID = organizationUUID;
  s.sourceLabel = QStringLiteral("Claude Desktop");
  s.accountGroupID = groupID;
  return s;
}

std::vector<AIDiscoveredSession> AIAccountDiscovery::codexSessions(const QString& home, const AIEnvironment& environment) {
  struct Entry {
    QString url;
    bool isDefault;
    QString source;
    bool managed;
  };
  std::vector<Entry> entries;
  const auto add = [&](const QString& folder, bool isDefault, const QString& source, bool managed) {
    const QString dir = normalizedDirectory(folder);
    const QString auth = join(dir, codexCredentialFile());
    // A folder counts only when it holds the credential file, so an empty .codex folder gives no
    // entry.
    if (!isRegularFile(auth)) return;
    // The first entry for a file wins: with CODEX_HOME set to ~/.codex, the session remains the
    // default one under the name "~/.codex".
    if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.url == auth; })) return;
    entries.push_back({auth, isDefault, source, managed});
  };
  // Added first, so that its default mark and name survive a later duplicate.
  add(join(home, QStringLiteral(".codex")), true, QStringLiteral("~/.codex"), false);
  if (const auto codexHome = environmentFolder(environment, "CODEX_HOME", home))
    add(*codexHome, false, QStringLiteral("CODEX_HOME"), false);
  for (const QString& name : sortedChildren(home))
    if (name.startsWith(QLatin1String(".codex-"))) add(join(home, name), false, QStringLiteral("~/") + name, false);
  const QString managed = managedAccountsRoot(home);
  if (isFolder(managed))
    for (const QString& name : sortedChildren(managed))
      if (name.startsWith(QLatin1String("codex-"))) add(join(managed, name), false, QStringLiteral("Zazur"), true);

  std::vector<AIDiscoveredSession> sessions;
  for (const Entry& e : entries) {
    const QString folder = e.url.section(QLatin1Char('/'), 0, -2);
    const auto bytes = readFile(e.url);
    const auto identity = bytes ? CodexUsageParser::parseAuthIdentity(*bytes) : std::nullopt;
    // A file that names no identity is dropped, whereas a Claude folder without one is still
    // listed.
    if (!identity) continue;
    AIDiscoveredSession s;
    // Built from the path of the credential file, not of its folder.
    s.id = stableID(AIProviderKind::codex, QStringLiteral("session|") + e.url);
    s.kind = AIProviderKind::codex;
    s.label = identity->email;
    s.plan = identity->plan;
    s.isDefault = e.isDefault;
    s.location = e.url;
    s.sourceLabel = QStringLiteral("Codex (") + e.source + QLatin1Char(')');
    // Account ID and email together form the group, so two people in one shared account stay
    // apart. A missing email leaves the part after the bar empty.
    s.accountGroupID = stableID(AIProviderKind::codex, QStringLiteral("account|") + identity->accountID +
                                                           QLatin1Char('|') + identity->email.value_or(QString()));
    s.isManagedByZazur = e.managed;
    sessions.push_back(std::move(s));
  }
  uniquingSourceLabels(sessions);
  return sessions;
}

std::vector<AIAccountDiscovery::AntigravityCredentialFile> AIAccountDiscovery::antigravityCredentialFiles(
    const QString& home) {
  // Fixed places in the order they are listed; they need not exist, as antigravityFileSessions
  // passes over what it cannot read.
  return {{join(home, QStringLiteral(".gemini/antigravity-cli/oauth_creds.json")), false, QStringLiteral("Antigravity CLI")},
          {join(home, QStringLiteral(".gemini/antigravity-acp/acp_token.json")), true, QStringLiteral("Antigravity ACP")},
          {join(home, QStringLiteral(".gemini/oauth_creds.json")), false, QStringLiteral("Antigravity (~/.gemini)")}};
}

std::optional<QString> AIAccountDiscovery::antigravityCredentialEmail(const QByteArray& contents) {
  const auto object = json::parseObject(contents);
  if (!object) return std::nullopt;
  const QJsonValue email = object->value(QStringLiteral("email"));
  // An email that is not text or is empty does not end the search; the ID token is tried next.
  if (email.isString())
    if (auto trimmed = AIUsageFormatting::nonEmpty(email.toString())) return trimmed;
  const QJsonValue idToken = object->value(QStringLiteral("id_token"));
  if (!idToken.isString()) return std::nullopt;
  // The token serves only to find an email here, and a token that yields no claims just means
  // there is none.
  const auto claims = JWTParser::claims(idToken.toString());
  if (!claims) return std::nullopt;
  const QJsonValue claim = claims->value(QStringLiteral("email"));
  return claim.isString() ? AIUsageFormatting::nonEmpty(claim.toString()) : std::nullopt;
}

std::vector<AIDiscoveredSession> AIAccountDiscovery::antigravityFileSessions(const QString& home) {
  std::vector<AIDiscoveredSession> sessions;
  for (const auto& file : antigravityCredentialFiles(home)) {
    const auto bytes = readFile(file.path);
    // Being readable is enough for a session; the contents matter only for the email.
    if (!bytes) continue;
    const auto email = antigravityCredentialEmail(*bytes);
    AIDiscoveredSession s;
    s.id = stableID(AIProviderKind::antigravity, QStringLiteral("session|") + file.path);
    s.kind = AIProviderKind::antigravity;
    s.label = email;
    s.location = file.path;
    s.sourceLabel = file.source;
    // Files with the same email share a group. Without an email the path stands in, so each such
    // file has its own group.
    s.accountGroupID = stableID(AIProviderKind::antigravity, QStringLiteral("account|") + email.value_or(file.path));
    sessions.push_back(std::move(s));
  }
  // The source names are already distinct, so no numbering is needed here.
  return sessions;
}

}  // namespace zazur
