/*
 * Turns the sign-in files, databases and chat logs that the AI tools leave under the home folder
 * into accounts and jobs for a refresh. collect() calls one function per wanted tool, and each
 * appends to the same collection: one account record and, at the same index, one job. A job pairs
 * a base snapshot with its work, which is either a finished outcome (an error, or counts read
 * locally) or a web request whose interpret function parses the reply later. No request is sent
 * here. Shared state is limited to the log memory, which carries partly read chat logs from one
 * pass to the next.
 */
#include "Zazur/aiusage/AIUsageSources.h"

#include "core/aiusage/AntigravityQuotaParser.h"
#include "core/aiusage/ClaudeUsageParser.h"
#include "core/aiusage/CodexUsageParser.h"
#include "core/aiusage/CopilotUsageParser.h"
#include "core/aiusage/CursorUsageParser.h"
#include "core/aiusage/GeminiCLIUsageParser.h"
#include "core/aiusage/AIUsageFormatting.h"
#include "core/shell/Json.h"
#include "core/shell/Log.h"
#include "core/shell/RegularFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <cmath>

namespace zazur {

namespace {

// Built on first use, so it does not depend on the order in which static objects of other files
// are set up; C++ makes that first call thread-safe.
const Logger& log() {
  static const Logger logger("AIUsage");
  return logger;
}

// 4 MiB, passed as the size limit when a tool's small text file is read whole into memory.
constexpr qint64 maxCredentialBytes = 4 * 1024 * 1024;

// A tool's credential file as found: absent (sign in), damaged (there, but
// not a whole JSON object: empty, cut short, not a file), or read.
struct CredentialFile {
  // Starts as absent, so a file that was never looked at reads as a missing sign-in, not as
  // damage.
  enum class State { absent, damaged, read } state = State::absent;
  // The raw text is kept beside the parsed object because the Claude and Codex parsers take bytes,
  // while the Antigravity code looks up keys in the object. Both stay empty unless the state is
  // read.
  QByteArray bytes;
  QJsonObject object;
};

// Only a missing file counts as absent. Any other read error, and text that does not parse as a
// JSON object, becomes damaged, so the user is not told to sign in when the file is there but
// unusable.
CredentialFile readCredentialJSON(const QString& path) {
  auto bytes = readRegularFile(path, maxCredentialBytes);
  if (!bytes)
    return {bytes.error() == RegularFileError::missing ? CredentialFile::State::absent : CredentialFile::State::damaged, {}, {}};
  auto object = json::parseObject(*bytes);
  if (!object) return {CredentialFile::State::damaged, {}, {}};
  return {CredentialFile::State::read, std::move(*bytes), std::move(*object)};
}

// The outcome for a damaged credential file. The notice names the tool alone, with no path or
// content, so nothing from the file reaches the log.
AIUsageOutcome damaged(AIProviderKind kind) {
  log().notice(QStringLiteral("%1: the credential file is damaged").arg(rawValue(kind)));
  return std::unexpected(AIUsageFetchError::unreadableFile());
}

// The part of a snapshot that is known before the work has run: who the account is and how it is
// labelled. Its ok status is a starting value and says nothing about the result, which comes from
// the outcome of the job.
AIProviderSnapshot baseSnapshot(const QString& id, AIProviderKind kind, const std::optional<QString>& plan,
                                const std::optional<QString>& label, const std::optional<QString>& source,
                                const std::optional<QString>& group, const QDateTime& now) {
  return AIProviderSnapshot(id, kind, std::nullopt, plan, label, source, group, std::nullopt, AIProviderStatus::ok(),
                            {}, std::nullopt, std::nullopt, now);
}

// Only accounts that Zazur manages get their folder filled in; for the others it stays empty, so a
// tool's own folder is never handed on as one of Zazur's. For a managed Codex account found at
// "accounts/codex-2/auth.json" the folder is "accounts/codex-2".
AIUsageAccountRecord record(const AIDiscoveredSession& s) {
  // Codex sessions are found by their "auth.json"; the account is its folder.
  const QString folder = s.kind == AIProviderKind::codex ? QFileInfo(s.location).path() : s.location;
  return {s.id, s.kind, s.label, s.plan, s.accountGroupID, s.isManagedByZazur, s.isManagedByZazur ? folder : QString()};
}

// A job starts out as needsAuth and is changed only when the file says more: damaged, a parser
// error, an expired token, or a request. An absent file therefore needs no branch of its own, and
// the account still shows up.
void claude(const AIUsageSourceContext& c, AIUsageCollection& out) {
  const auto dirs = AIAccountDiscovery::claudeCandidateDirectories(c.home, c.environment);
  for (const AIDiscoveredSession& s : AIAccountDiscovery::claudeSessions(c.home, dirs, {})) {
    out.accounts.push_back(record(s));
    AIUsageSourceJob job{baseSnapshot(s.id, s.kind, s.plan, s.label, s.sourceLabel, s.accountGroupID, c.now),
                         AIUsageOutcome(std::unexpected(AIUsageFetchError::needsAuth()))};
    // Like discovery, a credentials file the user links in counts wherever
    // the link points.
    const auto file = readCredentialJSON(s.location + QStringLiteral("/") + AIAccountDiscovery::claudeCredentialsFile());
    if (file.state != CredentialFile::State::read) {
      if (file.state == CredentialFile::State::damaged) job.work = damaged(s.kind);
      out.jobs.push_back(std::move(job));
      continue;
    }
    auto credential = ClaudeUsageParser::parseKeychainPayload(file.bytes);
    if (!credential) {
      job.work = AIUsageOutcome(std::unexpected(credential.error()));
    } else if (credential->expiresAt <= c.now) {
      // Checked before any request is built, so a token known to be out of date costs no web call.
      // A token that expires exactly now already counts as expired.
      job.work = AIUsageOutcome(std::unexpected(AIUsageFetchError::credentialExpired()));
    } else {
      // The plan named in the credentials replaces the one discovery found, but only when there is
      // one; otherwise the discovered plan stays in the snapshot.
      if (credential->subscriptionType) job.base.plan = credential->subscriptionType;
      AIUsageRequest request;
      request.url = c.endpoints.claudeUsage;
      request.token = credential->accessToken;
      request.headers = {{"anthropic-beta", "oauth-2025-04-20"}, {"Accept", "application/json"}};
      // Captures nothing, since it runs after the collection is done, when the context and the
      // session of this loop are gone. The time comes in as an argument for the same reason.
      request.interpret = [](const QByteArray& body, const QDateTime& now) -> AIUsageOutcome {
        auto windows = ClaudeUsageParser::parseUsageJSON(body, now);
        // A body that cannot be parsed has no HTTP status to report, so 0 stands in its place.
        if (!windows) return std::unexpected(AIUsageFetchError::badResponse(0));
        AIUsageParsed parsed;
        // The headline must be chosen before the next line moves the windows away.
        parsed.headlineWindowID = ClaudeUsageParser::headlineID(*windows);
        parsed.reading.windows = std::move(*windows);
        return parsed;
      };
      job.work = std::move(request);
    }
    out.jobs.push_back(std::move(job));
  }
}

void codex(const AIUsageSourceContext& c, AIUsageCollection& out) {
  for (const AIDiscoveredSession& s : AIAccountDiscovery::codexSessions(c.home, c.environment)) {
    out.accounts.push_back(record(s));
    AIUsageSourceJob job{baseSnapshot(s.id, s.kind, s.plan, s.label, s.sourceLabel, s.accountGroupID, c.now),
                         AIUsageOutcome(std::unexpected(AIUsageFetchError::needsAuth()))};
    const auto file = readCredentialJSON(s.location);
    // Parses only a file that was read. The needsAuth in the other branch is final for an absent
    // file; for a damaged one the check below replaces it, which is why damage is tested before
    // the credential.
    auto credential = file.state == CredentialFile::State::read
                          ? CodexUsageParser::parseAuthJSON(file.bytes, c.now)
                          : std::expected<CodexUsageParser::Credential, AIUsageFetchError>(
                                std::unexpected(AIUsageFetchError::needsAuth()));
    if (file.state == CredentialFile::State::damaged) {
      job.work = damaged(s.kind);
    } else if (!credential) {
      job.work = AIUsageOutcome(std::unexpected(credential.error()));
    } else {
      AIUsageRequest request;
      request.url = c.endpoints.codexUsage;
      request.token = credential->accessToken;
      request.headers = {{"ChatGPT-Account-Id", credential->accountID.toUtf8()}, {"Accept", "application/json"}};
      request.interpret = [](const QByteArray& body, const QDateTime& now) -> AIUsageOutcome {
        auto usage = CodexUsageParser::parseUsageJSON(body, now);
        if (!usage) return std::unexpected(usage.error());
        // No headline or secondary window is picked here; both ids stay unset, unlike for Claude
        // and Cursor.
        return AIUsageParsed{std::move(*usage), std::nullopt, std::nullopt};
      };
      job.work = std::move(request);
    }
    out.jobs.push_back(std::move(job));
  }
}

// The values Cursor keeps under `keys` in its state database, read only
// (the editor may have it open); missing keys are left out. The file is
// opened here, without following a link and without waiting on a FIFO, and
// must be a regular file of a bounded size that starts with SQLite's header:
// anything else is a damaged database, not a signed-out editor. SQLite then
// opens that very file through its descriptor, so a file swapped in after
// the check is never read, and never writes to it.
struct CursorState {
  // Can be set while values were found too, for example when one key was read and the page of the
  // next was corrupt.
  bool damaged = false;
  QHash<QString, QString> values;
};

// SQLite reads only the pages it needs; the cap only refuses the absurd.
constexpr qint64 maxCursorStateBytes = qint64(4) * 1024 * 1024 * 1024;

// A missing file gives an empty, undamaged state, which the caller reports as signed out. The open
// file object must live until the database is closed, because SQLite reaches the file through its
// descriptor number.
CursorState cursorState(const QString& path, const QStringList& keys) {
  CursorState out;
  auto file = OpenRegularFile::open(path, FileLinks::refuse);
  if (!file) {
    out.damaged = file.error() != RegularFileError::missing;
    return out;
  }
  const QByteArray header = file->readHead(100);
  // The length 16 is given explicitly so that the closing zero byte of SQLite's header text is
  // compared too; a plain C string would stop after 15 characters.
  if (!header.startsWith(QByteArrayView("SQLite format 3\0", 16)) || file->size() > maxCursorStateBytes) {
    out.damaged = true;
    return out;
  }
  // A database in write-ahead-log mode keeps its log beside the file, where a
  // path through the descriptor cannot reach it: read it as it was at the
  // editor's last checkpoint (immutable, without locks). A database with a
  // rollback journal is read under SQLite's usual shared lock, which
  // waits out the editor's writes.
  const bool writeAheadLog = header.size() >= 20 && header.at(18) == 2 && header.at(19) == 2;
  sqlite3* db = nullptr;
  // The path under /proc/self/fd is specific to Linux. The query part after the question mark
  // takes effect only because the open call passes SQLITE_OPEN_URI.
  const QByteArray uri = QByteArrayLiteral("file:/proc/self/fd/") + QByteArray::number(file->descriptor()) +
                         (writeAheadLog ? "?mode=ro&immutable=1" : "?mode=ro");
  if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails, and it has to be closed as well;
    // closing a null handle does nothing.
    sqlite3_close(db);
    out.damaged = true;
    return out;
  }
  // Waits up to half a second for a lock held by the editor before giving up with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 500);
  sqlite3_stmt* statement = nullptr;
  // SQLite opens files lazily, so preparing the statement is the first step that reads the schema.
  // A damaged file or a missing table often shows here and not when opening.
  if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = ?1", -1, &statement, nullptr) == SQLITE_OK) {
    for (const QString& key : keys) {
      const QByteArray k = key.toUtf8();
      // A statement that has been stepped must be reset before it takes a new binding, and one
      // statement serves all the keys. On the first round the reset has no effect.
      sqlite3_reset(statement);
      sqlite3_bind_text(statement, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
      const int step = sqlite3_step(statement);
      if (step == SQLITE_CORRUPT || step == SQLITE_NOTADB) out.damaged = true;
      // A key without a row is left out, and so is one whose step fails; only the two codes above
      // mark the database as damaged.
      if (step != SQLITE_ROW) continue;
      const int type = sqlite3_column_type(statement, 0);
      if (type != SQLITE_TEXT && type != SQLITE_BLOB) continue;
      const int size = sqlite3_column_bytes(statement, 0);
      // Empty values and those above 65,536 bytes are treated as if the key were missing.
      if (size <= 0 || size > 64 * 1024) continue;
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      // Copies the bytes at once: SQLite's pointer is valid only until the statement is stepped
      // again, reset or finalized.
      out.values.insert(key, QString::fromUtf8(bytes, size).trimmed());
    }
  } else {
    const int error = sqlite3_errcode(db);
    // A busy editor is not damage; a database without its table, or one
    // that is not a database, is.
    out.damaged = error != SQLITE_BUSY && error != SQLITE_LOCKED;
  }
  // Must come before the close, which refuses to close a connection that still has a statement.
  // After a failed prepare the statement is null, and finalizing that does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

void cursor(const AIUsageSourceContext& c, AIUsageCollection& out) {
  const QString path = c.home + QStringLiteral("/.config/Cursor/User/globalStorage/state.vscdb");
  const QString tokenKey = QStringLiteral("cursorAuth/accessToken");
  const QString emailKey = QStringLiteral("cursorAuth/cachedEmail");
  const QString planKey = QStringLiteral("cursorAuth/stripeMembershipType");
  // The link test lets a dangling link through, for which exists() is false: something is there,
  // so the account is listed. With nothing at the path, Cursor is taken as not installed and adds
  // no account.
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return;
  const CursorState found = cursorState(path, {tokenKey, emailKey, planKey});
  const auto& state = found.values;
  // One editor has one sign-in, so the tool's name serves as the id, and it stays the same when
  // another user signs in. Copilot and Gemini CLI do likewise.
  const QString id = rawValue(AIProviderKind::cursor);
  const auto email = AIUsageFormatting::nonEmpty(state.value(emailKey));
  const auto plan = AIUsageFormatting::formatPlanName(AIUsageFormatting::nonEmpty(state.value(planKey)));
  out.accounts.push_back({id, AIProviderKind::cursor, email, plan, std::nullopt, false, {}});
  AIUsageSourceJob job{baseSnapshot(id, AIProviderKind::cursor, plan, email, QStringLiteral("Cursor"), std::nullopt, c.now),
                       AIUsageOutcome(std::unexpected(AIUsageFetchError::needsAuth()))};
  const QString token = state.value(tokenKey);
  const auto subject = token.isEmpty() ? std::nullopt : CursorUsageParser::subject(token);
  // A token that is no JSON Web Token was damaged, not signed out.
  if (found.damaged || (!token.isEmpty() && !subject)) job.work = damaged(AIProviderKind::cursor);
  // The job leaves here as damaged or needsAuth, as set above. With a usable token the code goes
  // on even if the database was marked damaged, and the expiry error or the request then replaces
  // that mark.
  if (token.isEmpty() || !subject) {
    out.jobs.push_back(std::move(job));
    return;
  }
  if (CursorUsageParser::isJWTExpired(token, c.now)) {
    job.work = AIUsageOutcome(std::unexpected(AIUsageFetchError::credentialExpired()));
    out.jobs.push_back(std::move(job));
    return;
  }
  // The web session cookie is the user id and the token, joined by "::".
  const QString user = subject->contains(QLatin1Char('|')) ? subject->section(QLatin1Char('|'), -1) : *subject;
  AIUsageRequest request;
  request.url = c.endpoints.cursorUsage;
  request.scheme = AIUsageRequest::Scheme::cookie;
  request.cookieName = QByteArrayLiteral("WorkosCursorSessionToken");
  // For a subject of "auth0|user_1" the user is "user_1" and the cookie value is "user_1%3A%3A"
  // followed by the token. The separator is written already encoded; the token needs no encoding,
  // since a JSON Web Token consists of base64url characters and dots.
  request.token = AISecret(QString::fromLatin1(QUrl::toPercentEncoding(user)) + QStringLiteral("%3A%3A") + token);
  request.headers = {{"Accept", "application/json"}};
  request.interpret = [](const QByteArray& body, const QDateTime&) -> AIUsageOutcome {
    auto usage = CursorUsageParser::parseUsageJSON(body);
    if (!usage) return std::unexpected(usage.error());
    AIUsageParsed parsed{std::move(*usage), std::nullopt, std::nullopt};
    // The order of the parser's windows decides what is shown: the first is the headline, the
    // second, if there is one, the secondary.
    if (!parsed.reading.windows.empty()) parsed.headlineWindowID = parsed.reading.windows[0].id;
    if (parsed.reading.windows.size() > 1) parsed.secondaryWindowID = parsed.reading.windows[1].id;
    return parsed;
  };
  job.work = std::move(request);
  out.jobs.push_back(std::move(job));
}

// Unlike the credential files above, a hosts file that cannot be read, or that yields neither user
// nor token, adds no account at all. A user name without a token does add one, with needsAuth as
// its outcome.
void copilot(const AIUsageSourceContext& c, AIUsageCollection& out) {
  const QString path = c.home + QLatin1Char('/') + CopilotUsageParser::hostsFilePath();
  const auto bytes = readRegularFile(path, maxCredentialBytes);
  if (!bytes) return;
  const auto hosts = CopilotUsageParser::parseHostsYAML(QString::fromUtf8(*bytes));
  if (!hosts.username && !hosts.token) return;
  const QString id = rawValue(AIProviderKind::copilot);
  out.accounts.push_back({id, AIProviderKind::copilot, hosts.username, std::nullopt, std::nullopt, false, {}});
  AIUsageSourceJob job{baseSnapshot(id, AIProviderKind::copilot, std::nullopt, hosts.username,
                                    QStringLiteral("GitHub CLI"), std::nullopt, c.now),
                       AIUsageOutcome(std::unexpected(AIUsageFetchError::needsAuth()))};
  if (hosts.token && !hosts.token->isEmpty()) {
    AIUsageRequest request;
    request.url = c.endpoints.copilotUser;
    request.scheme = AIUsageRequest::Scheme::token;
    request.token = *hosts.token;
    request.headers = {{"Accept", "application/json"}};
    request.interpret = [](const QByteArray& body, const QDateTime&) -> AIUsageOutcome {
      auto usage = CopilotUsageParser::parseUsageJSON(body);
      if (!usage) return std::unexpected(usage.error());
      return AIUsageParsed{std::move(*usage), std::nullopt, std::nullopt};
    };
    // Gives 404 its own meaning for this service: the account has nothing to measure. An empty
    // result leaves the other statuses without a special meaning.
    request.statusMeaning = [](int status) -> std::optional<AIUsageFetchError> {
      if (status == 404) return AIUsageFetchError::nothingMetered(AIUnmeteredReason::copilotNoActiveSubscription);
      return std::nullopt;
    };
    job.work = std::move(request);
  }
  out.jobs.push_back(std::move(job));
}

void antigravity(const AIUsageSourceContext& c, AIUsageCollection& out) {
  for (const AIDiscoveredSession& s : AIAccountDiscovery::antigravityFileSessions(c.home)) {
    out.accounts.push_back(record(s));
    AIUsageSourceJob job{baseSnapshot(s.id, s.kind, s.plan, s.label, s.sourceLabel, s.accountGroupID, c.now),
                         AIUsageOutcome(std::unexpected(AIUsageFetchError::needsAuth()))};
    const auto file = readCredentialJSON(s.location);
    // These lookups are harmless before the state is checked: the object is empty unless the file
    // was read, and a missing key gives an undefined value that is not a string.
    const QJsonValue token = file.object.value(QStringLiteral("access_token"));
    const QJsonValue expiry = file.object.value(QStringLiteral("expiry_date"));
    if (file.state == CredentialFile::State::damaged) job.work = damaged(s.kind);
    if (file.state != CredentialFile::State::read || !token.isString() || token.toString().trimmed().isEmpty()) {
      out.jobs.push_back(std::move(job));
      continue;
    }
    // The file holds milliseconds and the clock gives whole seconds, so the value is divided
    // first: 1700000000500 becomes 1700000000.5, still valid at second 1700000000 and expired at
    // 1700000001. A missing or non-numeric expiry does not block the request.
    if (expiry.isDouble() && std::isfinite(expiry.toDouble()) && expiry.toDouble() / 1000.0 <= double(c.now.toSecsSinceEpoch())) {
      job.work = AIUsageOutcome(std::unexpected(AIUsageFetchError::credentialExpired()));
      out.jobs.push_back(std::move(job));
      continue;
    }
    AIUsageRequest request;
    request.url = c.endpoints.antigravityQuota;
    request.method = QByteArrayLiteral("POST");
    request.body = QByteArrayLiteral("{}");
    request.token = AISecret(token.toString());
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.interpret = [](const QByteArray& body, const QDateTime& now) -> AIUsageOutcome {
      auto windows = AntigravityQuotaParser::parse(body, now);
      if (windows.empty()) return std::unexpected(AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported));
      // Must run before the return below, which moves the windows into the result.
      const auto selection = AntigravityQuotaParser::selectHeadlineAndSecondary(windows);
      return AIUsageParsed{{std::move(windows), std::nullopt}, selection.headlineID, selection.secondaryID};
    };
    job.work = std::move(request);
    out.jobs.push_back(std::move(job));
  }
}

// Reads what is new of one chat log into `memory` within the pass's time
// budget; false when the log is left (partly) unread this pass.
bool readChatLog(const QString& path, AIUsageLogMemory::Log& memory, const QElapsedTimer& pass, int budgetMs) {
  auto file = OpenRegularFile::open(path, FileLinks::refuse);
  if (!file) {
    memory = {};
    return false;
  }
  if (memory.size != file->size() || memory.modified != file->lastModified()) {
    memory = {};
    memory.size = file->size();
    memory.modified = file->lastModified();
  }
  // Stands before the time check so that a finished, unchanged log still counts as read when the
  // budget is already spent.
  if (memory.complete) return memory.skippedLines == 0;
  if (pass.elapsed() >= budgetMs) return false;
  if (memory.position > 0 && !file->seek(memory.position)) return false;
  bool outOfTime = false;
  int lines = 0;
  while (const auto line = file->readLine(AIUsageSources::maxLogLineBytes)) {
    memory.log.addLine(*line);
    // Looks at the clock only every 256 lines to keep the loop cheap, so a pass can run over its
    // budget by the time those lines take.
    if (++lines % 256 == 0 && pass.elapsed() >= budgetMs) {
      outOfTime = true;
      break;
    }
  }
  // Added up, not replaced, because a long log may be read over several passes, each with a newly
  // opened file.
  memory.skippedLines += file->skippedLongLines();
  // After a read error the entries gathered so far are dropped too, and the log starts afresh at
  // the next pass.
  if (file->failed()) {
    memory = {};
    return false;
  }
  memory.position = file->position();
  memory.complete = !outOfTime;
  return memory.complete && memory.skippedLines == 0;
}

void gemini(const AIUsageSourceContext& c, AIUsageCollection& out) {
  const QDir tmp(c.home + QStringLiteral("/.gemini/tmp"));
  if (!tmp.exists()) return;
  // The month is the one in the user's time zone. At 23:30 UTC on 31 March, a zone two hours ahead
  // is already in April, so the month starts at 22:00 UTC on 31 March.
  const QDateTime local = c.now.toTimeZone(c.zone);
  const QDateTime monthStart(QDate(local.date().year(), local.date().month(), 1), QTime(0, 0), c.zone);
  // Without a memory from the caller a temporary one is used, and the logs are then read from the
  // start on each pass.
  const auto memory = c.logMemory ? c.logMemory : std::make_shared<AIUsageLogMemory>();
  QElapsedTimer pass;
  // One timer covers all projects, so the budget limits the whole pass, not a single log.
  pass.start();
  GeminiCLIUsageParser::Summary total;
  bool found = false;
  int skipped = 0;
  QSet<QString> seen;
  for (const QFileInfo& project : tmp.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (project.isSymLink()) continue;
    const QDir chats(project.filePath() + QStringLiteral("/chats"));
    if (!chats.exists() || QFileInfo(chats.path()).isSymLink()) continue;
    // Set by the chats folder alone: a user with no chats this month still gets an account, with
    // nothing counted.
    found = true;
    for (const QFileInfo& file : chats.entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::System, QDir::Name)) {
      // A log last written before this month began cannot hold entries of this month, so it is not
      // opened.
      if (file.isSymLink() || file.lastModified() < monthStart) continue;
      const QString path = file.filePath();
      seen.insert(path);
      // Inside this loop the name hides the logger function log(), which is reachable again once
      // the loop ends.
      AIUsageLogMemory::Log& log = memory->logs[path];
      if (!readChatLog(path, log, pass, c.logTimeBudgetMs)) ++skipped;
      total += GeminiCLIUsageParser::summarize(log.log.entries(), c.now, c.zone);
    }
  }
  // Forgets logs not met in this pass, such as deleted ones or those last written before this
  // month, so that the memory does not keep growing.
  for (auto it = memory->logs.begin(); it != memory->logs.end();)
    it = seen.contains(it.key()) ? std::next(it) : memory->logs.erase(it);
  if (!found) return;
  if (skipped > 0) log().notice(QStringLiteral("Gemini CLI: %1 chat logs left out of this count").arg(skipped));
  const QString id = rawValue(AIProviderKind::geminiCLI);
  out.accounts.push_back({id, AIProviderKind::geminiCLI, std::nullopt, QStringLiteral("Local"), std::nullopt, false, {}});
  // The last value marks the count as partial when a log was left out or not read to its end.
  AIUsageParsed parsed{{total.windows(), QStringLiteral("Local")}, std::nullopt, std::nullopt, skipped > 0};
  out.jobs.push_back({baseSnapshot(id, AIProviderKind::geminiCLI, QStringLiteral("Local"), std::nullopt,
                                   QStringLiteral("Gemini CLI (~/.gemini)"), std::nullopt, c.now),
                      AIUsageOutcome(std::move(parsed))});
}

}  // namespace

