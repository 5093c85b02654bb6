/*
 * Builds small home folders on disk and checks which Claude, Codex and Antigravity sessions
 * discovery finds in them. For Claude the path has two steps: candidate folders are listed first,
 * then each becomes a session only if a credential file or a keychain service name backs it.
 * Sessions carry two hashed ids, one for the place they were found and one for the account, so
 * several sessions can share an account group. Cases that touch the disk own a separate FakeHome
 * and share no state. The last case covers a guard that turns a switch off around a callback and
 * puts it back.
 */
#include "core/aiusage/AIAccountDiscovery.h"
#include "core/aiusage/ClaudeUsageParser.h"
#include "core/aiusage/InteractionSwitchGuard.h"

#include "AIUsageTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zazur;
using Discovery = AIAccountDiscovery;

namespace {

// A temporary home folder for one case, with a folder outside it for links
// that must not be followed.
class FakeHome {
 public:
  // The home sits two levels below the temporary root, so outside() can be a real folder that is
  // not under it while tree() still sees both.
  QString home() const { return root_.path() + QStringLiteral("/home/me"); }
  QString outside() const { return root_.path() + QStringLiteral("/elsewhere"); }
  QString path(const QString& relative) const { return home() + QLatin1Char('/') + relative; }

  // Only the two top folders exist at first. Cases rely on that: a folder such as .claude is
  // absent until a case makes it.
  FakeHome() {
    QDir().mkpath(home());
    QDir().mkpath(outside());
  }
  void dir(const QString& relative) const { QDir().mkpath(path(relative)); }
  // Parents are made first because opening a file for writing does not create folders. The default
  // "{}" is valid JSON without fields, so the file exists as a credential but names no account.
  void file(const QString& relative, const QByteArray& contents = "{}") const {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile f(path(relative));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
  }
  // The first argument of QFile::link is what the link points to, the second is the link itself.
  // The target need not exist, which lets a case make a dangling link or create the target later.
  void link(const QString& relative, const QString& target) const {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    EXPECT_TRUE(QFile::link(target, path(relative)));
  }
  // Every entry below the root with its size and modification time.
  QStringList tree() const {
    QStringList out;
    // Hidden is needed because almost all names here begin with a dot. Links to folders are listed
    // but not entered, as FollowSymlinks is not set.
    QDirIterator it(root_.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      const QFileInfo info = it.fileInfo();
      out << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, so two listings can only be compared once sorted.
    out.sort();
    return out;
  }

 private:
  // Removes the whole tree when the case ends. Its path differs from run to run, so expectations
  // are built from home() or cut down with relative().
  QTemporaryDir root_;
};

// The three values are filled in by one arg call, so a percent sign inside a value is not taken
// for a placeholder. The organization type is fixed, and the cases below expect it to read as the
// plan "Pro".
QByteArray claudeAccount(const QString& accountUuid, const QString& email, const QString& org = QStringLiteral("org-1")) {
  return QStringLiteral(R"({"oauthAccount":{"accountUuid":"%1","emailAddress":"%2","organizationUuid":"%3","organizationType":"claude_pro"}})")
      .arg(accountUuid, email, org)
      .toUtf8();
}

// The e-mail exists only inside the id token. Without one the token is left out and the account id
// alone identifies the login.
QByteArray codexAuth(const QString& account, const std::optional<QString>& email = {}) {
  QJsonObject tokens{{QStringLiteral("account_id"), account}, {QStringLiteral("access_token"), QStringLiteral("t")}};
  if (email) tokens.insert(QStringLiteral("id_token"), test::jwt({{QStringLiteral("email"), *email}}));
  return json::compact(QJsonObject{{QStringLiteral("tokens"), tokens}});
}

// The slash is part of the prefix test, so a sibling such as /home/me2 is not cut. Paths outside
// the home come back whole.
QStringList relative(const FakeHome& h, const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) out << (p.startsWith(h.home() + QLatin1Char('/')) ? p.mid(h.home().size() + 1) : p);
  return out;
}

// Keeps the order of the sessions, so a comparison of labels also checks their order.
QStringList labels(const std::vector<AIDiscoveredSession>& sessions) {
  QStringList out;
  for (const auto& s : sessions) out << s.sourceLabel;
  return out;
}

}  // namespace

