// The tray page of the open notch, with sample files in a scratch tray.

#include "SampleContent.h"
#include "SceneRegistry.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/tray/TrayPageView.h"
#include "core/shell/Json.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

using namespace zazur;

// Shows the tray page over sample files in a temporary folder, with in-memory defaults and a
// manual clock in place of the user's own. The struct owns everything the view is built on, and a
// static holder keeps it alive after the builder returns. Members are destroyed in reverse order,
// so the model goes before the store, clock and settings it was given, and the folder goes last.
struct TrayScene {
  QTemporaryDir dir;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  std::unique_ptr<TrayStore> store;
  std::unique_ptr<NotchViewModel> model;
};

std::unique_ptr<TrayScene>& current() {
  static std::unique_ptr<TrayScene> scene;
  return scene;
}

const snapshot::SceneRegistration trayPage{
    "tray.page", "The tray page of the open notch",
    {"count=4 (number of files, 0 for the empty state)", "notice=1 (the tray-full notice)",
     "order=recent|name|kind|size"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      // Replacing the holder destroys the previous scene and its folder, so a view from an earlier
      // call must not be used after this.
      current() = std::make_unique<TrayScene>();
      TrayScene& s = *current();
      const QString tray = s.dir.path() + QStringLiteral("/Tray");
      // The files are written first, so the store opens on a folder that is already filled.
      snapshot::fillSampleTray(tray, int(ctx.options.number("count", 4)), s.clock.now());
      s.store = std::make_unique<TrayStore>(tray);
      // An unrecognised order leaves the setting at its default.
      if (auto order = fromRaw<TrayOrganization>(ctx.options.string("order", "recent"))) s.settings.trayOrganization = *order;
      s.model = std::make_unique<NotchViewModel>(
          NotchViewModel::Dependencies{.settings = s.settings, .clock = s.clock, .tray = s.store.get()});
      if (ctx.options.flag("notice")) s.model->showTrayFullNotice();
      ctx.backdrop = QStringLiteral("black");
      auto view = std::make_unique<TrayPageView>(*s.model, *s.store);
      view->resize(324, 104);
      return view;
    }};

}  // namespace
