// The face setup's direction sweep over the desktop: as the setup opens, a
// wave of blue light crosses the screen downwards in a click-through window
// above everything, and once it has passed the desktop is exactly as it was.

#include "FaceModels.h"
#include "Rig.h"
#include "StatusMenu.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace zazur::journey;

namespace {

// How much bluer than `before` the bluest pixel of `now` is.
int blueLift(const QImage& before, const QImage& now) {
  int most = 0;
  for (int y = 0; y < now.height(); y += 4)
    for (int x = 0; x < now.width(); x += 4)
      most = std::max(most, qBlue(now.pixel(x, y)) - qBlue(before.pixel(x, y)));
  return most;
}

int largestDifference(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return most;
}

}  // namespace

TEST(FaceSetupSweep, TheIntroSweepCrossesTheScreenAndLeavesTheDesktopAsItWas) {
  const QString models = faceModelsFolder();
  ASSERT_FALSE(models.isEmpty()) << "face models missing: run scripts/fetch-face-models";
  qputenv("ZAZUR_FACE_MODELS_DIR", models.toUtf8());
  Rig rig({.windowManager = true, .compositor = true, .keyring = Keyring::unlocked, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  // A camera is there (the setup is offered only with one): a still room.
  QImage room(640, 480, QImage::Format_RGB32);
  room.fill(QColor(90, 84, 76));
  const QString still = rig.home() + QStringLiteral("/camera-still.png");
  ASSERT_TRUE(room.save(still));
  qputenv("ZAZUR_SYNTHETIC_CAMERA", still.toUtf8());
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());
  rig.startZazur();
  const QSize screen = rig.display().size();
  ASSERT_TRUE(rig.waitForPixel({screen.width() / 2, 4}, Qt::black)) << "the pill never showed";
  // The screen below the pill and the setup's panel.
  const QRect below(0, screen.height() / 5, screen.width(), screen.height() - screen.height() / 5);
  const QImage desktop = rig.display().screenshot(below);

  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Configurar Face ID"))) << "no \"Configurar Face ID…\" in the menu";
  int lift = 0, shots = 0;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        const QImage now = rig.display().screenshot(below);
        lift = std::max(lift, blueLift(desktop, now));
        if (lift > 24 && shots++ == 0) rig.screenshot(QStringLiteral("sweep"));
        return lift > 24;
      },
      QStringLiteral("the sweep's light crosses the screen")))
      << "the bluest the screen got: " << lift;
  // Once the wave has passed, not a trace of it is left on the desktop.
  int left = 255;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        left = largestDifference(desktop, rig.display().screenshot(below));
        return left <= 2;
      },
      QStringLiteral("the desktop as it was")))
      << "still off the desktop by " << left;
  rig.screenshot(QStringLiteral("after-the-sweep"));
}
