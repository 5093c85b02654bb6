// The stages through OpenGL: the same scene as the software renderer draws,
// with the camera's finish. Run on a display with Mesa's software GL (ctest
// starts these on a private Xvfb).
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/stage/StageGLRenderer.h"
#include "Zazur/portal/stage/StageRenderer.h"
#include "Zazur/portal/stage/StageStill.h"
#include "core/portal/stage/Stages.h"
#include "support/GlCases.h"

#include <gtest/gtest.h>

namespace zazur {
namespace {

using namespace stage;

double meanBrightness(const QImage& image, QPoint at, int radius) {
  double sum = 0;
  int n = 0;
  for (int y = at.y() - radius; y <= at.y() + radius; ++y)
    for (int x = at.x() - radius; x <= at.x() + radius; ++x)
      if (image.rect().contains(x, y)) {
        const QRgb c = image.pixel(x, y);
        sum += (qRed(c) + qGreen(c) + qBlue(c)) / 3.0;
        ++n;
      }
  return n ? sum / n : 0;
}

class StageGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer = StageGLRenderer::create();
    ZAZUR_SKIP_WITHOUT_GL(renderer);
  }
  std::unique_ptr<StageGLRenderer> renderer;
};

TEST_F(StageGpu, DrawsWhatTheSoftwareRendererDraws) {
  const QSize size(640, 400);
  const QImage photo = PortalSamplePhoto::cgImage();
  {
    // The pitch under the camera after the goal, green as in software.
    auto s = playedStage(PortalStyle::goal, 3.4, size, false, photo);
    const auto frame = renderer->render(*s, size);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), size);
    const auto grass = StageRenderer::project(*s, size, {0, 0, static_cast<GoalStage&>(*s).goalLine + 2});
    ASSERT_TRUE(grass);
    const QRgb c = frame->pixel(grass->toPoint());
    EXPECT_GT(qGreen(c), qRed(c) + 10) << QColor(c).name().toStdString();
    EXPECT_GT(qGreen(c), qBlue(c) + 10);
  }
  {
    // The black hole's horizon stays black inside its bright disk.
    auto s = playedStage(PortalStyle::blackhole, 1.0, size, false, photo);
    const auto frame = renderer->render(*s, size);
    ASSERT_TRUE(frame);
    const auto centre = StageRenderer::project(*s, size, {0, 0, 0});
    const auto rim = StageRenderer::project(*s, size, {6, 0, 0});
    ASSERT_TRUE(centre && rim);
    EXPECT_LT(meanBrightness(*frame, centre->toPoint(), 3), 25);
    EXPECT_GT(meanBrightness(*frame, rim->toPoint(), 6), 80);
  }
  {
    // Every stage: a picture close to the software one overall, frame after frame.
    for (PortalStyle style : {PortalStyle::rocket, PortalStyle::confetti, PortalStyle::volcano, PortalStyle::meteor}) {
      auto s = playedStage(style, 2.4, size, false, photo);
      const QImage cpu = StageRenderer::render(*s, size);
      const auto gpu = renderer->render(*s, size);
      ASSERT_TRUE(gpu);
      double diff = 0;
      int n = 0;
      for (int y = 0; y < size.height(); y += 4)
        for (int x = 0; x < size.width(); x += 4) {
          const QRgb a = cpu.pixel(x, y), b = gpu->pixel(x, y);
          diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
          n += 3;
        }
      EXPECT_LT(diff / n, 40) << rawValue(style).toStdString();
      const auto again = renderer->render(*s, size);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *gpu) << "the same state draws the same frame";
    }
  }
}

}  // namespace
}  // namespace zazur