// A stable id is the provider's name, a colon and the first twelve hex digits of the hash. "X"
// gives the hash of "x", so the identity is lowercased before hashing.
TEST(AIAccountDiscovery, StableIDsAndSuffixes) {
  // SHA-256 of "x" begins 2d711642b726b044.
  EXPECT_EQ(Discovery::stableID(AIProviderKind::claude, QStringLiteral("X")), QStringLiteral("claude:2d711642b726"));
  EXPECT_EQ(Discovery::stableID(AIProviderKind::geminiCLI, QStringLiteral("x")), QStringLiteral("gemini-cli:2d711642b726"));
  // The keychain suffix is eight hex digits and, unlike a stable id, depends on case: a path
  // spelled differently leads to another keychain entry.
  EXPECT_EQ(Discovery::claudeKeychainSuffix(QStringLiteral("/Users/me/.claude")), QStringLiteral("0bd83d07"));
  EXPECT_NE(Discovery::claudeKeychainSuffix(QStringLiteral("X")), Discovery::claudeKeychainSuffix(QStringLiteral("x")));
}

TEST(AIAccountDiscovery, ManagedFolders) {
  FakeHome h;
  // Numbering starts at 1 even while the accounts folder itself does not exist.
  EXPECT_EQ(relative(h, {Discovery::nextManagedDirectory(QStringLiteral("claude"), h.home())}),
            QStringList{".local/share/Zazur/accounts/claude-1"});
  h.dir(QStringLiteral(".local/share/Zazur/accounts/claude-1"));
  // A plain file takes its number as well as a folder would, and codex-2 takes none from claude.
  // With 1 and 3 in use the answer is the first gap, 2, and not the highest plus one, 4.
  h.file(QStringLiteral(".local/share/Zazur/accounts/claude-3"));
  h.dir(QStringLiteral(".local/share/Zazur/accounts/codex-2"));
  EXPECT_EQ(relative(h, {Discovery::nextManagedDirectory(QStringLiteral("claude"), h.home())}),
            QStringList{".local/share/Zazur/accounts/claude-2"});
  // The call only proposes a path. Making the folder is left to the caller, so asking twice gives
  // the same name.
  EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral(".local/share/Zazur/accounts/claude-2"))));
  const QString root = Discovery::managedAccountsRoot(h.home());
  // Only a direct child of the accounts root is managed. The root itself is not, with or without a
  // trailing slash, nor is anything deeper.
  EXPECT_FALSE(Discovery::isManagedDirectory(root, h.home()));
  EXPECT_FALSE(Discovery::isManagedDirectory(root + QStringLiteral("/"), h.home()));
  EXPECT_TRUE(Discovery::isManagedDirectory(root + QStringLiteral("/claude-1/"), h.home()));
  EXPECT_FALSE(Discovery::isManagedDirectory(root + QStringLiteral("/claude-1/inner"), h.home()));
  // This path begins with the root but resolves to Zazur/x, beside the accounts folder. A plain
  // prefix comparison would accept it.
  EXPECT_FALSE(Discovery::isManagedDirectory(root + QStringLiteral("/claude-1/../../x"), h.home()));
  EXPECT_FALSE(Discovery::isManagedDirectory(h.path(QStringLiteral(".claude")), h.home()));
}

