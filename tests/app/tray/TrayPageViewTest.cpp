#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/tray/TrayPageView.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;

// Files that are not images show their type's icon; "Mostrar no Finder"
// selects the file itself, not only its folder.
TEST(TrayPageView, FileTypeIconsAndRevealSelectsTheFile) {
  QTemporaryDir dir;
  const QString tray = dir.filePath("Tray");
  QDir().mkpath(tray + "/Fotos");
  QFile pdf(tray + "/Relatório.pdf");
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.close();
  for (const QString& path : {tray + "/Relatório.pdf", tray + "/Fotos"})
    EXPECT_FALSE(trayFileIcon(path, 64).isNull()) << path.toStdString();

  const TrayItem item{QUuid::createUuid(), "Relatório.pdf", "Relatório.pdf", 0, QDateTime::currentDateTimeUtc(),
                      TrayItemKind::other};
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings(defaults);
  TrayStore store(tray);
  NotchViewModel model(NotchViewModel::Dependencies{.settings = settings, .tray = &store});
  QStringList revealed, opened;
  TrayPageView view(model, store, [&](const QUrl& url) { opened << url.toLocalFile(); });
  view.setRevealer([&](const QString& path) { revealed << path; });
  view.revealItem(item);
  EXPECT_EQ(revealed, QStringList{tray + "/Relatório.pdf"});
  EXPECT_TRUE(opened.isEmpty());
}
