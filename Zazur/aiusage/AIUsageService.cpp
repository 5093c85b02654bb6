/*
 * Reads the usage of AI tool accounts in passes and publishes the result as snapshots. A pass
 * begins in refresh, gathers accounts and jobs on the serial worker queue, returns to the main
 * thread in collected, sends the requests that are due, settles each answer into a snapshot and
 * ends in completeRefresh, which publishes and caches the list. generation_ identifies the current
 * pass so that late answers are dropped, and snapshotEpoch_ tells a late cache load that it was
 * overtaken. Refreshes asked for during a pass merge into one follow-up pass. The account manager
 * opens a tool's sign-in in a terminal with a separate account folder.
 */
#include "Zazur/aiusage/AIUsageService.h"

#include "core/aiusage/AIAccountGrouping.h"
#include "core/aiusage/AIUsageCache.h"
#include "core/aiusage/AIUsageSelectionPolicy.h"
#include "core/shell/Log.h"
#include "core/shell/MainThread.h"
#include "core/shell/Paths.h"
#include "platform/NetworkSession.h"
#include "platform/PowerManagement.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace zazur {

namespace {

const Logger& log() {
  static const Logger logger("AIUsage");
  return logger;
}

// Stores a map from account ID to the end of its wait, in seconds since the epoch, so that a wait
// outlives a restart.
const QString backoffKey = QStringLiteral("aiUsageBackoff");

// The retry time of a rate limit is not carried into the status: the reply handler in collected
// reads it from the error itself.
AIProviderStatus statusFor(const AIUsageFetchError& e) {
  using C = AIUsageFetchError::Case;
  switch (e.kind()) {
    case C::rateLimited: return AIProviderStatus::rateLimited();
    case C::badResponse: return AIProviderStatus::badResponse(e.httpStatus());
    case C::nothingMetered: return AIProviderStatus::nothingMetered(e.reason());
    case C::needsAuth:
    case C::signedOutByOwner: return AIProviderStatus::needsAuth();
    case C::accessDenied: return AIProviderStatus::accessDenied();
    case C::credentialExpired: return AIProviderStatus::credentialExpired();
    case C::unreadableFile: return AIProviderStatus::unreadableFile();
  }
  return AIProviderStatus::unavailable();
}

// A failure that says nothing about the account itself: the earlier reading
// stays on screen.
bool isTransient(const AIProviderStatus& s) {
  using C = AIProviderStatus::Case;
  // For the kinds not listed, such as needsAuth, settle gives up the earlier reading and shows the
  // new status, so a new kind lands on that side unless it is added here.
  return s.kind() == C::unavailable || s.kind() == C::badResponse || s.kind() == C::rateLimited;
}

QString displayNameOf(AIProviderKind kind) { return displayName(kind); }

}  // namespace

// ---- Account manager ------------------------------------------------------

AIAccountManager::AIAccountManager(std::function<QString()> home, Launcher launcher, ProgramFinder finder)
    : home_(std::move(home)), launcher_(launcher ? std::move(launcher) : terminalLauncher()),
      finder_(finder ? std::move(finder) : [](const QString& name) { return QStandardPaths::findExecutable(name); }) {}

// The first terminal found decides the result: the search goes on only past missing programs, so
// one that is found but does not start gives false.
AIAccountManager::Launcher AIAccountManager::terminalLauncher() {
  return [](const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    // The sign-in is interactive: it runs in the desktop's terminal.
    for (const QString& terminal : {QStringLiteral("x-terminal-emulator"), QStringLiteral("gnome-terminal"),
                                    QStringLiteral("konsole"), QStringLiteral("xterm")}) {
      const QString path = QStandardPaths::findExecutable(terminal);
      if (path.isEmpty()) continue;
      QProcess process;
      process.setProgram(path);
      QStringList args;
      // gnome-terminal takes the command after "--", the others after "-e", as in: xterm -e codex
      // login.
      if (terminal == QLatin1String("gnome-terminal")) args << QStringLiteral("--");
      else args << QStringLiteral("-e");
      args << program << arguments;
      process.setArguments(args);
      process.setProcessEnvironment(environment);
      // Detached, the terminal outlives the local QProcess. True means that the terminal started,
      // not that the sign-in succeeded.
      return process.startDetached();
    }
    return false;
  };
}