// Maps an HTTP failure to an error. A Retry-After of "120" gives rateLimited(120); a date, a
// negative number or "inf" gives 0, meaning that no usable wait was named.
AIUsageFetchError AIUsageSources::failureForStatus(int status, const QByteArray& retryAfter) {
  if (status == 401 || status == 403) return AIUsageFetchError::needsAuth();
  if (status == 429) {
    bool ok = false;
    const double seconds = retryAfter.trimmed().toDouble(&ok);
    return AIUsageFetchError::rateLimited(ok && std::isfinite(seconds) && seconds > 0 ? seconds : 0);
  }
  return AIUsageFetchError::badResponse(status);
}

// The order of these calls fixes the order of accounts and jobs in the result. A tool that is not
// wanted is skipped before its files are touched.
AIUsageCollection AIUsageSources::collect(const AIUsageSourceContext& c) {
  AIUsageCollection out;
  const auto wants = [&](AIProviderKind k) { return c.kinds.count(k) > 0; };
  if (wants(AIProviderKind::claude)) claude(c, out);
  if (wants(AIProviderKind::antigravity)) antigravity(c, out);
  if (wants(AIProviderKind::codex)) codex(c, out);
  if (wants(AIProviderKind::cursor)) cursor(c, out);
  if (wants(AIProviderKind::copilot)) copilot(c, out);
  if (wants(AIProviderKind::geminiCLI)) gemini(c, out);
  return out;
}

}  // namespace zazur
