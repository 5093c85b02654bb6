#include "Zazur/portal/PortalFXRenderer.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "core/portal/PortalDemoScript.h"
#include "support/GlCases.h"
#include "support/LogCapture.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zazur {
namespace {

PortalFXInput inputAt(double t, QSizeF screen) {
  PortalFXInput in;
  in.screen = screen;
  in.moment = PortalDemoScript::moment(t, PortalStyle::portal);
  in.along = 0.45;
  in.aspect = 0.75;
  in.seed = 7;
  in.windows = {QRectF(0, 0.9, 1, 0.1), QRectF(0.1, 0.1, 0.3, 0.4)};
  return in;
}

QImage wallpaperPicture() { return PortalPreviewWallpaper::fallback().scaled(480, 300); }

// The largest and the mean channel difference of two frames.
std::pair<int, double> difference(const QImage& a, const QImage& b) {
  int largest = 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d[4] = {std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                        std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))};
      for (int v : d) {
        largest = std::max(largest, v);
        sum += v;
      }
    }
  }
  return {largest, sum / (4.0 * a.width() * a.height())};
}

QImage reference(const PortalFXInput& in, QSize size, const QImage* wall, const QImage* card, unsigned passes) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  PortalFXReference::render(image, PortalFXFrameImage::uniforms(in, size, wall, card), in.windows, wall, card, passes);
  return image;
}

TEST(PortalFXReference, DrawsNothingAtRestAndKeepsWindowsClear) {
  const QImage wall = wallpaperPicture();
  // Long after the landing: nothing bends, nothing lights.
  QImage rest = reference(inputAt(4.1, {480, 300}), {480, 300}, &wall, nullptr, allPasses);
  bool empty = true;
  for (int y = 0; y < rest.height() && empty; ++y)
    for (int x = 0; x < rest.width(); ++x)
      if (qAlpha(rest.pixel(x, y)) != 0) {
        empty = false;
        break;
      }
  EXPECT_TRUE(empty);
  // Just after the release the edge is bent and lit; the Dock strip at the
  // bottom shows light but no picture.
  const PortalFXInput in = inputAt(1.45, {480, 300});
  QImage frame = reference(in, {480, 300}, &wall, nullptr, backdropPass);
  EXPECT_GT(qAlpha(frame.pixel(478, int(300 * (0.25 + 0.5 * 0.45)))), 200);
  QImage noPicture = reference(in, {480, 300}, nullptr, nullptr, backdropPass);
  EXPECT_EQ(frame.pixel(240, 295), noPicture.pixel(240, 295));
  EXPECT_NE(frame.pixel(470, 150), noPicture.pixel(470, 150));
}

class PortalFXGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer = PortalFXRenderer::create();
    ZAZUR_SKIP_WITHOUT_GL(renderer);
  }
  std::unique_ptr<PortalFXRenderer> renderer;
};

TEST_F(PortalFXGpu, MatchesTheReference) {
  const QImage wall = wallpaperPicture();
  const QImage& card = PortalSamplePhoto::cgImage();
  const QSize size(480, 300);
  // Dragging, the release's flash and burst, resting, and the landing.
  for (double t : {1.0, 1.45, 1.9, 2.3}) {
    const PortalFXInput in = inputAt(t, QSizeF(size));
    auto gpu = renderer->snapshot(&wall, &card, in, size, backdropPass | cardPass);
    ASSERT_TRUE(gpu);
    const QImage cpu = reference(in, size, &wall, &card, backdropPass | cardPass);
    const auto [largest, mean] = difference(*gpu, cpu);
    // Float maths on two processors: at most 4 levels of 255 in any
    // channel, under a quarter of a level on average (Mesa's software GL
    // gives 2 and 0.1).
    EXPECT_LE(largest, 4) << t;
    EXPECT_LT(mean, 0.25) << t;
  }
  // The particles hash sines of large arguments, where the GPU's sine
  // differs: they are compared by the light they add.
  const PortalFXInput in = inputAt(1.45, QSizeF(size));
  auto gpu = renderer->snapshot(nullptr, nullptr, in, size, particlePass);
  ASSERT_TRUE(gpu);
  const QImage cpu = reference(in, size, nullptr, nullptr, particlePass);
  auto energy = [](const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
    return sum;
  };
  EXPECT_GT(energy(cpu), 0);
  EXPECT_NEAR(energy(*gpu) / energy(cpu), 1.0, 0.35);
}

TEST_F(PortalFXGpu, TinySnapshotsRenderOnePixel) {
  auto image = renderer->snapshot(nullptr, nullptr, inputAt(1.45, {480, 300}), QSize(0, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(1, 1));
}

TEST(PortalFXFallback, WithoutGlTheLogLineAppearsAndTheReferenceDraws) {
  if (QGuiApplication::platformName() != QStringLiteral("offscreen") || qEnvironmentVariableIsSet("DISPLAY"))
    GTEST_SKIP() << "a display may offer GL here";
  test::LogCapture log;
  EXPECT_FALSE(PortalFXRenderer::create());
  EXPECT_TRUE(log.messages("portal").contains(QStringLiteral("Portal: sem GPU Metal, os efeitos novos ficam no desenho simples")));
  const QImage wall = wallpaperPicture();
  const QImage frame = PortalFXFrameImage::render(inputAt(1.45, {480, 300}), {480, 300}, &wall, &PortalSamplePhoto::cgImage());
  EXPECT_GT(qAlpha(frame.pixel(479, 150)), 0);
}

}  // namespace
}  // namespace zazur