// Gives the tool a new folder through its own configuration variable, so the sign-in does not
// touch the account already in use. loginStarted reports only the launch; the account itself shows
// up when a later pass finds it.
AIAccountManager::Outcome AIAccountManager::addAccount(AIProviderKind kind) {
  using C = Outcome::Case;
  QString program, prefix, variable;
  QStringList arguments;
  switch (kind) {
    case AIProviderKind::claude:
      program = QStringLiteral("claude");
      prefix = QStringLiteral("claude");
      variable = QStringLiteral("CLAUDE_CONFIG_DIR");
      break;
    case AIProviderKind::codex:
      program = QStringLiteral("codex");
      // Codex needs a subcommand to sign in, while claude is started without arguments.
      arguments << QStringLiteral("login");
      prefix = QStringLiteral("codex");
      variable = QStringLiteral("CODEX_HOME");
      break;
    default:
      return {C::unavailable, QStringLiteral("Contas extras do %1 não são aceitas: entre pela própria ferramenta.")
                                  .arg(displayNameOf(kind))};
  }
  // Looked up before a folder is made, so a missing tool leaves nothing on disk.
  const QString path = finder_(program);
  if (path.isEmpty())
    return {C::unavailable, QStringLiteral("O %1 não está instalado neste computador.").arg(displayNameOf(kind))};
  const QString home = home_();
  const QString folder = AIAccountDiscovery::nextManagedDirectory(prefix, home);
  // The root is made first because the account folder lies inside it; if the root fails, the
  // second call is skipped.
  if (!Paths::ensurePrivateFolder(AIAccountDiscovery::managedAccountsRoot(home)) || !Paths::ensurePrivateFolder(folder))
    return {C::failed, QStringLiteral("Não foi possível criar a pasta da nova conta.")};
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(variable, folder);
  if (!launcher_(path, arguments, environment)) {
    // No sign-in will fill this folder, so it is taken away again rather than left as an empty
    // account.
    QDir(folder).removeRecursively();
    return {C::failed, QStringLiteral("Não foi possível abrir o login do %1.").arg(displayNameOf(kind))};
  }
  return {C::loginStarted, {}};
}

// ---- Service --------------------------------------------------------------

AIUsageService::AIUsageService(std::function<bool()> isFeatureEnabled,
                               std::function<std::set<AIProviderKind>()> enabledProviders,
                               std::function<std::set<QString>()> hiddenAccounts, platform::UserDefaults& defaults,
                               std::optional<QString> cacheURL, Environment environment, QObject* parent)
    : QObject(parent),
      isFeatureEnabled_(std::move(isFeatureEnabled)),
      enabledProviders_(std::move(enabledProviders)),
      hiddenAccounts_(std::move(hiddenAccounts)),
      defaults_(defaults),
      cachePath_(cacheURL ? *cacheURL : AIUsageCache::defaultPath()),
      env_(std::move(environment)),
      clock_(env_.clock ? *env_.clock : Clock::system()),
      accountManager_([this] { return env_.home(); }, env_.launcher, env_.programFinder),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("app.zazur.aiusage"))) {
  // The account manager was built earlier, but its lambda reads env_.home at the time of the call
  // and so gets this default. refresh calls both functions without a check, so neither may stay
  // empty.
  if (!env_.home) env_.home = [] { return Paths::homeFolder(); };
  if (!env_.environment) env_.environment = [] { return AIAccountDiscovery::processEnvironment(); };
  loadBackoff();
}

AIUsageService::~AIUsageService() {
  // Raised before the aborts, so that a reply handler run by abort sees an old generation and
  // returns.
  ++generation_;
  for (auto& reply : replies_)
    if (reply) reply->abort();
  queue_.reset();  // finishes a running pass; its result is dropped
}

