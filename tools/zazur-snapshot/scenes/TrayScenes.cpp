// The tray page of the open notch, with sample files in a scratch tray.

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
      current() = std::make_unique<TrayScene>();
      TrayScene& s = *current();
      const QString tray = s.dir.path() + QStringLiteral("/Tray");
      QDir().mkpath(tray);
      const int count = int(ctx.options.number("count", 4));
      const QStringList names = {"Praia.png", "Relatório trimestral de vendas 2025.pdf", "Fotos", "clip.mov",
                                 "notas.txt", "capa.jpg"};
      std::vector<TrayItem> items;
      for (int i = 0; i < count; ++i) {
        const QString name = names[i % names.size()] ;
        const QString stored = i < names.size() ? name : QStringLiteral("%1 %2").arg(i).arg(name);
        const QString path = tray + QLatin1Char('/') + stored;
        TrayItemKind kind = TrayStore::kind(path);
        if (name == "Fotos") {
          QDir().mkpath(path);
          kind = TrayItemKind::folder;
        } else if (kind == TrayItemKind::image) {
          QImage img(96, 64, QImage::Format_RGB32);
          img.fill(i % 2 ? QColor(240, 160, 60) : QColor(60, 150, 220));
          img.save(path);
        } else {
          QFile f(path);
          (void)f.open(QIODevice::WriteOnly);
        }
        items.push_back({QUuid::createUuid(), name, stored, 1000 * (i + 1), s.clock.now().addSecs(i), kind});
      }
      (void)writeFileAtomically(tray + "/index.json", Tray::encodeIndex(items));
      s.store = std::make_unique<TrayStore>(tray);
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
