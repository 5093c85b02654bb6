#pragma once
// Where each AI tool's usage comes from, gathered in one pass over the home
// folder: the accounts discovery finds, the credential each one reads from the
// tool's own files, and either a reading made from local files (the Gemini
// command-line logs) or the web request that the service sends for it. The
// pass only reads files and is meant to run off the GUI thread; the web
// answers come back through `interpret`.
//
// Sources by tool:
//  - Claude Code: each configuration folder's ".credentials.json" → the OAuth
//    usage endpoint.
//  - Codex: each "auth.json" → the usage endpoint, with the account id.
//  - Copilot: the GitHub command-line program's "hosts.yml" → the Copilot
//    user endpoint.
//  - Antigravity: its OAuth credential files → the quota endpoint.
//  - Gemini CLI: the chat logs under "~/.gemini/tmp/<project>/chats", read
//    line by line within a time budget per pass; a log is read again only
//    when its size or time changed, and one that could not be read (or not
//    within the budget, which the next pass continues) marks the reading
//    incomplete.
//  - Cursor: the editor's state database ("state.vscdb", read only) → the
//    usage summary, with the web session cookie made from its token.

#include "core/aiusage/AIAccountDiscovery.h"
#include "core/aiusage/AISecret.h"
#include "core/aiusage/AIUsageFetchError.h"
#include "core/aiusage/AIProviderSnapshot.h"
#include "core/aiusage/GeminiCLIUsageParser.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace zazur {

struct AIUsageEndpoints {
  QUrl claudeUsage{QStringLiteral("https://api.anthropic.com/api/oauth/usage")};
  QUrl codexUsage{QStringLiteral("https://chatgpt.com/backend-api/wham/usage")};
  QUrl cursorUsage{QStringLiteral("https://cursor.com/api/usage-summary")};
  QUrl copilotUser{QStringLiteral("https://api.github.com/copilot_internal/user")};
  QUrl antigravityQuota{QStringLiteral("https://cloudcode-pa.googleapis.com/v1internal:fetchAvailableModels")};
};

// A reading with the windows to show first and second.
struct AIUsageParsed {
  AIUsageReading reading;
  std::optional<QString> headlineWindowID;
  std::optional<QString> secondaryWindowID;
  // Some of the tool's files were left out: the reading may count too little.
  bool incomplete = false;
};

using AIUsageOutcome = std::expected<AIUsageParsed, AIUsageFetchError>;

// One web request of one account. The token travels apart from the other
// headers and is only revealed when the request is made.
struct AIUsageRequest {
  enum class Scheme { bearer, token, cookie };
  QUrl url;
  QByteArray method = QByteArrayLiteral("GET");
  QByteArray body;
  Scheme scheme = Scheme::bearer;
  AISecret token;
  QByteArray cookieName;  // Scheme::cookie
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // never secrets
  // Turns a whole answer (status 200) into windows or a failure.
  std::function<AIUsageOutcome(const QByteArray& body, const QDateTime& now)> interpret;
  // What an error status means for this tool, when it means more than the
  // common mapping (Copilot's 404: no subscription).
  std::function<std::optional<AIUsageFetchError>(int status)> statusMeaning;
};

// One account and what the service does for it.
struct AIUsageSourceJob {
  AIProviderSnapshot base;  // identity, labels and plan; no windows yet
  std::variant<AIUsageOutcome, AIUsageRequest> work;
};

// The accounts found, by snapshot id (the account information of the views).
struct AIUsageAccountRecord {
  QString id;
  AIProviderKind kind = AIProviderKind::claude;
  std::optional<QString> label;
  std::optional<QString> plan;
  std::optional<QString> accountGroupID;
  bool isManagedByZazur = false;
  QString location;  // the folder Zazur made, for managed accounts
};

// What earlier passes read of the Gemini logs, by path; used only on the
// worker queue that runs the passes.
struct AIUsageLogMemory {
  struct Log {
    qint64 size = -1;
    QDateTime modified;
    qint64 position = 0;  // where the next pass goes on
    bool complete = false;
    int skippedLines = 0;
    GeminiCLIUsageParser::SessionLog log;
  };
  QHash<QString, Log> logs;
};

struct AIUsageSourceContext {
  QString home;
  AIEnvironment environment;
  QDateTime now;
  QTimeZone zone = QTimeZone::systemTimeZone();
  AIUsageEndpoints endpoints;
  std::set<AIProviderKind> kinds;
  std::shared_ptr<AIUsageLogMemory> logMemory;  // none: every log is read afresh
  int logTimeBudgetMs = 10000;                  // the Gemini logs' share of one pass
};

struct AIUsageCollection {
  std::vector<AIUsageSourceJob> jobs;
  std::vector<AIUsageAccountRecord> accounts;
};

class AIUsageSources {
 public:
  // Reads the home folder; blocking, for a worker thread.
  static AIUsageCollection collect(const AIUsageSourceContext& context);

  // What an HTTP status other than 200 means (401 and 403: sign in again;
  // 429: rate limited with the Retry-After seconds; others: bad response).
  static AIUsageFetchError failureForStatus(int status, const QByteArray& retryAfter);

  // The longest chat log line read; a longer one is left out.
  static constexpr qint64 maxLogLineBytes = 8 * 1024 * 1024;
};

}  // namespace zazur