// Does nothing when the feature is off or polling already runs, so a second call cannot start a
// second chain of timers.
void AIUsageService::start() {
  if (!isFeatureEnabled_() || running_) return;
  running_ = true;
  if (snapshots().empty()) {
    // The cache is read on the worker queue, ahead of the first refresh, so
    // a slow or odd file never holds up the launch.
    const QString path = cachePath_;
    QPointer<AIUsageService> self = this;
    // Taken now and compared on return: stop, clearCache and completeRefresh each raise the
    // counter, which makes this load too old to use.
    const std::uint64_t epoch = snapshotEpoch_;
    queue_->async([self, path, epoch] {
      std::vector<AIProviderSnapshot> cached = AIUsageCache::load(path);
      postToMain(self, [self, cached = std::move(cached), epoch]() mutable {
        // A refresh, a clear or a stop since then wins over the cache.
        if (!self || !self->running_ || self->snapshotEpoch_ != epoch || !self->snapshots().empty()) return;
        const auto kinds = self->enabledProviders_();
        // The cache may hold tools switched off since it was written.
        std::erase_if(cached, [&](const AIProviderSnapshot& s) { return !kinds.count(s.kind); });
        if (!cached.empty()) self->snapshots = AIUsageSelectionPolicy::ordered(cached);
      });
    });
  }
  log().info(QStringLiteral("Polling every %1 s").arg(env_.pollInterval));
  // Must follow the cache load above: the serial queue then reads the file before this pass
  // collects its jobs.
  refresh(false);
  scheduleNextPoll();
  if (env_.power) {
    QPointer<AIUsageService> self = this;
    wakeObserver_ = env_.power->observeDidWake([self] {
      if (!self || !self->running_) return;
      // The timer is kept in wakeRefresh_ so that stop can cancel it. refreshIfDue(60) then skips
      // the pass if the last one ended less than 60 s ago.
      self->wakeRefresh_ = self->clock_.schedule(wakeDelay, [self] {
        if (self && self->running_) self->refreshIfDue(60);
      });
    });
  }
}

// Ends polling and drops the pass under way. Without clearPersistedCache the snapshots stay
// published and the cache file stays on disk.
void AIUsageService::stop(bool clearPersistedCache) {
  running_ = false;
  ++snapshotEpoch_;
  pollTimer_.cancel();
  wakeObserver_.cancel();
  wakeRefresh_.cancel();
  // Comes before the aborts: a handler that still passed the generation check could finish the
  // pass and clear replies_ during this loop.
  ++generation_;
  for (auto& reply : replies_)
    if (reply) reply->abort();
  replies_.clear();
  inFlight_ = false;
  pending_ = false;
  if (isRefreshing()) isRefreshing = false;
  if (clearPersistedCache) {
    const QString path = cachePath_;
    // Waits its turn on the queue, so a save queued earlier is written first and then deleted, and
    // cannot bring the file back.
    queue_->sync([path] { QFile::remove(path); });
    snapshots = std::vector<AIProviderSnapshot>{};
    lastUpdatedAt = std::nullopt;
  }
}

// Arms a single timer that arms the next one, until running_ is false. The interval counts from
// the start of a pass; a poll that falls into a longer pass becomes its follow-up.
void AIUsageService::scheduleNextPoll() {
  QPointer<AIUsageService> self = this;
  pollTimer_ = clock_.schedule(env_.pollInterval, [self] {
    if (!self || !self->running_) return;
    self->refresh(false);
    self->scheduleNextPoll();
  });
}

// Snapshots of tools switched off disappear at once, without waiting for the network. The refresh
// then fetches the tools switched on.
void AIUsageService::applyEnabledProviders(const std::set<AIProviderKind>& kinds) {
  auto list = snapshots();
  const auto before = list.size();
  std::erase_if(list, [&](const AIProviderSnapshot& s) { return !kinds.count(s.kind); });
  if (list.size() != before) snapshots = list;
  if (running_) refresh(false);
}

// Counts from the end of the last completed pass. With 60 s and a pass ended at 10:00:00, a call
// at 10:00:59 is skipped and one at 10:01:00 refreshes; with no completed pass it refreshes.
void AIUsageService::refreshIfDue(double minimumInterval) {
  if (!isFeatureEnabled_()) return;
  const auto last = lastUpdatedAt();
  if (last && last->msecsTo(clock_.now()) < qint64(minimumInterval * 1000)) return;
  refresh(false);
}

// Goes ahead even for accounts whose rate-limit wait is still running.
void AIUsageService::refreshNow() {
  if (!isFeatureEnabled_()) return;
  refresh(true);
}

void AIUsageService::clearCache() {
  const QString path = cachePath_;
  queue_->sync([path] { QFile::remove(path); });
  // The list is empty from here on, so the epoch is what keeps a cache load already on its way
  // from filling it with the deleted data.
  ++snapshotEpoch_;
  snapshots = std::vector<AIProviderSnapshot>{};
  lastUpdatedAt = std::nullopt;
  if (running_) refresh(false);
}

