#include "Zazur/portal/PortalClassicLayers.h"
#include "Zazur/portal/PortalPictures.h"
#include "core/portal/PortalDemoScript.h"
#include "core/portal/PortalFX.h"

#include <gtest/gtest.h>

#include <limits>

namespace zazur {
namespace {

QImage draw(const std::function<void(QPainter&)>& paint, QSize size = {800, 600}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  paint(p);
  return image;
}

bool empty(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y))) return false;
  return true;
}

TEST(PortalClassicLayers, RingAndRipplesNumbers) {
  const PortalRing idle{{800, 600}, 300, 0, 0};
  EXPECT_NEAR(idle.ovalSize().width(), 33.6, 1e-9);
  EXPECT_DOUBLE_EQ(idle.ovalSize().height(), 80);
  EXPECT_DOUBLE_EQ(idle.opacity(), 0);
  EXPECT_TRUE(empty(draw([&](QPainter& p) { idle.paint(p); })));
  EXPECT_DOUBLE_EQ((PortalRing{{800, 600}, 300, 1 / 1.4, 0}).opacity(), 1);
  // The ring sits on the right edge, half beyond it.
  const QImage ring = draw([](QPainter& p) { PortalRing{{800, 600}, 300, 0.8, 1}.paint(p); });
  EXPECT_GT(qAlpha(ring.pixel(795, 300)), 0);
  EXPECT_EQ(qAlpha(ring.pixel(600, 300)), 0);

  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(Ripples::growth(0, i), 0);
    EXPECT_DOUBLE_EQ(Ripples::growth(1, i), 1);
  }
  EXPECT_DOUBLE_EQ(Ripples::growth(std::numeric_limits<double>::quiet_NaN(), 0), 0);
  EXPECT_TRUE(empty(draw([](QPainter& p) { Ripples{{400, 300}, 0}.paint(p); })));
  EXPECT_TRUE(empty(draw([](QPainter& p) { Ripples{{400, 300}, 1}.paint(p); })));  // grown and faded out
  EXPECT_FALSE(empty(draw([](QPainter& p) { Ripples{{400, 300}, 0.3}.paint(p); })));
}

// The largest change of alpha between neighbouring pixels along a row.
int largestStep(const QImage& image, int y, int from, int to) {
  int largest = 0;
  for (int x = std::min(from, to); x < std::max(from, to); ++x)
    largest = std::max(largest, std::abs(qAlpha(image.pixel(x + 1, y)) - qAlpha(image.pixel(x, y))));
  return largest;
}

TEST(PortalClassicLayers, SoftRingsFadeWithoutBands) {
  // The glow ring's blurred edge, from inside the stroke out to nothing.
  RainbowLensFrame frame;
  frame.radius = 0.3;
  frame.glow = 1;
  const QImage glow = draw([&](QPainter& p) { GlowRing{{800, 600}, frame, 0}.paint(p); });
  const double R = 0.3 * 600;
  EXPECT_GT(qAlpha(glow.pixel(int(800 - 0.8 * R + 0.15 * R), 300)), 120);  // the ring itself
  EXPECT_EQ(qAlpha(glow.pixel(int(800 - 1.1 * R), 300)), 0);
  EXPECT_LE(largestStep(glow, 300, int(800 - 0.8 * R + 0.1 * R), int(800 - 1.1 * R)), 12);
}

TEST(PortalClassicLayers, RainbowBackdropAndTheComposition) {
  // A glow of 0.001 or less: no ring, but the veil and the dust still draw.
  RainbowLensFrame frame = RainbowLens::frame(0.0005, 0.5, false);
  frame.veil = 0.2;
  const QImage veil = draw([&](QPainter& p) {
    RainbowBackdrop{{800, 600}, {frame, 1, {}, {0, 0, 1, 1}}, std::nullopt, false, {{0.5, 0.5, 40, 1}}}.paint(p);
  });
  EXPECT_NEAR(qAlpha(veil.pixel(100, 100)), 51, 1);
  EXPECT_GT(qAlpha(veil.pixel(400, 300)), 51);
  EXPECT_EQ(veil.pixel(799, 300), veil.pixel(100, 100));  // no glow ring on the edge

  // The composition: an along that is not finite puts the ring a quarter down.
  PortalScene scene;
  scene.size = {800, 600};
  scene.style = PortalStyle::portal;
  scene.aspect = 0.75;
  scene.along = std::numeric_limits<double>::infinity();
  scene.moment = PortalDemoScript::moment(1.0, PortalStyle::portal);
  scene.image = PortalSamplePhoto::nsImage();
  const QImage classic = draw([&](QPainter& p) { PortalClassic::paint(p, scene); });
  const double i = PortalFX::frame(scene.moment, false).intensity;
  const int top = int(150 - PortalRing{{800, 600}, 150, i, 0}.ovalSize().height() / 2 + 4);
  EXPECT_GT(qAlpha(classic.pixel(798, top)), 0);
  EXPECT_EQ(qAlpha(classic.pixel(798, top - 12)), 0);
  scene.showsEffect = false;
  const QImage card = draw([&](QPainter& p) { PortalClassic::paint(p, scene); });
  EXPECT_EQ(qAlpha(card.pixel(798, top)), 0);
}

}  // namespace
}  // namespace zazur
