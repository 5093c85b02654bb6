#pragma once
// The AI usage polling service. While the feature is on it refreshes every
// `pollInterval` seconds (180 s: the usage services count in minutes and
// hours, and a slower poll keeps well clear of their rate limits). A refresh
// finds the enabled tools' accounts and reads their files on a worker queue
// (a chat log only when it changed, within a time budget), sends the web
// requests of at most `maxRequestsPerPass` accounts at once through the
// shared network session (bounded in time and size; with more accounts, the
// ones asked longest ago go first and the others keep their reading until
// their turn), and publishes one snapshot per account.
// Refreshes never overlap: a request made during one runs once after it.
// After the computer wakes, a refresh runs once the network had a few
// seconds to come back (when the last one is older than a minute).
//
// Hidden accounts are not asked; they keep their last reading.
// A failing source gives its snapshot an error status and is tried again at
// the next poll, never sooner; an account that was rate limited is left
// alone until its back-off ends (at least 5 minutes, longer when the service
// says so). When a fetch fails and an earlier reading exists, that reading
// stays on screen marked stale. The last snapshots are kept in the usage
// cache file (without account labels); tokens are never logged or stored.

#include "Zazur/aiusage/AIUsageSources.h"
#include "Zazur/aiusage/AIUsageWebFetch.h"
#include "core/aiusage/AIProviderSnapshot.h"
#include "core/shell/Clock.h"
#include "core/shell/Published.h"
#include "core/shell/SerialQueue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QNetworkAccessManager;

namespace zazur {

namespace platform {
class PowerManagement;
class UserDefaults;
class Workspace;
}  // namespace platform

struct AIProviderAccountInfo {
  std::optional<QString> label;
  std::optional<QString> plan;
  bool operator==(const AIProviderAccountInfo&) const = default;
};

// Adds extra accounts of Claude Code and Codex by starting the tool's own
// sign-in in a terminal, with its configuration folder set to a new folder
// of Zazur's ("accounts/claude-N", "accounts/codex-N").
class AIAccountManager {
 public:
  struct Outcome {
    enum class Case { unavailable, failed, loginStarted };
    Case kind = Case::failed;
    QString message;
    bool operator==(const Outcome&) const = default;
  };
  // Starts `program` with `arguments` in a terminal with `environment`;
  // false when it could not be started.
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments,
                                      const QProcessEnvironment& environment)>;
  // Finds a program on the search path; empty when absent.
  using ProgramFinder = std::function<QString(const QString& name)>;

  AIAccountManager(std::function<QString()> home, Launcher launcher = {}, ProgramFinder finder = {});

  Outcome addAccount(AIProviderKind kind);

  static Launcher terminalLauncher();

 private:
  std::function<QString()> home_;
  Launcher launcher_;
  ProgramFinder finder_;
};

// How the service reaches the machine; defaults are the real ones.
struct AIUsageServiceEnvironment {
  Clock* clock = nullptr;                   // Clock::system()
  QNetworkAccessManager* session = nullptr;  // the shared network session
  std::function<QString()> home;            // the home folder
  std::function<AIEnvironment()> environment;
  AIUsageEndpoints endpoints;
  AIUsageWebLimits limits;
  double pollInterval = 180;
  int logTimeBudgetMs = 10000;   // reading the Gemini logs, per pass
  std::size_t maxRequestsPerPass = 24;  // accounts asked per pass; the rest wait their turn
  platform::Workspace* workspace = nullptr;  // opens the tools' pages
  platform::PowerManagement* power = nullptr;  // its wake notification
  AIAccountManager::Launcher launcher;
  AIAccountManager::ProgramFinder programFinder;
};


class AIUsageService : public QObject {
 public:
  using Environment = AIUsageServiceEnvironment;

  static constexpr double minimumBackoff = 300;
  static constexpr double wakeDelay = 5;