// Fills the context on the main thread, so the worker uses a copy of the settings and never calls
// the settings functions itself.
void AIUsageService::refresh(bool ignoreBackoff) {
  if (!isFeatureEnabled_()) return;
  // One pass at a time. Several calls during a pass leave a single follow-up, which ignores the
  // waits if at least one of them asked for that.
  if (inFlight_) {
    pending_ = true;
    pendingIgnoresBackoff_ = pendingIgnoresBackoff_ || ignoreBackoff;
    return;
  }
  inFlight_ = true;
  isRefreshing = true;
  const std::uint64_t generation = ++generation_;
  AIUsageSourceContext context;
  context.home = env_.home();
  context.environment = env_.environment();
  context.now = clock_.now();
  context.endpoints = env_.endpoints;
  context.kinds = enabledProviders_();
  context.logMemory = logMemory_;
  context.logTimeBudgetMs = env_.logTimeBudgetMs;
  QPointer<AIUsageService> self = this;
  queue_->async([self, context, generation, ignoreBackoff] {
    AIUsageCollection collection = AIUsageSources::collect(context);
    postToMain(self, [self, collection = std::move(collection), generation, ignoreBackoff]() mutable {
      if (self) self->collected(generation, std::move(collection), ignoreBackoff);
    });
  });
}

