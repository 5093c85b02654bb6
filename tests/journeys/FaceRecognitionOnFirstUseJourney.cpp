// Face recognition is loaded only when a face is looked at. Opening the
// settings window's Face ID pane and the first run's steps before the
// capture maps none of the face code (the vision and networks libraries,
// OpenCV). And a Zazur whose vision library is missing (a private copy of
// the executable, alone in its folder) says so when the capture starts: the
// step tells the user face recognition is unavailable and to use the
// password, no camera goes on, and its close button leads back.

#include "FaceModels.h"
#include "NotchOverlayFlow.h"
#include "Rig.h"
#include "StatusMenu.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// What the face code's first use would map.
QStringList faceLibrariesMapped(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no maps)")};
  const QString mapped = QString::fromUtf8(maps.readAll());
  QStringList found;
  for (const char* lazy : {"libvizel-vision", "libvizel-networks", "libopencv_"})
    if (mapped.contains(QLatin1String(lazy))) found << QLatin1String(lazy);
  return found;
}

// A camera that shows one grey picture, for the Zazur started next: enough
// for a camera to be found.
bool showGreyCamera(const Rig& rig) {
  const QString file = rig.home() + QStringLiteral("/camera.png");
  QImage frame(QSize(640, 480), QImage::Format_RGB32);
  frame.fill(QColor(60, 60, 60));
  if (!frame.save(file)) return false;
  qputenv("ZAZUR_SYNTHETIC_CAMERA", file.toUtf8());
  return true;
}

// The first run, from the status menu, through its steps up to the camera
// choice, the one before the capture.
bool walkToTheCameraStep(TrayHost& tray, Flow& flow) {
  if (!tray.clickMenuEntry(QStringLiteral("Configurar Face ID"))) {
    ADD_FAILURE() << "no \"Configurar Face ID…\" in the menu";
    return false;
  }
  return flow.press(QStringLiteral("intro"), tallerBy(40)) && flow.press(QStringLiteral("permissions"), tallerBy(8)) &&
         flow.press(QStringLiteral("security-notice"), shorterBy(25)) &&
         flow.press(QStringLiteral("before-the-capture"),
                    [](const QImage&, const QImage& now) { return textField(now).has_value(); }) &&
         !flow.waitForButton(QStringLiteral("camera")).isNull();
}

// Light text on the panel's black below the capture's ring: the step's
// instruction.
int instructionPixels(const QImage& panel) {
  int n = 0;
  for (int y = 280; y < panel.height(); ++y)
    for (int x = 40; x < panel.width() - 40; ++x)
      if (panel.pixelColor(x, y).lightness() > 160) ++n;
  return n;
}

}  // namespace

TEST(FaceRecognitionOnFirstUse, TheFaceIDPaneAndTheFirstRunBeforeTheCaptureMapNoFaceCode) {
  const QString models = faceModelsFolder();
  ASSERT_FALSE(models.isEmpty()) << "face models missing: run scripts/fetch-face-models";
  qputenv("ZAZUR_FACE_MODELS_DIR", models.toUtf8());
  Rig rig({.windowManager = true, .compositor = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  ASSERT_TRUE(showGreyCamera(rig));
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());

  // The settings window, its search narrowed to the Face ID pane, which is
  // then picked in the sidebar.
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";
  const qint64 pid = rig.zazur(0).pid();
  Child& second = rig.startZazur();
  ASSERT_EQ(second.waitForExit(patience), 0) << "the second start did not end by itself";
  const auto settings = rig.waitForWindow(QStringLiteral("Ajustes do Zazur"));
  ASSERT_TRUE(settings) << "a second start did not open the settings";
  const QPoint origin = settings->geometry.topLeft();
  const QRect pane(origin + QPoint(262, 70), QSize(580, 560));
  const QImage general = steady(rig, pane);
  ASSERT_FALSE(general.isNull()) << "the first pane never rested";
  rig.display().click(origin + QPoint(120, 22));  // the search field
  type(rig, QStringLiteral("Face"));
  // The one pane left is the first row under the search field.
  bool picked = false;
  for (int y = 44; y < 160 && !picked; y += 10) {
    rig.display().click(origin + QPoint(100, y));
    picked = rig.waitFor(
        [&] {
          const QImage now = steady(rig, pane, 2000);
          return !now.isNull() && now != general;
        },
        QStringLiteral("a click in the narrowed sidebar shows the Face ID pane"), 2500);
  }
  ASSERT_TRUE(picked) << "the Face ID pane could not be picked in the sidebar";
  rig.screenshot(QStringLiteral("face-id-pane"), settings->geometry);

  // The first run, up to the step before the capture.
  Flow flow(rig);
  ASSERT_TRUE(walkToTheCameraStep(tray, flow));
  const QStringList mapped = faceLibrariesMapped(pid);
  EXPECT_TRUE(mapped.isEmpty()) << "the pane or the first run's steps loaded " << mapped.join(", ").toStdString();
}

TEST(FaceRecognitionOnFirstUse, WithoutTheVisionLibraryTheCaptureSaysRecognitionIsUnavailable) {
  const QString models = faceModelsFolder();
  ASSERT_FALSE(models.isEmpty()) << "face models missing: run scripts/fetch-face-models";
  qputenv("ZAZUR_FACE_MODELS_DIR", models.toUtf8());
  Rig rig({.windowManager = true, .compositor = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const QString app = appWithoutTheVisionLibrary(rig);
  ASSERT_FALSE(app.isEmpty());
  qputenv("ZAZUR_JOURNEY_APP", app.toUtf8());
  ASSERT_TRUE(showGreyCamera(rig));
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());

  rig.startZazur();
  qunsetenv("ZAZUR_JOURNEY_APP");
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";
  const qint64 pid = rig.zazur(0).pid();
  Flow flow(rig);
  ASSERT_TRUE(walkToTheCameraStep(tray, flow));

  // The capture: its panel comes, and its instruction says recognition is
  // unavailable (as the log says why); the camera never goes on.
  ASSERT_TRUE(flow.press(QStringLiteral("camera"), [](const QImage&, const QImage& now) { return panelHeight(now) > 300; }));
  // The first start's output.
  const QString log = rig.outputDir() + QStringLiteral("/zazur-1.log");
  auto logged = [&] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("face capture unavailable");
  };
  EXPECT_TRUE(rig.waitFor(logged, QStringLiteral("the log says why the capture cannot run")));
  QImage unavailable;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        unavailable = steady(rig, flow.area(), 3000);
        return !unavailable.isNull() && instructionPixels(unavailable) > 300;
      },
      QStringLiteral("the capture step shows its text")))
      << "the capture step shows no text";
  rig.screenshot(QStringLiteral("capture-unavailable"), flow.area());
  EXPECT_EQ(camerasOn(pid), 0) << "a camera went on though nothing can be recognised";

  // Its close button (the top right of the panel) leads back to the camera
  // step.
  const QRect panel = flow.area();
  ASSERT_TRUE(clickInOverlay(rig, panel.topLeft() + QPoint(217 + 160 - 18 - 14, 18 + 14), QStringLiteral("the close button")));
  EXPECT_TRUE(flow.waitFor(
      unavailable, [&](const QImage&, const QImage& now) { return panelHeight(now) < 300 && textField(now); },
      QStringLiteral("the camera step is back")))
      << "closing the capture did not lead back";
  rig.screenshot(QStringLiteral("back"), panel);
  const QStringList mapped = faceLibrariesMapped(pid);
  EXPECT_TRUE(mapped.isEmpty()) << mapped.join(", ").toStdString();
}
