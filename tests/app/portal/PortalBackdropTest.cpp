/*
 * Checks how a portal backdrop fills an overlay model with window rectangles and a wallpaper. Each
 * test builds its backdrop from a fixture holding a simulated desktop picture, a window list and a
 * dark flag, calls prepare, then reads the model. Window rectangles are there when prepare
 * returns, while a first picture read finishes later, so that test runs the event loop until the
 * loaded signal arrives.
 */
#include "Zazur/portal/PortalBackdrop.h"
#include "core/portal/WindowMask.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zazur {
namespace {

QVariantMap window(int number, QRectF bounds) {
  return {{WindowMask::layerKey, 0},
          {WindowMask::alphaKey, 1.0},
          {WindowMask::numberKey, number},
          {WindowMask::ownerKey, 100},
          {WindowMask::boundsKey, QVariantMap{{"X", bounds.x()}, {"Y", bounds.y()}, {"Width", bounds.width()}, {"Height", bounds.height()}}}};
}

class BackdropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = platform::Screen::builtInNotchDisplay(1);
    // A Dock at the bottom and one at the left of the visible frame.
    screen.visibleFrame = QRectF(screen.frame.x() + 60, screen.frame.y() + 70, screen.frame.width() - 60,
                                 screen.frame.height() - 70 - 38);
    QImage image(3024, 1964, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    path = dir.filePath("Pictures/sea.png");
    // QImage::save does not create missing folders, so this has to come before it.
    QDir().mkpath(dir.filePath("Pictures"));
    image.save(path);
    pictures->pictures[1] = QUrl::fromLocalFile(path);
    pictures->options[1] = {{platform::desktopImageScalingKey, 3}, {platform::desktopImageAllowClippingKey, true}};
    for (int i = 0; i < 20; ++i) windows.append(window(10 + i, QRectF(20 * i, 40, 200, 150)));
  }
  PortalBackdrop make() {
    // The lambdas capture the fixture, so a test can change windows or dark after make() and the
    // next prepare sees the new value.
    return PortalBackdrop({pictures, [this] { return windows; }, dir.path(), [this] { return dark; }});
  }
  QTemporaryDir dir;
  QString path;
  std::shared_ptr<platform::SimulatedDesktopPictures> pictures = std::make_shared<platform::SimulatedDesktopPictures>();
  platform::Screen screen;
  QList<QVariantMap> windows;
  bool dark = false;
  PortalOverlayModel model;
};

TEST_F(BackdropTest, WindowsAreTheDockStripsThenAtMost16InAll) {
  auto backdrop = make();
  // Leaving out number 12 keeps 19 of the 20 windows; after two Dock strips the cap of 16 has room
  // for 14 of them.
  backdrop.prepare(model, screen, {screen}, 12, std::nullopt);
  ASSERT_EQ(model.windows.size(), 16);
  // Model rectangles are fractions of the screen measured from the top, whereas the visible
  // frame's y offset of 70 is measured from the bottom.
  EXPECT_NEAR(model.windows[0].y(), 1 - 70 / screen.frame.height(), 1e-9);  // the bottom strip
  EXPECT_NEAR(model.windows[1].width(), 60 / screen.frame.width(), 1e-9);   // the left strip
  // The panel itself is left out.
  backdrop.prepare(model, screen, {screen}, 10, std::nullopt);
  // Window 10 sat at x = 0, so the first one after the strips is now number 11, at x = 20.
  EXPECT_NEAR(model.windows[2].x(), 20 / screen.frame.width(), 1e-9);
}

TEST_F(BackdropTest, ReadsOncePerPictureAndAppearanceAndIgnoresLateLoads) {
  auto backdrop = make();
  QSignalSpy loads(&backdrop, &PortalBackdrop::loaded);
  model.startedAt = QDateTime::fromSecsSinceEpoch(1000);
  backdrop.prepare(model, screen, {screen}, 0, std::nullopt);
  EXPECT_FALSE(model.wallpaper);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, 10000));
  ASSERT_TRUE(model.wallpaper);
  EXPECT_EQ(model.wallpaper->width(), 1512);
  EXPECT_EQ(model.picture, QRectF(0, 0, 1, 1));  // fill, same proportions
  // Again: from the cache, at once.
  model.wallpaper.reset();
  backdrop.prepare(model, screen, {screen}, 0, std::nullopt);
  EXPECT_TRUE(model.wallpaper);
  // The dark appearance reads again; a newer presentation meanwhile keeps
  // its own model, only the cache follows.
  dark = true;
  model.wallpaper.reset();
  backdrop.prepare(model, screen, {screen}, 0, std::nullopt);
  // Changed before the event loop runs again, so the pending load finds a start time other than
  // the one it was asked for.
  model.startedAt = QDateTime::fromSecsSinceEpoch(2000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 2; }, 10000));
  EXPECT_FALSE(model.wallpaper);
  ASSERT_TRUE(backdrop.cache());
  EXPECT_TRUE(backdrop.cache()->dark);
}

TEST_F(BackdropTest, ProtectedOrMissingPicturesLeaveNoWallpaper) {
  auto backdrop = make();
  QDir().mkpath(dir.filePath("Desktop"));
  QFile::copy(path, dir.filePath("Desktop/sea.png"));
  pictures->pictures[1] = QUrl::fromLocalFile(dir.filePath("Desktop/sea.png"));
  // A leftover picture shows that prepare clears the old wallpaper, not merely that it sets none.
  model.wallpaper = QImage(1, 1, QImage::Format_RGB32);
  backdrop.prepare(model, screen, {screen}, 0, std::nullopt);
  EXPECT_FALSE(model.wallpaper);
  pictures->pictures.clear();
  windows.clear();
  backdrop.prepare(model, screen, {screen}, 0, std::nullopt);
  EXPECT_FALSE(model.wallpaper);
  EXPECT_EQ(model.windows.size(), 2);  // only the Dock strips
}

}  // namespace
}  // namespace zazur