// Runs on the main thread. Each job ends in exactly one finishJob, at once or when its reply
// arrives, and the last one completes the pass.
void AIUsageService::collected(std::uint64_t generation, AIUsageCollection collection, bool ignoreBackoff) {
  if (generation != generation_) return;
  accounts_ = std::move(collection.accounts);
  results_.assign(collection.jobs.size(), std::nullopt);
  // Set to the full count before the loop, so jobs settled at once cannot complete the pass while
  // later ones have not been looked at.
  outstanding_ = collection.jobs.size();
  replies_.clear();
  // With no job there is no finishJob to end the pass, so it ends here and publishes an empty
  // list.
  if (outstanding_ == 0) {
    completeRefresh();
    return;
  }
  QNetworkAccessManager* session = env_.session ? env_.session : &platform::sharedNetworkSession();
  const QDateTime now = clock_.now();
  const std::set<QString> hiddenIDs = hiddenAccounts_();
  // An account may be hidden under its own ID or under the key of its group; the group key hides
  // each source of the merged account.
  const auto isHidden = [&](const AIProviderSnapshot& base) {
    return hiddenIDs.count(base.id) > 0 ||
           (base.accountGroupID && hiddenIDs.count(AIAccountGrouping::accountKey(base.kind, *base.accountGroupID)) > 0);
  };
  const auto isBackedOff = [&](const QString& id) {
    return !ignoreBackoff && backoffUntil_.contains(id) && backoffUntil_.value(id) > now;
  };
  // Publishes the earlier snapshot unchanged, status included, or the bare base if the account has
  // none yet.
  const auto keepPrevious = [&](std::size_t i, const AIProviderSnapshot& base) {
    const auto& list = snapshots();
    const auto previous = std::find_if(list.begin(), list.end(), [&](const AIProviderSnapshot& s) { return s.id == base.id; });
    finishJob(generation, i, previous != list.end() ? *previous : base);
  };
  // At most `maxRequestsPerPass` accounts are asked: those asked longest
  // ago (or never) first, so that with many accounts each gets its turn.
  std::vector<std::size_t> askable;
  for (std::size_t i = 0; i < collection.jobs.size(); ++i) {
    const AIUsageSourceJob& job = collection.jobs[i];
    if (std::holds_alternative<AIUsageRequest>(job.work) && !isHidden(job.base) && !isBackedOff(job.base.id))
      askable.push_back(i);
  }
  // An invalid date means never asked and sorts first. With room for two, A asked at 10:00, B
  // never and C at 09:00, B and C are asked now and A leads the next pass. Ties keep the job
  // order.
  std::stable_sort(askable.begin(), askable.end(), [&](std::size_t a, std::size_t b) {
    const QDateTime ta = lastAskedAt_.value(collection.jobs[a].base.id), tb = lastAskedAt_.value(collection.jobs[b].base.id);
    return !ta.isValid() ? tb.isValid() : (tb.isValid() && ta < tb);
  });
  if (askable.size() > env_.maxRequestsPerPass) askable.resize(env_.maxRequestsPerPass);
  const std::set<std::size_t> asked(askable.begin(), askable.end());
  // Forgets the times of accounts no longer found, so the map does not grow with accounts that are
  // gone.
  QSet<QString> present;
  for (const auto& job : collection.jobs) present.insert(job.base.id);
  for (auto it = lastAskedAt_.begin(); it != lastAskedAt_.end();)
    it = present.contains(it.key()) ? std::next(it) : lastAskedAt_.erase(it);
  for (std::size_t i = 0; i < collection.jobs.size(); ++i) {
    AIUsageSourceJob& job = collection.jobs[i];
    if (auto* outcome = std::get_if<AIUsageOutcome>(&job.work)) {
      // This job was already answered while collecting, so it needs no request and does not count
      // against the request limit.
      finishJob(generation, i, settle(job.base, *outcome, std::nullopt));
      continue;
    }
    const QString id = job.base.id;
    // A hidden account is not asked: it keeps its last reading until it is
    // shown again (which asks for a refresh).
    if (isHidden(job.base)) {
      keepPrevious(i, job.base);
      continue;
    }
    if (isBackedOff(id)) {
      // Marks the reading as rate limited without a request. backoffUntil_ is not touched, so the
      // wait is not prolonged by passes that skip the account.
      finishJob(generation, i, settle(job.base, std::unexpected(AIUsageFetchError::rateLimited(0)), std::nullopt));
      continue;
    }
    if (!asked.count(i)) {  // its turn comes at a later pass
      keepPrevious(i, job.base);
      continue;
    }
    // Noted when the request is sent, not when it is answered, so an account that keeps failing
    // also goes to the back of the line.
    lastAskedAt_.insert(id, now);
    auto request = std::get<AIUsageRequest>(std::move(job.work));
    QPointer<AIUsageService> self = this;
    const AIProviderSnapshot base = job.base;
    // Shared with the handler, which needs the request to interpret the answer after this loop has
    // ended.
    auto shared = std::make_shared<AIUsageRequest>(std::move(request));
    replies_.push_back(fetchUsage(*session, *shared, env_.limits, this,
                                  [self, generation, i, base, shared](const AIUsageHttpResult& result) {
                                    if (!self || generation != self->generation_) return;
                                    const QDateTime at = self->clock_.now();
                                    // Set for a timeout or network failure. The badResponse(0)
                                    // below only fills the outcome: settle looks at the transport
                                    // status first, and the wait of the account is neither set nor
                                    // removed.
                                    std::optional<AIProviderStatus> transport;
                                    if (result.failure == AIUsageHttpResult::Failure::timeout ||
                                        result.failure == AIUsageHttpResult::Failure::network)
                                      transport = AIProviderStatus::unavailable();
                                    const AIUsageOutcome outcome =
                                        transport ? AIUsageOutcome(std::unexpected(AIUsageFetchError::badResponse(0)))
                                                  : interpretUsageAnswer(*shared, result, at);
                                    if (!outcome && outcome.error().kind() == AIUsageFetchError::Case::rateLimited) {
                                      // A shorter or absent retry time is raised to
                                      // minimumBackoff, so the account is not asked again on the
                                      // next poll just because the server named no wait.
                                      const double wait = std::max(minimumBackoff, outcome.error().retryAfter());
                                      self->backoffUntil_.insert(base.id, at.addMSecs(qint64(wait * 1000)));
                                      self->storeBackoff();
                                    } else if (outcome) {
                                      // remove reports whether there was an entry, so the settings
                                      // are written only when a success really ends a wait.
                                      if (self->backoffUntil_.remove(base.id)) self->storeBackoff();
                                    }
                                    AIProviderSnapshot b = base;
                                    // The time of the answer, not of the start of the pass. If
                                    // settle keeps an earlier reading, that reading's own time
                                    // stays.
                                    b.fetchedAt = at;
                                    self->finishJob(generation, i, self->settle(b, outcome, transport));
                                  }));
  }
}

