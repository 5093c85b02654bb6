// Scenes of the application shell: the status menu.

#include "SceneRegistry.h"

#include "Zazur/shell/StatusItemController.h"
#include "platform/StatusBar.h"

#include <QMenu>

namespace {

using namespace zazur;
using snapshot::SceneContext;

// Builds the status menu from the scene's options. The options fill a StatusMenuState,
// statusMenuItems and menuEntries turn it into entries, and platform::fillMenu puts those into a
// QMenu that is returned as an ordinary widget. Values without an option, such as the version and
// the portal style, are fixed here.
const snapshot::SceneRegistration statusMenu{
    "shell.statusmenu", "The status item's menu",
    {"accessibility=1 (trusted)", "portal=0 (effects off)", "faceid=none|setup|enabled|unlocked", "update=2.4 (waiting)",
     "updater=0 (no feed)"},
    [](SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      StatusMenuState s;
      s.version = QStringLiteral("1.0.0");
      s.replaceSystemHUD = true;
      s.replaceBrightnessHUD = true;
      s.accessibilityGranted = ctx.options.flag(QStringLiteral("accessibility"));
      s.portalEffectsOn = ctx.options.flag(QStringLiteral("portal"), true);
      // Follows the effects flag, so portal=0 clears both fields together.
      s.portalDemoAvailable = s.portalEffectsOn;
      s.portalStyle = PortalStyle::blackhole;
      // A value that matches no branch below, including the default "none", leaves s.faceID as
      // StatusMenuState initialises it.
      const QString face = ctx.options.string(QStringLiteral("faceid"), QStringLiteral("none"));
      if (face == QLatin1String("setup")) s.faceID = FaceIDMenuState{true, false, false};
      else if (face == QLatin1String("enabled")) s.faceID = FaceIDMenuState{true, true, false};
      else if (face == QLatin1String("unlocked")) s.faceID = FaceIDMenuState{true, true, true};
      else if (face == QLatin1String("new")) s.faceID = FaceIDMenuState{};
      s.hasUpdater = ctx.options.flag(QStringLiteral("updater"), true);
      // Assigned only when the option is given, so omitting it keeps the field's initial value.
      if (ctx.options.has(QStringLiteral("update"))) s.readyToInstallVersion = ctx.options.string(QStringLiteral("update"));
      auto menu = std::make_unique<QMenu>();
      platform::fillMenu(*menu, menuEntries(statusMenuItems(s)));
      // The size hint depends on the entries, so this has to come after fillMenu.
      menu->resize(menu->sizeHint());
      return menu;
    }};

}  // namespace
