#include "Zazur/shell/Application.h"

#include "Zazur/shell/SettingsStore.h"

#include "core/shell/Log.h"
#include "platform/System.h"

#include <QApplication>

namespace zazur {

int runApplication(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zazur"));
  QApplication::setOrganizationName(QStringLiteral("Zazur"));
  QApplication::setApplicationVersion(QStringLiteral(ZAZUR_VERSION));
  QApplication::setQuitOnLastWindowClosed(false);

  auto system = platform::System::simulated();
  SettingsStore settings(*system.defaults);
  static const Logger log("App");
  log.info(QStringLiteral("Zazur %1 started").arg(QStringLiteral(ZAZUR_VERSION)));
  return app.exec();
}

}  // namespace zazur
