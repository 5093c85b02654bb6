// The mirrored, filling camera preview and its face outlines.

#include "VizelFaceID/camera/CameraPreviewView.h"
#include "support/TempHome.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vizel {
namespace {

using zazur::platform::SyntheticCameraSystem;

TEST(CameraPreviewView, NormalisedBoxLandsMirroredOnTheFilledPicture) {
  // A 640 x 480 picture filling a 400 x 400 view: scale 5/6, 533.3 x 400,
  // 66.7 cut off on the left and the right.
  const QSizeF picture(640, 480), view(400, 400);
  EXPECT_EQ(CameraPreviewView::pictureRect(picture, view), QRectF(-200.0 / 3, 0, 1600.0 / 3, 400));
  // A face in the top-left quarter of the picture: bottom-left box (0, 0.5, 0.5, 0.5).
  const QRectF r = CameraPreviewView::viewRect(QRectF(0, 0.5, 0.5, 0.5), picture, view);
  EXPECT_NEAR(r.top(), 0, 1e-9);      // top of the picture
  EXPECT_NEAR(r.height(), 200, 1e-9);
  EXPECT_NEAR(r.right(), 400 + 200.0 / 3, 1e-9);  // mirrored: the picture's left edge is on the right
  EXPECT_NEAR(r.width(), 800.0 / 3, 1e-9);
  // A box low in the picture lands low in the view.
  EXPECT_NEAR(CameraPreviewView::viewRect(QRectF(0.4, 0.0, 0.2, 0.1), picture, view).bottom(), 400, 1e-9);
  EXPECT_EQ(CameraPreviewView::viewRect(QRectF(0, 0, 1, 1), QSizeF(), view), QRectF());
}

TEST(CameraPreviewView, ShowsTheFrameMirroredWithOutlines) {
  auto system = std::make_shared<SyntheticCameraSystem>();
  CameraManager camera(system, [system] { return system->defaultDevice(); });
  CameraPreviewView preview(camera);
  preview.resize(320, 180);
  camera.start();

  // Left half red, right half blue.
  QImage img(1280, 720, QImage::Format_RGB32);
  img.fill(Qt::red);
  for (int y = 0; y < 720; ++y)
    for (int x = 640; x < 1280; ++x) img.setPixelColor(x, y, Qt::blue);
  ASSERT_TRUE(zazur::test::waitUntil([&] { return system->deliver(img); }));
  ASSERT_TRUE(zazur::test::waitUntil([&] { return camera.currentFrame().value().has_value(); }));

  DetectedFace face;
  face.normalizedBoundingBox = QRectF(0.1, 0.6, 0.2, 0.3);  // upper left of the picture
  preview.updateFaceBoxes({face, face});
  ASSERT_EQ(preview.faceBoxRects().size(), 2u);
  const QRectF box = preview.faceBoxRects()[0];
  EXPECT_NEAR(box.left(), 320 * 0.7, 1e-6);  // mirrored to the right
  EXPECT_NEAR(box.top(), 180 * 0.1, 1e-6);

  const QImage shot = preview.grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 170), QColor(Qt::blue));  // the picture's right half shows on the left
  EXPECT_EQ(shot.pixelColor(300, 170), QColor(Qt::red));
  const QColor outline = shot.pixelColor(int(box.left()), int(box.center().y()));
  EXPECT_GT(outline.green(), 150);
  EXPECT_LT(outline.red(), 100);

  // Resized: still filling, outlines follow.
  preview.resize(200, 200);
  EXPECT_NEAR(preview.faceBoxRects()[0].top(), 200 * 0.1, 1e-6);
  preview.updateFaceBoxes({});
  EXPECT_TRUE(preview.faceBoxRects().empty());
  camera.stop();
  EXPECT_TRUE(zazur::test::waitUntil([&] {
    const QImage black = preview.grab().toImage();
    return black.pixelColor(100, 100) == QColor(Qt::black);
  }));
}

}  // namespace
}  // namespace vizel