// Turns one outcome into the snapshot to show: the new reading on success, the earlier reading
// with a changed status on a passing failure, or the base with the failure's status.
AIProviderSnapshot AIUsageService::settle(const AIProviderSnapshot& base, const AIUsageOutcome& outcome,
                                          std::optional<AIProviderStatus> transportStatus) {
  if (outcome && !transportStatus) {
    AIProviderSnapshot s = base;
    s.windows = outcome->reading.windows;
    // An answer without a plan leaves the plan found while collecting.
    if (outcome->reading.plan) s.plan = outcome->reading.plan;
    s.headlineWindowID = outcome->headlineWindowID;
    s.secondaryWindowID = outcome->secondaryWindowID;
    // A reading that left some of the tool's files out says so.
    s.status = outcome->incomplete ? AIProviderStatus::unreadableFile() : AIProviderStatus::ok();
    return s;
  }
  const AIProviderStatus status = transportStatus ? *transportStatus : statusFor(outcome.error());
  log().notice(QStringLiteral("%1 failed: %2")
                   .arg(rawValue(base.kind), transportStatus ? QStringLiteral("unavailable") : outcome.error().debugName()));
  if (isTransient(status)) {
    const auto& list = snapshots();
    const auto previous = std::find_if(list.begin(), list.end(), [&](const AIProviderSnapshot& s) { return s.id == base.id; });
    if (previous != list.end() && previous->hasReading()) {
      AIProviderSnapshot kept = *previous;
      // The figures and their time come from the earlier snapshot, but labels and group follow the
      // current pass, so a renamed or regrouped account does not keep its old identity.
      kept.accountLabel = base.accountLabel;
      kept.sourceLabel = base.sourceLabel;
      kept.accountGroupID = base.accountGroupID;
      // A status already stale is kept, so its time does not move. A reading of 10:00 followed by
      // failures at 10:05 and 10:10 still says stale since 10:00.
      kept.status = status.kind() == AIProviderStatus::Case::rateLimited
                        ? status
                        : (previous->status.isStale() ? previous->status : AIProviderStatus::stale(previous->fetchedAt));
      return kept;
    }
  }
  return base.withStatus(status);
}

void AIUsageService::finishJob(std::uint64_t generation, std::size_t index, const AIProviderSnapshot& snapshot) {
  // Ignores an older pass, an index out of range and a second result for the same job, which would
  // lower outstanding_ twice and end the pass too early.
  if (generation != generation_ || index >= results_.size() || results_[index]) return;
  results_[index] = snapshot;
  if (--outstanding_ == 0) completeRefresh();
}

// Results sit at their job's index, so the order in which replies arrive does not affect the list
// handed to the ordering policy.
void AIUsageService::completeRefresh() {
  std::vector<AIProviderSnapshot> list;
  for (auto& r : results_)
    if (r) list.push_back(std::move(*r));
  results_.clear();
  replies_.clear();
  // A tool switched off while this refresh ran is not shown again.
  const auto kinds = enabledProviders_();
  std::erase_if(list, [&](const AIProviderSnapshot& s) { return !kinds.count(s.kind); });
  list = AIUsageSelectionPolicy::ordered(list);
  // Needed even though a list is published next: if that list is empty, the emptiness check in
  // start would still let an older cache in.
  ++snapshotEpoch_;
  snapshots = list;
  lastUpdatedAt = clock_.now();
  saveCache(list);
  // Cleared after publishing, so a refresh asked for by a subscriber becomes the follow-up below.
  // It must be false before that follow-up, or refresh would only mark itself pending again.
  inFlight_ = false;
  isRefreshing = false;
  if (pending_) {
    pending_ = false;
    // Both flags are reset before the call, so that they collect only what is asked during the new
    // pass.
    const bool ignore = pendingIgnoresBackoff_;
    pendingIgnoresBackoff_ = false;
    refresh(ignore);
  }
}

void AIUsageService::saveCache(const std::vector<AIProviderSnapshot>& list) {
  const QString path = cachePath_;
  // Works on copies, so the main thread may change the list meanwhile. The serial queue keeps
  // saves in the order of their passes.
  queue_->async([path, list] {
    if (!AIUsageCache::save(list, path)) log().error(QStringLiteral("Could not write the usage cache"));
  });
}

// Values that do not convert to a number are skipped. Waits already over are loaded too, but have
// no effect, since they are compared with the current time.
void AIUsageService::loadBackoff() {
  const QVariantMap stored = defaults_.object(backoffKey).toMap();
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    bool ok = false;
    const qint64 until = it.value().toLongLong(&ok);
    if (ok) backoffUntil_.insert(it.key(), QDateTime::fromSecsSinceEpoch(until, Qt::UTC));
  }
}

