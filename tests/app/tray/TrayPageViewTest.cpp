#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/tray/TrayPageView.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;

// Files that are not images show their type's icon; "Mostrar no gerenciador de arquivos"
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

// A press beside the tiles (here: an empty tray) is left to the expanded
// notch, so a drag that starts there turns the page.
TEST(TrayPageView, APressBesideTheTilesIsLeftToTheNotch) {
  QTemporaryDir dir;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings(defaults);
  TrayStore store(dir.filePath("Tray"));
  NotchViewModel model(NotchViewModel::Dependencies{.settings = settings, .tray = &store});
  TrayPageView view(model, store);
  view.resize(340, 120);
  for (const auto button : {Qt::LeftButton, Qt::RightButton}) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(170, 80), view.mapToGlobal(QPointF(170, 80)), button, button,
                      Qt::NoModifier);
    press.setAccepted(true);
    QCoreApplication::sendEvent(&view, &press);
    EXPECT_FALSE(press.isAccepted()) << "button " << int(button);
  }
}
