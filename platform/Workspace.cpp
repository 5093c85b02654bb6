#include "platform/Workspace.h"

#include "core/shell/Log.h"

#include <QDBusConnection>
#include <QDesktopServices>

namespace zazur::platform {

Subscription WakeObservers::add(std::function<void()> fn) {
  auto entry = std::make_shared<Entry>();
  entry->fn = std::move(fn);
  entries_.push_back(entry);
  std::weak_ptr<Entry> weak = entry;
  return Subscription([weak] {
    if (auto e = weak.lock()) e->active = false;
  });
}

void WakeObservers::notify() {
  std::erase_if(entries_, [](const auto& e) { return !e->active; });
  const auto entries = entries_;
  for (const auto& e : entries)
    if (e->active) e->fn();
}

namespace {
const Logger& log() {
  static const Logger logger("Workspace");
  return logger;
}
}  // namespace

DesktopWorkspace::DesktopWorkspace() {
  auto bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
  }
}

void DesktopWorkspace::prepareForSleep(bool sleeping) {
  if (!sleeping) wake_.notify();
}

void DesktopWorkspace::activateIgnoringOtherApps() {
  // Nothing to do at the application level here: each window raises and
  // activates itself when it is brought forward.
}

bool DesktopWorkspace::open(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto"))
    return QDesktopServices::openUrl(url);
  log().notice(QStringLiteral("No handler for %1 links on this desktop").arg(scheme));
  return false;
}

}  // namespace zazur::platform
