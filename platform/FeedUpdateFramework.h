#pragma once
// The update framework of this build. It reads the release feed (https only),
// keeps its own settings and last-check date in the user defaults, runs a
// scheduled check once a day while automatic checks are on, and reports the
// newest version the feed lists. It never downloads or runs anything: an
// available update is announced, and installing it is reported as not
// available here.
//
// Feed format (JSON): either one release object or an array of them; each
// release has a string member "version" (other members are ignored).

#include "core/shell/Clock.h"
#include "platform/UpdateFramework.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QUrl>

#include <expected>
#include <memory>

class QNetworkAccessManager;

namespace zazur::platform {

class FeedUpdateFramework final : public UpdateFramework {
 public:
  using FetchResult = std::expected<QByteArray, QString>;
  // Fetches a URL and calls back on the GUI thread.
  using Fetcher = std::function<void(const QUrl&, std::function<void(FetchResult)>)>;
  // Three-way order of two version texts (-1, 0, 1); none when either text is
  // not a version.
  using VersionOrder = std::function<std::optional<int>(const QString&, const QString&)>;
  // Shows one of the framework's own messages (title, text).
  using PresentMessage = std::function<void(const QString&, const QString&)>;

  static inline const QString automaticChecksKey = QStringLiteral("SUEnableAutomaticChecks");
  static inline const QString automaticDownloadsKey = QStringLiteral("SUAutomaticallyUpdate");
  static inline const QString lastCheckKey = QStringLiteral("SULastCheckTime");
  static constexpr double scheduledCheckInterval = 86400;

  FeedUpdateFramework(QString feedURL, QString runningVersion, VersionOrder order, UserDefaults& defaults,
                      Clock& clock, Fetcher fetch, PresentMessage present = {});
  ~FeedUpdateFramework() override;

  // A fetcher over a network access manager: GET, at most 1 MiB, ended after
  // `deadlineSeconds` however slowly the feed arrives.
  static Fetcher networkFetcher(QNetworkAccessManager& manager, double deadlineSeconds = 60);

  // The newest release of a feed that is newer than `running`; none when
  // there is none; an error text when the feed is not in the format above.
  // Releases whose version is not a version text are skipped.
  static std::expected<std::optional<QString>, QString> newestRelease(const QByteArray& feed, const QString& running,
                                                                      const VersionOrder& order);

  void start(UpdateFrameworkDelegate* delegate) override;
  bool automaticallyChecksForUpdates() const override;
  void setAutomaticallyChecksForUpdates(bool on) override;
  bool automaticallyDownloadsUpdates() const override;
  void setAutomaticallyDownloadsUpdates(bool on) override;
  std::optional<QDateTime> lastUpdateCheckDate() const override;
  bool sessionInProgress() const override { return inSession_; }
  Subscription observeSessionInProgress(std::function<void(bool)> onChange) override;
  void checkForUpdatesInBackground() override;
  void checkForUpdates() override;

 private:
  void runSession(bool userInitiated);
  void finishCheck(bool userInitiated, const FetchResult& result);
  void setInSession(bool on);
  void scheduleNextCheck();

  QString feedText_;
  QString running_;
  VersionOrder order_;
  UserDefaults& defaults_;
  Clock& clock_;
  Fetcher fetch_;
  PresentMessage present_;
  UpdateFrameworkDelegate* delegate_ = nullptr;
  bool inSession_ = false;
  Subscription scheduled_;
  struct Observer {
    std::function<void(bool)> fn;
    bool active = true;
  };
  std::vector<std::shared_ptr<Observer>> observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
