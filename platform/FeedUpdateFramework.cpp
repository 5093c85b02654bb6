/*
 * Looks for a newer version in a JSON release feed and reports it to a delegate and, where
 * suitable, in a message; it installs nothing. Calling start stores the delegate and arms a timer.
 * Timed and user-initiated checks share one path: runSession validates the address and fetches,
 * then finishCheck records the time, compares versions, reports, closes the session and arms the
 * next timer. The inSession_ flag admits one check at a time, and the settings and last check time
 * live in the user defaults.
 */
#include "platform/FeedUpdateFramework.h"

#include "core/shell/Json.h"
#include "core/shell/Log.h"
#include "platform/BoundedFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zazur::platform {

namespace {

const Logger& log() {
  static const Logger logger("Updates");
  return logger;
}

constexpr qint64 kMaxFeedBytes = 1 << 20;

const QString kTitle = QStringLiteral("Atualizações do Zazur");

}  // namespace

FeedUpdateFramework::FeedUpdateFramework(QString feedURL, QString runningVersion, VersionOrder order,
                                         UserDefaults& defaults, Clock& clock, Fetcher fetch, PresentMessage present)
    : feedText_(std::move(feedURL)),
      running_(std::move(runningVersion)),
      order_(std::move(order)),
      defaults_(defaults),
      clock_(clock),
      fetch_(std::move(fetch)),
      present_(std::move(present)) {}

FeedUpdateFramework::~FeedUpdateFramework() { *alive_ = false; }

FeedUpdateFramework::Fetcher FeedUpdateFramework::networkFetcher(QNetworkAccessManager& manager,
                                                                double deadlineSeconds) {
  // The fetcher keeps a plain pointer, so the manager must outlive it.
  QNetworkAccessManager* m = &manager;
  return [m, deadlineSeconds](const QUrl& url, std::function<void(FetchResult)> done) {
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    // Refuses a redirect from https to http, so the https rule of runSession also holds after
    // redirects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    boundedGet(*m, request, FetchLimits{kMaxFeedBytes, deadlineSeconds}, m, [done = std::move(done)](const auto& r) {
      // Only status 200 counts as success; a reply without a status is reported as HTTP 0.
      if (!r.succeeded()) done(std::unexpected(r.errorText));
      else if (r.status != 200) done(std::unexpected(QStringLiteral("HTTP %1").arg(r.status.value_or(0))));
      else done(r.body);
    });
  };
}

// An empty optional means nothing newer, an error means an unusable feed. With running 1.2.0,
// releases 1.1.0, 1.4.0 and 1.3.0 and a numeric order, the first is skipped, the second kept, and
// the third does not replace it, giving 1.4.0.
std::expected<std::optional<QString>, QString> FeedUpdateFramework::newestRelease(const QByteArray& feed,
                                                                                  const QString& running,
                                                                                  const VersionOrder& order) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(feed, &error);
  if (error.error != QJsonParseError::NoError) return std::unexpected(error.errorString());
  QJsonArray releases;
  if (doc.isArray()) releases = doc.array();
  else if (doc.isObject()) releases.append(doc.object());
  else return std::unexpected(QStringLiteral("the feed is neither a release nor a list of releases"));

  std::optional<QString> newest;
  for (const QJsonValue& value : releases) {
    // One malformed entry rejects the whole feed, even if a newer version was already found.
    if (!value.isObject() || !value.toObject().value(QStringLiteral("version")).isString())
      return std::unexpected(QStringLiteral("a release without a version"));
    const QString version = value.toObject().value(QStringLiteral("version")).toString();
    const auto againstRunning = order(version, running);
    // A version the order cannot compare with the running one is skipped, not treated as an error.
    if (!againstRunning || *againstRunning <= 0) continue;
    if (!newest || order(version, *newest).value_or(0) > 0) newest = version;
  }
  return newest;
}

void FeedUpdateFramework::start(UpdateFrameworkDelegate* delegate) {
  // The delegate is not owned and must stay valid while checks can run. Without one no check is
  // scheduled, though a direct request still works.
  delegate_ = delegate;
  scheduleNextCheck();
}

bool FeedUpdateFramework::automaticallyChecksForUpdates() const {
  // A missing setting counts as on.
  return !defaults_.contains(automaticChecksKey) || defaults_.boolForKey(automaticChecksKey);
}

void FeedUpdateFramework::setAutomaticallyChecksForUpdates(bool on) {
  defaults_.set(automaticChecksKey, on);
  scheduleNextCheck();
}

bool FeedUpdateFramework::automaticallyDownloadsUpdates() const { return defaults_.boolForKey(automaticDownloadsKey); }

void FeedUpdateFramework::setAutomaticallyDownloadsUpdates(bool on) { defaults_.set(automaticDownloadsKey, on); }