TEST(AIAccountDiscovery, ClaudeCandidateOrderAndDeduplication) {
  FakeHome h;
  // The last folder has no leading dot and lies under projects, so it can enter the list only
  // through the link made below. .config/other and codex-1 must stay out altogether.
  for (const char* d : {".claude", ".claude-work", ".claude-accounts/b", ".claude-accounts/a", ".config/claude",
                        ".config/claude-accounts/x", ".config/other", ".local/share/Fennox/provider-accounts/p1",
                        ".local/share/Zazur/accounts/claude-2", ".local/share/Zazur/accounts/claude-1",
                        ".local/share/Zazur/accounts/codex-1", "projects/claude-inside"})
    h.dir(QString::fromUtf8(d));
  // Both names fit the .claude pattern but are files, and candidates must be folders.
  h.file(QStringLiteral(".claude.json"));
  h.file(QStringLiteral(".claude-notes"));
  // Links to folders count wherever they point (the user's own dotfiles).
  h.link(QStringLiteral(".claude-linked"), h.path(QStringLiteral("projects/claude-inside")));
  // This link and the next lead to the same folder, yet both are expected: duplicates are judged
  // by path, not by where a link ends.
  h.link(QStringLiteral(".claude-elsewhere"), h.outside());
  h.link(QStringLiteral(".claude-accounts/z-elsewhere"), h.outside());
  // A link without a target is not a folder and must be dropped.
  h.link(QStringLiteral(".claude-dangling"), h.path(QStringLiteral("missing")));

  const auto candidates = [&](const AIEnvironment& env) {
    return relative(h, Discovery::claudeCandidateDirectories(h.home(), env));
  };
  // The order matters because it becomes the order of the sessions. The default folder leads, then
  // come the other top-level matches, then the children of the two claude-accounts folders, and
  // the managed folders close the list. Within a group the names are sorted.
  const QStringList expected{".claude",
                             ".claude-accounts",
                             ".claude-elsewhere",
                             ".claude-linked",
                             ".claude-work",
                             ".config/claude",
                             ".config/claude-accounts",
                             ".local/share/Fennox/provider-accounts/p1",
                             ".claude-accounts/a",
                             ".claude-accounts/b",
                             ".claude-accounts/z-elsewhere",
                             ".config/claude-accounts/x",
                             ".local/share/Zazur/accounts/claude-1",
                             ".local/share/Zazur/accounts/claude-2"};
  EXPECT_EQ(candidates({}), expected);
  // A value of nothing but white space counts as unset.
  EXPECT_EQ(candidates({{QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("  \n")}}), expected);
  // The same folder named twice stands once, at its first place.
  QStringList viaEnv = expected;
  // The folder from the environment goes to the front. "~/.claude-work/" must have its tilde
  // expanded and its last slash removed before comparison, or the folder would appear a second
  // time further down.
  viaEnv.removeAll(QStringLiteral(".claude-work"));
  viaEnv.prepend(QStringLiteral(".claude-work"));
  EXPECT_EQ(candidates({{QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("~/.claude-work/")}}), viaEnv);
  // Naming the default folder changes nothing, since it already stands first.
  EXPECT_EQ(candidates({{QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("~/.claude/")}}), expected);
  // A folder the user names in the environment is taken even outside the home.
  EXPECT_EQ(candidates({{QStringLiteral("CLAUDE_CONFIG_DIR"), h.outside()}}).first(), h.outside());
}