// Writes only the waits still running, which clears old ones from the settings, and removes the
// key when none is left.
void AIUsageService::storeBackoff() {
  QVariantMap stored;
  const QDateTime now = clock_.now();
  for (auto it = backoffUntil_.begin(); it != backoffUntil_.end(); ++it)
    if (it.value() > now) stored.insert(it.key(), it.value().toSecsSinceEpoch());
  if (stored.isEmpty()) defaults_.remove(backoffKey);
  else defaults_.set(backoffKey, stored);
}

// Accepts an account's own ID or its group key, which may match several records. The pointers lead
// into accounts_ and end with the next change to it, in collected or removeAccount.
std::vector<const AIUsageAccountRecord*> AIUsageService::recordsFor(const QString& accountID) const {
  std::vector<const AIUsageAccountRecord*> out;
  for (const auto& a : accounts_)
    if (a.id == accountID || (a.accountGroupID && AIAccountGrouping::accountKey(a.kind, *a.accountGroupID) == accountID))
      out.push_back(&a);
  return out;
}

// Starts a full pass over the enabled tools, whichever account was asked about, and ignores the
// waits.
void AIUsageService::requestAccess(const QString&) { refreshNow(); }

QUrl AIUsageService::usagePage(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::claude: return QUrl(QStringLiteral("https://claude.ai/settings/usage"));
    case AIProviderKind::antigravity: return QUrl(QStringLiteral("https://antigravity.google/"));
    case AIProviderKind::codex: return QUrl(QStringLiteral("https://chatgpt.com/codex/settings/usage"));
    case AIProviderKind::cursor: return QUrl(QStringLiteral("https://cursor.com/dashboard"));
    case AIProviderKind::copilot: return QUrl(QStringLiteral("https://github.com/settings/copilot"));
    case AIProviderKind::geminiCLI: return QUrl(QStringLiteral("https://github.com/google-gemini/gemini-cli"));
  }
  return {};
}

// Opens the tool's usage page and gives false when the environment has no workspace.
bool AIUsageService::openApp(AIProviderKind kind) {
  return env_.workspace && env_.workspace->open(usagePage(kind));
}

std::optional<AIProviderAccountInfo> AIUsageService::accountInfo(const QString& accountID) const {
  const auto records = recordsFor(accountID);
  if (records.empty()) return std::nullopt;
  AIProviderAccountInfo info;
  // The latest reading knows the plan best (the credential's subscription).
  for (const auto& s : snapshots())
    if (s.id == accountID) {
      info.label = s.accountLabel;
      info.plan = s.plan;
    }
  // Fills only what the snapshot left open, and the first record with a value wins.
  for (const auto* r : records) {
    if (!info.label) info.label = r->label;
    if (!info.plan) info.plan = r->plan;
  }
  return info;
}

// True only if each source of the account is managed. The check for an empty list is needed
// because all_of gives true for one, which would make an unknown ID count as managed.
bool AIUsageService::isManagedSession(const QString& accountID) const {
  const auto records = recordsFor(accountID);
  return !records.empty() && std::all_of(records.begin(), records.end(), [](const auto* r) { return r->isManagedByZazur; });
}

// Deletes the managed folders behind an account and takes their records and snapshots out at once.
// Sources of the same account that Zazur did not create stay as they are.
void AIUsageService::removeAccount(const QString& accountID) {
  const QString home = env_.home();
  QStringList folders;
  QSet<QString> ids;
  for (const auto* r : recordsFor(accountID)) {
    // Only folders Zazur made itself, inside its own accounts folder.
    if (!r->isManagedByZazur || !AIAccountDiscovery::isManagedDirectory(r->location, home)) continue;
    folders << r->location;
    ids.insert(r->id);
  }
  // Nothing managed was matched, so the list, the cache and the polling are left alone.
  if (folders.isEmpty()) return;
  for (const QString& folder : folders)
    if (!AIAccountDiscovery::removeManagedDirectory(folder, home))
      log().error(QStringLiteral("Could not remove an account folder"));
  // Folders and IDs were copied above because this erase invalidates the pointers from recordsFor.
  std::erase_if(accounts_, [&](const AIUsageAccountRecord& r) { return ids.contains(r.id); });
  auto list = snapshots();
  std::erase_if(list, [&](const AIProviderSnapshot& s) { return ids.contains(s.id); });
  snapshots = list;
  // Saved right away, so that the next launch does not show the removed account from the cache.
  saveCache(list);
  if (running_) refresh(false);
}

}  // namespace zazur