std::optional<QDateTime> FeedUpdateFramework::lastUpdateCheckDate() const {
  const auto text = defaults_.stringForKey(lastCheckKey);
  if (!text) return std::nullopt;
  return json::parseISO8601(*text);
}

Subscription FeedUpdateFramework::observeSessionInProgress(std::function<void(bool)> onChange) {
  auto observer = std::make_shared<Observer>();
  observer->fn = std::move(onChange);
  observers_.push_back(observer);
  std::weak_ptr<Observer> weak = observer;
  return Subscription([weak] {
    // Only marks the observer; the next session change erases it. Cancelling during a notification
    // therefore leaves the list being walked untouched.
    if (auto o = weak.lock()) o->active = false;
  });
}

void FeedUpdateFramework::setInSession(bool on) {
  if (inSession_ == on) return;
  inSession_ = on;
  std::erase_if(observers_, [](const auto& o) { return !o->active; });
  const auto observers = observers_;
  // The copy allows new subscriptions from a callback, and testing active again skips an observer
  // cancelled by an earlier one.
  for (const auto& o : observers)
    if (o->active) o->fn(on);
}

void FeedUpdateFramework::scheduleNextCheck() {
  scheduled_.cancel();
  if (!delegate_ || !automaticallyChecksForUpdates()) return;
  // With no recorded check the full interval applies. Otherwise the elapsed time is subtracted:
  // for an interval of 86400 seconds, a check 80000 seconds ago leaves 6400. Clamping turns an
  // overdue check into zero and keeps a date in the future from waiting longer than one interval.
  double wait = scheduledCheckInterval;
  if (const auto last = lastUpdateCheckDate())
    wait = std::clamp(scheduledCheckInterval - double(last->secsTo(clock_.now())), 0.0, scheduledCheckInterval);
  scheduled_ = clock_.schedule(wait, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    checkForUpdatesInBackground();
    // A check still running schedules the next one when it ends; until then
    // the last-check date is old and would make the wait zero again.
    if (!inSession_) scheduleNextCheck();
  });
}

void FeedUpdateFramework::checkForUpdatesInBackground() { runSession(false); }

void FeedUpdateFramework::checkForUpdates() { runSession(true); }

void FeedUpdateFramework::runSession(bool userInitiated) {
  // A request made during a session is dropped, not queued.
  if (inSession_) return;
  setInSession(true);
  const QUrl url(feedText_, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    // A bad address ends like any failed check, so the session closes and the next check is still
    // scheduled.
    finishCheck(userInitiated, std::unexpected(QStringLiteral("the release feed must be an https address")));
    return;
  }
  fetch_(url, [this, userInitiated, alive = std::weak_ptr<bool>(alive_)](FetchResult result) {
    // The reply may arrive after destruction, so this test must come before any member is used.
    if (alive.expired()) return;
    finishCheck(userInitiated, result);
  });
}

void FeedUpdateFramework::finishCheck(bool userInitiated, const FetchResult& result) {
  // Recorded for failures too and before scheduleNextCheck reads it; with an old date the next
  // wait could be zero and failures would repeat without pause.
  defaults_.set(lastCheckKey, json::formatISO8601(clock_.now()));
  std::expected<std::optional<QString>, QString> found =
      result ? newestRelease(*result, running_, order_) : std::unexpected(result.error());

  if (!found) {
    log().error(QStringLiteral("Update check failed: %1").arg(found.error()));
    if (delegate_) delegate_->didAbort(found.error());
    // A failed scheduled check is only logged and passed to the delegate; the user sees a message
    // only after asking.
    if (userInitiated && present_)
      present_(kTitle, QStringLiteral("Não foi possível buscar atualizações agora. Tente de novo mais tarde."));
    setInSession(false);
    scheduleNextCheck();
    return;
  }

  if (*found) {
    const UpdateItem item{**found};
    log().notice(QStringLiteral("Update %1 is available").arg(item.displayVersion));
    // A check the user asked for shows its result here. For a scheduled one the delegate decides,
    // and without a delegate the update is only logged.
    bool showsItself = userInitiated;
    if (!userInitiated && delegate_) showsItself = delegate_->shouldHandleShowingScheduledUpdate(item, false);
    if (delegate_) delegate_->willHandleShowingUpdate(showsItself, item, UpdateStage::notDownloaded);
    if (showsItself && present_)
      present_(kTitle, QStringLiteral("O Zazur %1 está disponível. A instalação de atualizações não está "
                                      "disponível nesta plataforma: instale a nova versão pelo seu gerenciador "
                                      "de pacotes.")
                           .arg(item.displayVersion));
  } else if (userInitiated && present_) {
    present_(kTitle, QStringLiteral("Você já tem a versão mais recente do Zazur."));
  }
  if (delegate_) delegate_->updateSessionWillFinish();
  // The session closes after the message and delegate calls, so a check requested from within them
  // is ignored.
  setInSession(false);
  scheduleNextCheck();
}

}  // namespace zazur::platform
