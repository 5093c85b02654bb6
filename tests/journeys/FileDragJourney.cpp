// A file dragged from another application onto the closed notch: the drag is
// noticed as it starts, the notch opens its tray under the pointer, takes the
// drop, and the file lands in ~/.local/share/Zazur/Tray.

#include "Rig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Whether the window the drag source is over now takes the drop, from the
// source's log: its last word on its target is an accept. An accept seen
// earlier tells nothing once the source has left that window.
bool targetAccepts(const QString& log) {
  const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->startsWith(QLatin1String("status "))) return it->endsWith(QLatin1String(" accept"));
    if (it->startsWith(QLatin1String("enter ")) || it->startsWith(QLatin1String("leave "))) return false;
  }
  return false;
}

bool trayHolds(const QString& tray, const QString& name) {
  QDirIterator it(tray, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (QFileInfo(it.next()).fileName() == name) return true;
  return false;
}

}  // namespace

TEST(FileDrag, AFileDraggedOntoTheClosedNotchLandsInTheTray) {
  Rig rig({.notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const QString documents = rig.home() + QStringLiteral("/Documentos");
  QDir().mkpath(documents);
  const QString file = documents + QStringLiteral("/nota.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("uma nota\n");
  }
  const QPoint pill(rig.display().size().width() / 2, 6);
  rig.display().moveTo({300, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel(pill, Qt::black)) << "the pill never showed";

  Child source;
  const QString log = rig.outputDir() + QStringLiteral("/xdnd-source.log");
  ASSERT_TRUE(source.start(QStringLiteral(ZAZUR_JOURNEY_TOOL_XDND_SOURCE), {QStringLiteral("200"), QStringLiteral("500"), file},
                           rig.environment(), log));
  ASSERT_TRUE(rig.waitForWindow(QStringLiteral("Fonte de arrasto")));
  // Nothing of the notch is in the way before a drag: no strip is up.
  const auto before = rig.display().windows();
  for (const auto& w : before)
    EXPECT_FALSE(w.viewable && w.title == QStringLiteral("Zazur drag strip")) << "a drag strip is up without a drag";

  // Press on the file and drag it to the pill, as a hand would: in steps.
  rig.display().moveTo({260, 540});
  rig.display().press(1);
  ASSERT_TRUE(rig.waitFor([&] { return readAll(log).contains(QStringLiteral("started")); },
                          QStringLiteral("the drag started")));
  const QPoint from(260, 540);
  for (int i = 1; i <= 30; ++i) rig.display().moveTo(from + (pill - from) * i / 30);
  // The notch opens for the drag; the pointer keeps moving a little over it
  // until the window under it says it takes the file, as a hand waits for
  // the pointer to show the drop will be taken.
  int wiggle = 0;
  const bool accepted = rig.waitFor(
      [&] {
        ++wiggle;
        rig.display().moveTo(pill + QPoint(wiggle % 3 - 1, 8 + wiggle % 2));
        return targetAccepts(readAll(log));
      },
      QStringLiteral("the notch accepts the drop"));
  rig.screenshot(QStringLiteral("dragging-over-the-notch"));
  EXPECT_TRUE(accepted) << "the notch never accepted the file; the source said:\n" << readAll(log).toStdString();
  rig.display().release(1);
  EXPECT_TRUE(rig.waitFor([&] { return readAll(log).contains(QStringLiteral("finished ")); },
                          QStringLiteral("the drop finished")))
      << readAll(log).toStdString();
  EXPECT_TRUE(readAll(log).contains(QStringLiteral(" accepted"))) << "the notch refused the drop; the source said:\n"
                                                                   << readAll(log).toStdString();
  const QString tray = rig.dataHome() + QStringLiteral("/Zazur/Tray");
  EXPECT_TRUE(rig.waitFor([&] { return trayHolds(tray, QStringLiteral("nota.txt")); },
                          QStringLiteral("the file is in the tray")))
      << "nota.txt is not in " << tray.toStdString();
  rig.screenshot(QStringLiteral("dropped"));

  // The tray stays open with the file; a drag beside its tiles turns the page.
  const int cx = rig.display().size().width() / 2;
  const QRect notch(cx - 180, 0, 360, 170);
  const QImage trayPage = rig.settledScreenshot(notch);
  rig.screenshot(QStringLiteral("tray-with-the-file"), notch);
  const QPoint start(cx + 120, 110), end(cx + 20, 112);
  rig.display().moveTo(start);
  rig.display().press(1);
  for (int i = 1; i <= 10; ++i) rig.display().moveTo(start + (end - start) * i / 10);
  rig.display().release(1);
  EXPECT_TRUE(rig.waitFor([&] { return !samePicture(rig.settledScreenshot(notch), trayPage); },
                          QStringLiteral("the drag turned the page")))
      << "a drag on the tray page did not turn the page";
  rig.screenshot(QStringLiteral("after-the-drag"), notch);
}