TEST(AIAccountDiscovery, ClaudeSessions) {
  FakeHome h;
  // The default account file lies beside .claude, not in it. It carries an e-mail, which is enough
  // for the default session although the folder is never made.
  h.file(QStringLiteral(".claude.json"), claudeAccount(QStringLiteral("acc-1"), QStringLiteral("me@x.com")));
  h.dir(QStringLiteral(".claude-work"));
  h.file(QStringLiteral(".claude-work/.credentials.json"));
  // The same account id in capitals, to show that account groups ignore case.
  h.file(QStringLiteral(".claude-work/.claude.json"), claudeAccount(QStringLiteral("ACC-1"), QStringLiteral("me@x.com")));
  // An account file without credentials does not make a session outside the default folder, so
  // this one must be missing from the result.
  h.dir(QStringLiteral(".claude-only-account"));
  h.file(QStringLiteral(".claude-only-account/.claude.json"), claudeAccount(QStringLiteral("acc-9"), QStringLiteral("z@x.com")));
  h.dir(QStringLiteral(".claude-bare"));
  h.file(QStringLiteral(".claude-bare/.credentials.json"));
  // Left empty on purpose: only the keychain service name built below speaks for it.
  h.dir(QStringLiteral(".claude-keychain"));
  h.dir(QStringLiteral(".claude-linked-file"));
  h.link(QStringLiteral(".claude-linked-file/.credentials.json"), h.outside() + QStringLiteral("/creds"));
  // Creates the link's target as an empty file. The session is still expected, so the credential
  // file counts by being there, not by its contents.
  QFile(h.outside() + QStringLiteral("/creds")).open(QIODevice::WriteOnly);
  for (const char* d : {"claude-1", "claude-2", "claude-3"}) {
    h.dir(QStringLiteral(".local/share/Zazur/accounts/") + QString::fromUtf8(d));
    h.file(QStringLiteral(".local/share/Zazur/accounts/%1/.credentials.json").arg(QString::fromUtf8(d)));
  }
  // The suffix is a hash of the exact path text, so it has to be taken from the normalized folder.
  // Any other spelling would yield a service name that discovery does not look for.
  const QString keychainDir = Discovery::normalizedDirectory(h.path(QStringLiteral(".claude-keychain")));
  const QSet<QString> services{Discovery::claudeKeychainBase() + QLatin1Char('-') + Discovery::claudeKeychainSuffix(keychainDir)};

  // Taken after the whole setup, so any difference later comes from discovery.
  const auto before = h.tree();
  const auto sessions =
      Discovery::claudeSessions(h.home(), Discovery::claudeCandidateDirectories(h.home(), {}), services);
  EXPECT_EQ(h.tree(), before);  // discovery writes nothing
  // Sessions keep the candidate order. Managed folders share one label, with a number from the
  // second on.
  EXPECT_EQ(labels(sessions), (QStringList{"Claude Code (~/.claude)", "Claude Code (~/.claude-bare)",
                                           "Claude Code (~/.claude-keychain)", "Claude Code (~/.claude-linked-file)",
                                           "Claude Code (~/.claude-work)",
                                           "Claude Code (Zazur)", "Claude Code (Zazur) 2", "Claude Code (Zazur) 3"}));
  const auto& d = sessions[0];
  EXPECT_TRUE(d.isDefault);
  EXPECT_FALSE(QFileInfo::exists(d.location));  // the default folder need not exist
  EXPECT_EQ(d.label, QStringLiteral("me@x.com"));
  EXPECT_EQ(d.plan, QStringLiteral("Pro"));
  EXPECT_EQ(d.organizationUUID, QStringLiteral("org-1"));
  EXPECT_EQ(d.accountFile, h.path(QStringLiteral(".claude.json")));
  EXPECT_EQ(d.keychainServices, ClaudeUsageParser::keychainServices(d.location, true));
  // The session id hashes the location and the group id hashes the account. This is what lets one
  // account in two folders stay two sessions.
  EXPECT_EQ(d.id, Discovery::stableID(AIProviderKind::claude, QStringLiteral("session|") + d.location));
  // Same account id in two folders: one account group, two sessions.
  EXPECT_EQ(sessions[4].accountGroupID, d.accountGroupID);
  EXPECT_NE(sessions[4].id, d.id);
  // Without an account file the identity is the folder.
  EXPECT_EQ(sessions[1].accountGroupID,
            Discovery::stableID(AIProviderKind::claude, QStringLiteral("account|dir:") + sessions[1].location));
  EXPECT_FALSE(sessions[1].label);
  // Index 5 is the first managed folder and index 4 is .claude-work, the last one found in the
  // home itself.
  EXPECT_TRUE(sessions[5].isManagedByZazur);
  EXPECT_FALSE(sessions[4].isManagedByZazur);
}

