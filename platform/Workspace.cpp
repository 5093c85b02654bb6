#include "platform/Workspace.h"

#include "core/shell/Log.h"

#include <QDesktopServices>

namespace zazur::platform {

namespace {
const Logger& log() {
  static const Logger logger("Workspace");
  return logger;
}
}  // namespace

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
