#include "Zazur/shell/BundledResource.h"

#include "core/shell/Log.h"

#include <QFileInfo>

// The resources of resources/resources.qrc sit in a static library; naming
// their initialiser keeps the linker from dropping them.
static void initBundledResources() {
  static const bool once = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)once;
}

namespace zazur {

namespace {
const Logger& log() {
  static const Logger l("Resources");
  return l;
}
}  // namespace

std::optional<QString> BundledResource::path(const QString& name, const QString& extension) {
  initBundledResources();
  const QString p = QStringLiteral(":/") + name + u'.' + extension;
  const QFileInfo info(p);
  if (!info.exists() || !info.isFile()) {
    log().error(QStringLiteral("Missing bundled resource %1.%2").arg(name, extension));
    return std::nullopt;
  }
  return p;
}

std::optional<QUrl> BundledResource::url(const QString& name, const QString& extension) {
  auto p = path(name, extension);
  if (!p) return std::nullopt;
  return QUrl(QStringLiteral("qrc") + *p);
}

}  // namespace zazur