// The candidate list is empty in the first calls: the default folder is considered regardless, but
// needs an e-mail, credentials or a keychain entry to count.
TEST(AIAccountDiscovery, DefaultClaudeFolderQualification) {
  FakeHome h;
  EXPECT_TRUE(Discovery::claudeSessions(h.home(), {}, {}).empty());
  h.file(QStringLiteral(".claude.json"), claudeAccount(QStringLiteral("a"), QStringLiteral("  ")));
  EXPECT_TRUE(Discovery::claudeSessions(h.home(), {}, {}).empty());  // no e-mail
  const QString d = Discovery::normalizedDirectory(h.path(QStringLiteral(".claude")));
  // The default folder uses the service name without a suffix. With it the session appears
  // although .claude does not exist yet and the e-mail is blank.
  EXPECT_EQ(Discovery::claudeSessions(h.home(), {}, {Discovery::claudeKeychainBase()}).size(), 1u);
  h.dir(QStringLiteral(".claude"));
  h.file(QStringLiteral(".claude/.credentials.json"));
  // The outer account file has to go, so that the label can only come from the one inside the
  // folder.
  QFile::remove(h.path(QStringLiteral(".claude.json")));
  h.file(QStringLiteral(".claude/.claude.json"), claudeAccount(QStringLiteral("a"), QStringLiteral("in@x.com")));
  // The default folder is passed as a candidate too, and must still give one session and not two.
  const auto s = Discovery::claudeSessions(h.home(), {d}, {});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].accountFile, d + QStringLiteral("/.claude.json"));
  EXPECT_EQ(s[0].label, QStringLiteral("in@x.com"));
}

TEST(AIAccountDiscovery, ClaudeDesktopSession) {
  FakeHome h;
  h.dir(QStringLiteral(".claude-work"));
  h.file(QStringLiteral(".claude-work/.credentials.json"));
  // The organization is in capitals here and in other spellings below, so the match by
  // organization is tested without regard to case.
  h.file(QStringLiteral(".claude-work/.claude.json"), claudeAccount(QStringLiteral("acc-1"), QStringLiteral("me@x.com"), QStringLiteral("ORG-1")));
  const auto code = Discovery::claudeSessions(h.home(), Discovery::claudeCandidateDirectories(h.home(), {}), {});
  ASSERT_EQ(code.size(), 1u);

  // The desktop account has an id but no e-mail. The id matches the session in .claude-work, so
  // group, label and plan are taken from there.
  auto desktop = Discovery::claudeDesktopSession(QStringLiteral("org-1"), QStringLiteral("/cache"), code,
                                                 ClaudeDesktopAccount{QStringLiteral("acc-1"), std::nullopt});
  EXPECT_EQ(desktop.accountGroupID, code[0].accountGroupID);
  EXPECT_EQ(desktop.label, QStringLiteral("me@x.com"));
  EXPECT_EQ(desktop.plan, QStringLiteral("Pro"));
  EXPECT_EQ(desktop.sourceLabel, QStringLiteral("Claude Desktop"));
  EXPECT_EQ(desktop.location, QStringLiteral("/cache"));
  EXPECT_EQ(desktop.id, Discovery::stableID(AIProviderKind::claude, QStringLiteral("desktop|org-1")));

  // A known account id outranks the organization: org-1 still matches, but acc-2 is someone else,
  // so neither the group nor the plan is borrowed.
  desktop = Discovery::claudeDesktopSession(QStringLiteral("org-1"), QStringLiteral("/cache"), code,
                                            ClaudeDesktopAccount{QStringLiteral("acc-2"), QStringLiteral("two@x.com")});
  EXPECT_NE(desktop.accountGroupID, code[0].accountGroupID);
  EXPECT_EQ(desktop.label, QStringLiteral("two@x.com"));
  EXPECT_FALSE(desktop.plan);

  // With no account known the organization decides. Only the comparison ignores case; the session
  // keeps the spelling it was given.
  desktop = Discovery::claudeDesktopSession(QStringLiteral("Org-1"), QStringLiteral("/cache"), code, std::nullopt);
  EXPECT_EQ(desktop.accountGroupID, code[0].accountGroupID);  // by organization
  EXPECT_EQ(desktop.organizationUUID, QStringLiteral("Org-1"));
  // Nothing matches, so the organization itself becomes the identity and there is no label to
  // show.
  desktop = Discovery::claudeDesktopSession(QStringLiteral("org-9"), QStringLiteral("/cache"), code, std::nullopt);
  EXPECT_EQ(desktop.accountGroupID, Discovery::stableID(AIProviderKind::claude, QStringLiteral("org|org-9")));
  EXPECT_FALSE(desktop.label);
}

