/*
 * Checks application identifiers and keeps an in-memory model of installed and running
 * applications. Installed entries supply name, path and icon; launching adds to a separate running
 * list, which quitting and activating work on. Opening ties the two together: it validates,
 * requires an installed entry, records the request, launches when no copy runs, then activates.
 * One mutex guards the shared state.
 */
#include "platform/Applications.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace zazur::platform {

bool Applications::isValidIdentifier(const QString& identifier) {
  // Each dot needs at least one character after it, so "a..b" and "a." fail, while a single
  // component such as "player" passes.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]*(\\.[A-Za-z0-9_-]+)*$"));
  return !identifier.isEmpty() && identifier.size() <= 255 && pattern.match(identifier).hasMatch();
}

void SimulatedApplications::install(Installed app) {
  std::lock_guard lock(mutex_);
  // Installing the same identifier again replaces the earlier entry.
  installed_[app.bundleIdentifier] = std::move(app);
}

qint64 SimulatedApplications::launch(const QString& bundleIdentifier) {
  std::lock_guard lock(mutex_);
  RunningApplication app;
  app.bundleIdentifier = bundleIdentifier;
  // An identifier that is not installed still gets a running entry, with name and path left empty.
  if (auto it = installed_.find(bundleIdentifier); it != installed_.end()) {
    app.localizedName = it->second.name;
    app.bundlePath = it->second.path;
  }
  app.pid = nextPid_++;
  running_.push_back(app);
  return app.pid;
}

void SimulatedApplications::quit(const QString& bundleIdentifier) {
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [&](const RunningApplication& a) { return a.bundleIdentifier == bundleIdentifier; });
  // Keeps the front application from naming one that no longer runs.
  if (frontmost_ == bundleIdentifier) frontmost_.reset();
}

std::optional<QString> SimulatedApplications::frontmost() const {
  std::lock_guard lock(mutex_);
  return frontmost_;
}

std::vector<QString> SimulatedApplications::openRequests() const {
  std::lock_guard lock(mutex_);
  return openRequests_;
}

std::vector<RunningApplication> SimulatedApplications::running(const QString& bundleIdentifier) const {
  std::lock_guard lock(mutex_);
  std::vector<RunningApplication> out;
  for (const auto& a : running_)
    if (a.bundleIdentifier == bundleIdentifier) out.push_back(a);
  return out;
}

std::optional<RunningApplication> SimulatedApplications::running(qint64 pid) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : running_)
    if (a.pid == pid) return a;
  return std::nullopt;
}

std::optional<QString> SimulatedApplications::applicationPath(const QString& bundleIdentifier) const {
  std::lock_guard lock(mutex_);
  auto it = installed_.find(bundleIdentifier);
  // An installed entry with an empty path answers like an unknown identifier.
  if (it == installed_.end() || it->second.path.isEmpty()) return std::nullopt;
  return it->second.path;
}

QString SimulatedApplications::displayName(const QString& path) const {
  // Drops only the last suffix: "/Apps/My.Player.app" gives "My.Player".
  return QFileInfo(path).completeBaseName();
}

QImage SimulatedApplications::icon(const QString& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, app] : installed_)
    if (app.path == path) return app.icon;
  return {};
}

bool SimulatedApplications::activate(const QString& bundleIdentifier) {
  std::lock_guard lock(mutex_);
  for (const auto& a : running_)
    if (a.bundleIdentifier == bundleIdentifier) {
      frontmost_ = bundleIdentifier;
      return true;
    }
  return false;
}

bool SimulatedApplications::open(const QString& bundleIdentifier) {
  if (!isValidIdentifier(bundleIdentifier)) return false;
  {
    std::lock_guard lock(mutex_);
    if (!installed_.count(bundleIdentifier)) return false;
    openRequests_.push_back(bundleIdentifier);
  }
  // The lock must be released by now: isRunning, launch and activate each take the mutex, which is
  // not recursive.
  if (!isRunning(bundleIdentifier)) launch(bundleIdentifier);
  return activate(bundleIdentifier);
}

}  // namespace zazur::platform