  AIUsageService(std::function<bool()> isFeatureEnabled, std::function<std::set<AIProviderKind>()> enabledProviders,
                 std::function<std::set<QString>()> hiddenAccounts, platform::UserDefaults& defaults,
                 std::optional<QString> cacheURL, Environment environment = {}, QObject* parent = nullptr);
  ~AIUsageService() override;

  Published<std::vector<AIProviderSnapshot>> snapshots;
  Published<bool> isRefreshing{false};
  Published<std::optional<QDateTime>> lastUpdatedAt;

  AIAccountManager& accountManager() { return accountManager_; }
  const QString& cachePath() const { return cachePath_; }
  bool isRunning() const { return running_; }

  // Starts polling when the feature is on: the cached snapshots show at
  // once, a refresh starts, and the poll timer runs.
  void start();
  // Stops polling and drops a running refresh; deletes the cache file (and
  // forgets the snapshots) when asked.
  void stop(bool clearPersistedCache);

  void applyEnabledProviders(const std::set<AIProviderKind>& kinds);
  // Refreshes when the last refresh is at least `minimumInterval` old.
  void refreshIfDue(double minimumInterval);
  // Refreshes now, rate-limit back-off included, while the feature is on.
  void refreshNow();
  // Forgets the snapshots and deletes the cache file; refreshes when running.
  void clearCache();

  // Here the tools keep their sign-in in files, which need no permission:
  // asking for access reads the account again.
  void requestAccess(const QString& accountID);
  // Opens the tool's usage page; false when nothing could open it.
  bool openApp(AIProviderKind kind);
  std::optional<AIProviderAccountInfo> accountInfo(const QString& accountID) const;
  bool isManagedSession(const QString& accountID) const;
  // Removes an account Zazur added (its folder and snapshot); other
  // accounts belong to their tools and are only hidden in the settings.
  void removeAccount(const QString& accountID);

  static QUrl usagePage(AIProviderKind kind);

 private:
  void refresh(bool ignoreBackoff);
  void collected(std::uint64_t generation, AIUsageCollection collection, bool ignoreBackoff);
  void finishJob(std::uint64_t generation, std::size_t index, const AIProviderSnapshot& snapshot);
  void completeRefresh();
  void scheduleNextPoll();
  void saveCache(const std::vector<AIProviderSnapshot>& list);
  AIProviderSnapshot settle(const AIProviderSnapshot& base, const AIUsageOutcome& outcome,
                            std::optional<AIProviderStatus> transportStatus);
  std::vector<const AIUsageAccountRecord*> recordsFor(const QString& accountID) const;
  void loadBackoff();
  void storeBackoff();

  std::function<bool()> isFeatureEnabled_;
  std::function<std::set<AIProviderKind>()> enabledProviders_;
  std::function<std::set<QString>()> hiddenAccounts_;
  platform::UserDefaults& defaults_;
  QString cachePath_;
  Environment env_;
  Clock& clock_;
  AIAccountManager accountManager_;
  std::unique_ptr<SerialQueue> queue_;

  bool running_ = false;
  bool inFlight_ = false;
  bool pending_ = false;
  bool pendingIgnoresBackoff_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t snapshotEpoch_ = 0;  // bumped whenever the list is replaced as a whole
  Subscription pollTimer_;
  Subscription wakeObserver_;
  Subscription wakeRefresh_;
  std::vector<AIUsageAccountRecord> accounts_;
  std::vector<std::optional<AIProviderSnapshot>> results_;
  std::size_t outstanding_ = 0;
  std::vector<QPointer<QNetworkReply>> replies_;
  QHash<QString, QDateTime> backoffUntil_;
  // What earlier passes read; touched only on the worker queue.
  std::shared_ptr<AIUsageLogMemory> logMemory_ = std::make_shared<AIUsageLogMemory>();
  QHash<QString, QDateTime> lastAskedAt_;  // by snapshot id
};

}  // namespace zazur