TEST(AIAccountDiscovery, CodexSessions) {
  FakeHome h;
  h.file(QStringLiteral(".codex/auth.json"), codexAuth(QStringLiteral("acc"), QStringLiteral("me@x.com")));
  // Two folders with one account and no e-mail: they should share a group but keep separate
  // session ids.
  h.file(QStringLiteral(".codex-a/auth.json"), codexAuth(QStringLiteral("other")));
  h.file(QStringLiteral(".codex-b/auth.json"), codexAuth(QStringLiteral("other")));
  // A file that is not JSON gives no session and must not stop the search of the others.
  h.file(QStringLiteral(".codex-broken/auth.json"), "not json");
  // A linked credential file and a linked folder count like the real ones.
  h.dir(QStringLiteral(".codex-linkfile"));
  QFile out(h.outside() + QStringLiteral("/auth.json"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(codexAuth(QStringLiteral("outside")));
  // Closing writes the buffered bytes out, so discovery can read the file through the links.
  out.close();
  h.link(QStringLiteral(".codex-linkfile/auth.json"), h.outside() + QStringLiteral("/auth.json"));
  h.link(QStringLiteral(".codex-linkdir"), h.outside());
  h.file(QStringLiteral(".local/share/Zazur/accounts/codex-1/auth.json"), codexAuth(QStringLiteral("m")));

  const auto before = h.tree();
  // CODEX_HOME names the default folder here, so it adds no entry and the usual label stays.
  const auto sessions = Discovery::codexSessions(h.home(), {{QStringLiteral("CODEX_HOME"), QStringLiteral("~/.codex")}});
  EXPECT_EQ(h.tree(), before);
  EXPECT_EQ(labels(sessions), (QStringList{"Codex (~/.codex)", "Codex (~/.codex-a)", "Codex (~/.codex-b)",
                                           "Codex (~/.codex-linkdir)", "Codex (~/.codex-linkfile)", "Codex (Zazur)"}));
  EXPECT_TRUE(sessions[0].isDefault);
  EXPECT_EQ(sessions[0].label, QStringLiteral("me@x.com"));
  // For Codex the location is the credential file, whereas for Claude it is the folder.
  EXPECT_EQ(sessions[0].location, h.path(QStringLiteral(".codex/auth.json")));
  EXPECT_EQ(sessions[0].accountGroupID, Discovery::stableID(AIProviderKind::codex, QStringLiteral("account|acc|me@x.com")));
  EXPECT_NE(sessions[1].id, sessions[2].id);
  EXPECT_EQ(sessions[1].accountGroupID, sessions[2].accountGroupID);
  // Both links reach the same credentials, so they are two sessions of one account.
  EXPECT_EQ(sessions[3].accountGroupID, sessions[4].accountGroupID);
  EXPECT_TRUE(sessions[5].isManagedByZazur);

  const auto viaEnv = Discovery::codexSessions(h.home(), {{QStringLiteral("CODEX_HOME"), h.outside()}});
  // The six from before plus the outside folder, which comes right after the default. The link
  // .codex-linkdir leads to the same place and is still kept.
  ASSERT_EQ(viaEnv.size(), 7u);
  EXPECT_EQ(viaEnv[1].sourceLabel, QStringLiteral("Codex (CODEX_HOME)"));
}

TEST(AIAccountDiscovery, AntigravitySessions) {
  FakeHome h;
  // The list holds the places to look, whether or not the files exist. The sessions come only from
  // those that do.
  EXPECT_EQ(Discovery::antigravityCredentialFiles(h.home()).size(), 3u);
  EXPECT_TRUE(Discovery::antigravityFileSessions(h.home()).empty());
  // The blanks around the address must be trimmed, or the label and the group id hashed from it
  // would differ.
  h.file(QStringLiteral(".gemini/antigravity-cli/oauth_creds.json"), R"({"email":" a@x.com "})");
  // No e-mail at all: the session is kept without a label, and its location serves as the account
  // identity.
  h.file(QStringLiteral(".gemini/antigravity-acp/acp_token.json"), "{}");
  // A blank e-mail counts as missing, so the address is taken from the id token instead.
  const QByteArray withToken = json::compact(QJsonObject{
      {QStringLiteral("email"), QStringLiteral("  ")},
      {QStringLiteral("id_token"), test::jwt({{QStringLiteral("email"), QStringLiteral("b@x.com")}})}});
  h.file(QStringLiteral(".gemini/oauth_creds.json"), withToken);
  const auto s = Discovery::antigravityFileSessions(h.home());
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(labels(s), (QStringList{"Antigravity CLI", "Antigravity ACP", "Antigravity (~/.gemini)"}));
  EXPECT_EQ(s[0].label, QStringLiteral("a@x.com"));
  EXPECT_EQ(s[0].accountGroupID, Discovery::stableID(AIProviderKind::antigravity, QStringLiteral("account|a@x.com")));
  EXPECT_FALSE(s[1].label);
  EXPECT_EQ(s[1].accountGroupID,
            Discovery::stableID(AIProviderKind::antigravity, QStringLiteral("account|") + s[1].location));
  EXPECT_EQ(s[2].label, QStringLiteral("b@x.com"));
  // JSON that is not an object, or a token that cannot be decoded, gives no e-mail rather than an
  // error.
  EXPECT_FALSE(Discovery::antigravityCredentialEmail("[1]"));
  EXPECT_FALSE(Discovery::antigravityCredentialEmail(R"({"id_token":"garbage"})"));
}

TEST(InteractionSwitchGuard, RestoresAfterFailureAndAllowsNesting) {
  bool allowed = true;
  QStringList calls;
  // The guard holds no setting of its own: it reads through the first callback and writes through
  // the second, which also logs each write.
  InteractionSwitchGuard guard([&] { return allowed; },
                               [&](bool v) {
                                 allowed = v;
                                 calls << (v ? QStringLiteral("on") : QStringLiteral("off"));
                               });
  // The result of the callback is passed on. A 2 shows that the switch was off while it ran.
  EXPECT_EQ(guard.withInteractionOff([&] { return allowed ? 1 : 2; }), 2);
  EXPECT_TRUE(allowed);
  // The exception must reach the caller, and the switch must be back on by then.
  EXPECT_THROW(guard.withInteractionOff([&]() -> int { throw std::runtime_error("read failed"); }), std::runtime_error);
  EXPECT_TRUE(allowed);
  // Forgets the switches of the two calls above, so the log holds only the nested one.
  calls.clear();
  const int nested = guard.withInteractionOff([&] { return guard.withInteractionOff([&] { return allowed ? 1 : 3; }); });
  EXPECT_EQ(nested, 3);
  EXPECT_TRUE(allowed);
  EXPECT_EQ(calls, (QStringList{"off", "on"}));  // only the outermost call switches
  // With the switch already off, restoring must not turn it on. The callback returns nothing, so
  // this also covers the void case.
  allowed = false;
  guard.withInteractionOff([] {});
  EXPECT_FALSE(allowed);  // the earlier value, whatever it was
}
