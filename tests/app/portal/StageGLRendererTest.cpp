// The stages through OpenGL: the same scene as the software renderer draws,
// with the camera's finish. Run on a display with Mesa's software GL (ctest
// starts these on a private Xvfb).
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/stage/PortalStageView.h"
#include "Zazur/portal/stage/StageGLRenderer.h"
#include "Zazur/portal/stage/StageRenderer.h"
#include "Zazur/portal/stage/StageStill.h"
#include "core/portal/stage/Stages.h"
#include "support/GlCases.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace zazur {
namespace {

using namespace stage;

double meanDifference(const QImage& a, const QImage& b) {
  double diff = 0;
  int n = 0;
  for (int y = 0; y < a.height(); y += 4)
    for (int x = 0; x < a.width(); x += 4) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      diff += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      n += 3;
    }
  return n ? diff / n : 0;
}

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
      EXPECT_LT(meanDifference(cpu, *gpu), 40) << rawValue(style).toStdString();
      const auto again = renderer->render(*s, size);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *gpu) << "the same state draws the same frame";
    }
  }
}

// A stage of one emitter of large grey sprites at rest, every one at its own
// angle, in front of the camera (no background, no card).
class SpriteStage : public PortalStage {
 public:
  explicit SpriteStage(StageImageRef picture) : PortalStage(3.2), picture_(std::move(picture)) { finishConstruction(); }

 protected:
  void build() override {
    look({0, 0, 6}, {0, 0, 0});
    auto system = std::make_shared<StageParticleSystem>();
    system->image = picture_;
    system->blend = StageParticleSystem::Blend::alpha;  // overlaps stay as bright as one
    system->birthRate = 30;
    system->life = 100;
    system->velocity = 0;
    system->size = 1.6f;
    system->angleVariation = 180;
    system->color = {0.45f, 0.45f, 0.45f};
    keep(system, *scene.root->add());
  }
  void update(const StageClock&) override { photoVisible = 0; }

 private:
  StageImageRef picture_;
};

StageImageRef picture(int side, const std::function<float(float)>& alphaAt) {
  auto image = std::make_shared<StageImage>();
  image->width = image->height = side;
  image->rgba.resize(std::size_t(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float dx = (x + 0.5f) / side * 2 - 1, dy = (y + 0.5f) / side * 2 - 1;
      const auto a = std::uint8_t(std::lround(std::clamp(alphaAt(std::sqrt(dx * dx + dy * dy)), 0.f, 1.f) * 255));
      std::fill_n(image->pixel(x, y), 4, a);
    }
  return image;
}

int litPixels(const QImage& image) {
  int lit = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) lit += qGray(image.pixel(x, y)) > 24;
  return lit;
}

TEST_F(StageGpu, SpritesShowTheirWholePictureAtEveryAngle) {
  // A picture that fills its square to the corners and a round one: each
  // drawn as far out as in software, whatever the angle.
  const QSize size(400, 300);
  const std::pair<const char*, StageImageRef> pictures[] = {
      {"square", picture(32, [](float) { return 1.f; })}, {"disc", picture(32, [](float r) { return r < 0.9f ? 1.f : 0.f; })}};
  for (const auto& [name, image] : pictures) {
    SpriteStage stage(image);
    for (double t = 0; t <= 0.2; t += 1.0 / 60) stage.apply(demoStageInput(PortalStyle::goal, t, QSize(1600, 1000), false));
    const QImage cpu = StageRenderer::render(stage, size);
    const auto gpu = renderer->render(stage, size);
    ASSERT_TRUE(gpu);
    const int expected = litPixels(cpu);
    ASSERT_GT(expected, 2000) << name;
    EXPECT_NEAR(litPixels(*gpu), expected, expected * 0.04) << name;
  }
}

TEST_F(StageGpu, TheLiveViewDrawsThroughGLOnItsRenderThread) {
  PortalStageView view;
  view.resize(320, 200);
  view.show();
  const QImage photo = PortalSamplePhoto::cgImage();
  double t = 2.0;
  const auto feed = [&] {
    t += 1.0 / 60;
    view.update(PortalStyle::meteor, demoStageInput(PortalStyle::meteor, t, QSize(1600, 1000), false), photo);
  };
  feed();
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, feed);
  feeder.start(16);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.framesDrawn() >= 3; }, 60'000));
  EXPECT_TRUE(view.drawsOnGpu());
  // A new size: the frames come back at it (the frame in flight at the old one is dropped).
  view.resize(200, 120);
  const QSize pixels = (QSizeF(200, 120) * view.devicePixelRatioF()).toSize();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.lastFrame().size() == pixels; }, 60'000));
  // Held still, the newest frame is the stage as it stands, close to the software picture.
  feeder.stop();
  const int drawn = view.framesDrawn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.framesDrawn() >= drawn + 3; }, 60'000));
  EXPECT_TRUE(view.drawsOnGpu());
  const QImage software = view.frame();
  ASSERT_EQ(software.size(), view.lastFrame().size());
  EXPECT_LT(meanDifference(software, view.lastFrame()), 40);
  view.dismantle();
}

}  // namespace
}  // namespace zazur
