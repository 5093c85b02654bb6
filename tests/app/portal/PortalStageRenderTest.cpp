/*
 * Renders portal stages and checks the result through pixel digests, colour counts and the
 * brightness of chosen spots. The still tests play a stage to a given second, render it and ask
 * the renderer's own projection where a known scene point landed, so the probed pixel follows the
 * camera. The view tests feed moments to a PortalStageView and watch its stage, frames and
 * opacity. Those that wait for drawn frames show the view first and keep the event loop running.
 * The particle test compares the view with stages that are stepped by hand to the same stage time.
 */
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/stage/PortalStageView.h"
#include "Zazur/portal/stage/StageRenderer.h"
#include "Zazur/portal/stage/StageStill.h"
#include "core/portal/stage/Stages.h"
#include "core/shell/Clock.h"

#include <QCryptographicHash>
#include <QTest>
#include <QTimer>

#include <cmath>

#include <gtest/gtest.h>

namespace zazur {
namespace {

using namespace stage;

// Hashes the raw pixel memory, row padding included, so matching digests need the same memory
// layout as well as the same colours. The byte view borrows the image's buffer and copies nothing.
QByteArray digest(const QImage& image) {
  return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
                                  QCryptographicHash::Sha256);
}

// Mean brightness of a small square around a point.
double brightness(const QImage& image, QPointF at, int radius = 3) {
  double sum = 0;
  int n = 0;
  // Both ends are included, so radius 3 covers 7 by 7 pixels, 49 in all. Near an edge the mean is
  // taken over the pixels that exist.
  for (int y = int(at.y()) - radius; y <= int(at.y()) + radius; ++y)
    for (int x = int(at.x()) - radius; x <= int(at.x()) + radius; ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QRgb c = image.pixel(x, y);
      sum += (qRed(c) + qGreen(c) + qBlue(c)) / 3.0;
      ++n;
    }
  // A square wholly outside the image has nothing to average and counts as 0, which also avoids a
  // division by zero.
  return n ? sum / n : 0;
}

// Samples every fourth pixel in each direction: a 320 by 200 still gives 80 by 50, or 4000,
// samples. The result is a lower bound on the colours present, enough to tell a drawn scene from a
// flat fill.
int distinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  return int(colours.size());
}

TEST(StageStill, EveryStageIsRepeatableAndNotBlank) {
  const QSize size(320, 200);
  for (PortalStyle style : {PortalStyle::rocket, PortalStyle::confetti, PortalStyle::volcano, PortalStyle::goal,
                            PortalStyle::meteor, PortalStyle::blackhole}) {
    // Two separate calls with the same arguments: any variation inside a stage has to be
    // repeatable for the digests to match.
    const QImage a = stageStill(style, 2.4, size, false, PortalSamplePhoto::cgImage());
    const QImage b = stageStill(style, 2.4, size, false, PortalSamplePhoto::cgImage());
    ASSERT_EQ(a.size(), size);
    EXPECT_EQ(digest(a), digest(b)) << rawValue(style).toStdString();
    EXPECT_GT(distinctColours(a), 200) << rawValue(style).toStdString();
  }
  // The portal style has no stage still, and the call reports that with a null image.
  EXPECT_TRUE(stageStill(PortalStyle::portal, 2.4, size, false, {}).isNull());
}

TEST(StageStill, ProbesFindTheMainObjects) {
  const QSize size(640, 400);
  const QImage photo = PortalSamplePhoto::cgImage();
  {
    // The rocket on the pad stands out against the night sky beside it; the moon glows.
    auto s = playedStage(PortalStyle::rocket, 1.0, size, false, photo);
    // The cast is unchecked and relies on playedStage making a RocketStage for the rocket style.
    auto& rocket = static_cast<RocketStage&>(*s);
    const QImage still = StageRenderer::render(*s, size);
    // Both probes are given in the rocket's own coordinates and pass through its world transform,
    // so they stay attached to it wherever it stands. They differ only in height, 7 against 20.
    const auto hull = StageRenderer::project(*s, size, transformPoint(rocket.rocket->worldTransform(), {0, 7, 1.1f}));
    const auto sky = StageRenderer::project(*s, size, transformPoint(rocket.rocket->worldTransform(), {0, 20, 1.1f}));
    const auto moon = StageRenderer::project(*s, size, {-150, 120, -380});
    // Projection returns an optional, so all three points are checked before they are
    // dereferenced.
    ASSERT_TRUE(hull && sky && moon);
    EXPECT_GT(brightness(still, *hull, 2), brightness(still, *sky, 2) + 6);
    EXPECT_GT(brightness(still, *moon, 2), 120);
  }
  {
    // The black hole's horizon is black, ringed by the bright disk.
    auto s = playedStage(PortalStyle::blackhole, 1.0, size, false, photo);
    const QImage still = StageRenderer::render(*s, size);
    const auto centre = StageRenderer::project(*s, size, {0, 0, 0});
    ASSERT_TRUE(centre);
    EXPECT_LT(brightness(still, *centre), 20);
    // A radius of 6 averages 13 by 13 pixels, so the check does not hang on one pixel of the disk.
    const auto rim = StageRenderer::project(*s, size, {6, 0, 0});
    ASSERT_TRUE(rim);
    EXPECT_GT(brightness(still, *rim, 6), 80);
  }
  {
    // The picture card hovers, lit, at the fireworks' bloom point.
    auto s = playedStage(PortalStyle::confetti, 3.0, size, false, photo);
    const QImage still = StageRenderer::render(*s, size);
    const auto card = StageRenderer::project(*s, size, s->photo->worldPosition());
    ASSERT_TRUE(card);
    EXPECT_GT(brightness(still, *card, 4), 60);
  }
  {
    // The title over the goal after the goal.
    auto s = playedStage(PortalStyle::goal, 3.6, size, false, photo);
    auto& goal = static_cast<GoalStage&>(*s);
    ASSERT_FALSE(goal.title->hidden);
    const QImage still = StageRenderer::render(*s, size);
    const auto title = StageRenderer::project(*s, size, goal.title->worldPosition());
    ASSERT_TRUE(title);
    // A single pixel is read, not a mean, so the projected position has to fall on the title
    // itself.
    const QRgb c = still.pixel(title->toPoint());
    EXPECT_GT(qRed(c), qBlue(c) + 40);  // gold
  }
}

TEST(StageStill, TheGoalPitchShowsAfterTheGoal) {
  // The pitch runs under the camera: its triangles cross the near plane and
  // must be clipped, not dropped.
  const QSize size(640, 400);
  auto s = playedStage(PortalStyle::goal, 3.4, size, false, PortalSamplePhoto::cgImage());
  auto& goal = static_cast<GoalStage&>(*s);
  const QImage still = StageRenderer::render(*s, size);
  for (Vec3 on : {Vec3{0, 0, 2}, Vec3{2.5f, 0, 1}}) {
    const float ahead = on.z;
    // The probes lie on the ground, y 0, and are measured from the goal line, so they move with it
    // if the stage's layout changes.
    const auto grass = StageRenderer::project(*s, size, {on.x, 0, goal.goalLine + on.z});
    // The bounds check has to come before pixel(), which gives no meaningful colour for a point
    // outside the image.
    ASSERT_TRUE(grass && still.rect().contains(grass->toPoint())) << ahead;
    const QRgb c = still.pixel(grass->toPoint());
    EXPECT_GT(qGreen(c), qRed(c) + 15) << ahead << " " << QColor(c).name().toStdString();
    EXPECT_GT(qGreen(c), qBlue(c) + 15) << ahead;
  }
}

TEST(StageRenderer, AColourThatIsNotANumberDrawsAsNone) {
  // A plane just in front of the camera, its red not a number: that channel
  // draws as none, the others as they are. (Without a sanitizer the cast of
  // NaN happens to give 0 here; UBSan reports the cast this once made.)
  const auto drawWithRed = [](float red) {
    // Each call plays a new stage to the same second, so the red value is the only difference
    // between the two images.
    auto s = playedStage(PortalStyle::goal, 1.0, QSize(64, 40), false, {});
    auto m = StageMaterial::flat({red, 1, 0}, 0);
    m->doubleSided = true;
    auto node = std::make_shared<StageNode>();
    node->geometry = StagePrimitive::plane(1000, 1000);
    node->materials = {m};
    // Centred on the screen at depth 0.3 and turned like the camera, a plane of 1000 by 1000
    // covers the view, so each sample point below lands on it.
    node->position = s->screenPoint({0.5f, 0.5f}, 0.3f);
    node->orientation = s->cameraNode->worldOrientation();
    s->scene.root->add(node);
    return StageRenderer::render(*s, QSize(64, 40));
  };
  const QImage none = drawWithRed(0), nan = drawWithRed(std::nanf(""));
  for (QPoint p : {QPoint(32, 20), QPoint(5, 5), QPoint(60, 35)}) {
    EXPECT_EQ(qRed(nan.pixel(p)), 0);
    EXPECT_EQ(qGreen(nan.pixel(p)), qGreen(none.pixel(p)));
    EXPECT_EQ(qBlue(nan.pixel(p)), qBlue(none.pixel(p)));
  }
}

TEST(PortalStageView, MakesReplacesAndDropsTheStage) {
  PortalStageView view;
  view.resize(160, 100);
  const QImage photo = PortalSamplePhoto::cgImage();
  view.update(PortalStyle::goal, demoStageInput(PortalStyle::goal, 1.0, QSize(1600, 1000), false), photo);
  auto* goal = view.stage();
  ASSERT_NE(dynamic_cast<GoalStage*>(goal), nullptr);
  view.update(PortalStyle::goal, demoStageInput(PortalStyle::goal, 1.1, QSize(1600, 1000), false), photo);
  // The same pointer shows that a second update in the same style keeps the stage, and the single
  // photo build shows that an unchanged photo is not built again.
  EXPECT_EQ(view.stage(), goal);
  EXPECT_EQ(goal->photoBuilds(), 1);
  view.update(PortalStyle::meteor, demoStageInput(PortalStyle::meteor, 1.2, QSize(1600, 1000), false), photo);
  EXPECT_NE(dynamic_cast<MeteorStage*>(view.stage()), nullptr);
  view.update(PortalStyle::goal, demoStageInput(PortalStyle::goal, 1.3, QSize(1600, 1000), false), photo);
  ASSERT_NE(dynamic_cast<GoalStage*>(view.stage()), nullptr);
  // The fired events are checked, not the address: the first goal stage has been replaced, and a
  // new object may be given an address used before.
  EXPECT_TRUE(view.stage()->fired().empty());  // a fresh goal stage
  EXPECT_FALSE(view.frame().isNull());
  view.update(PortalStyle::rainbow, demoStageInput(PortalStyle::rainbow, 1.3, QSize(1600, 1000), false), photo);
  EXPECT_EQ(view.stage(), nullptr);
  EXPECT_TRUE(view.frame().isNull());
  view.update(PortalStyle::goal, demoStageInput(PortalStyle::goal, 1.4, QSize(1600, 1000), false), photo);
  EXPECT_TRUE(view.isPlaying());
  view.dismantle();
  EXPECT_EQ(view.stage(), nullptr);
  EXPECT_FALSE(view.isPlaying());
}

TEST(PortalStageView, TheLoopDrawsAwayFromTheGuiThreadAtDevicePixels) {
  PortalStageView view;
  view.resize(160, 100);
  view.show();
  double t = 2.0;
  const QImage photo = PortalSamplePhoto::cgImage();
  view.update(PortalStyle::meteor, demoStageInput(PortalStyle::meteor, t, QSize(1600, 1000), false), photo);
  // Updates keep coming while frames are drawn; each frame shows the newest.
  QTimer feed;
  // The timer fires only while this thread runs its event loop, as in the wait below, so t needs
  // no lock.
  QObject::connect(&feed, &QTimer::timeout, [&] {
    t += 1.0 / 60;
    view.update(PortalStyle::meteor, demoStageInput(PortalStyle::meteor, t, QSize(1600, 1000), false), photo);
  });
  feed.start(16);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.framesDrawn() >= 3; }, 30'000));
  feed.stop();
  // The view's size is in logical pixels: at a device pixel ratio of 2, 160 by 100 becomes a frame
  // of 320 by 200.
  EXPECT_EQ(view.lastFrame().size(), (QSizeF(160, 100) * view.devicePixelRatioF()).toSize());
  EXPECT_GT(distinctColours(view.lastFrame()), 20);
  view.dismantle();
}

// Every particle born so far in the stage's tree, and how many live.
std::pair<std::uint64_t, std::size_t> particleCount(const StageNode& node) {
  // The first number is births, the second is particles alive now. Comparing both catches a stage
  // that has the right number alive but reached it through different births.
  std::pair<std::uint64_t, std::size_t> n{0, 0};
  for (const auto& s : node.particleSystems) {
    n.first += s->born();
    n.second += s->particles().size();
  }
  for (const auto& child : node.children()) {
    const auto c = particleCount(*child);
    n.first += c.first;
    n.second += c.second;
  }
  return n;
}

TEST(PortalStageView, EachDrawnFrameRunsTheParticlesOnByTheStageClock) {
  ManualClock clock;
  PortalStageView view(nullptr, clock);
  view.resize(64, 40);
  view.show();
  const QImage photo = PortalSamplePhoto::cgImage();
  const auto input = [](double t) { return demoStageInput(PortalStyle::rocket, t, QSize(1600, 1000), false); };
  view.update(PortalStyle::rocket, input(1.0), photo);
  const auto framesAfter = [&](int more) {
    // The target is counted from the moment of the call, so frames drawn earlier do not satisfy
    // the wait.
    const int until = view.framesDrawn() + more;
    return QTest::qWaitFor([&] { return view.framesDrawn() >= until; }, 30'000);
  };
  // Frames drawn while the stage clock stands still step nothing.
  ASSERT_TRUE(framesAfter(3));
  // The reference is a stage without a view, given the photo and then one apply at second 1.0.
  RocketStage still;
  still.setPhoto(stageImage(photo), input(1.0).aspect);
  still.apply(input(1.0));
  EXPECT_EQ(particleCount(*view.stage()->scene.root), particleCount(*still.scene.root));
  // Half a second passes with no update: the frames carry the particles there.
  clock.advance(0.5);
  ASSERT_TRUE(framesAfter(3));
  RocketStage ran;
  ran.setPhoto(stageImage(photo), input(1.0).aspect);
  ran.apply(input(1.0));
  // The argument is a stage time, not a duration: the last moment was 1.0 and the clock moved on
  // 0.5, so the particles are due at 1.5.
  ran.runParticles(1.5);
  const auto stepped = particleCount(*view.stage()->scene.root);
  EXPECT_EQ(stepped, particleCount(*ran.scene.root));
  // Without this, the equality above would also hold if neither stage had stepped at all.
  EXPECT_GT(stepped.first, particleCount(*still.scene.root).first);
  // The host's moment at that time does not step the same half second again.
  view.update(PortalStyle::rocket, input(1.5), photo);
  ASSERT_TRUE(framesAfter(3));
  ran.apply(input(1.5));
  EXPECT_EQ(particleCount(*view.stage()->scene.root), particleCount(*ran.scene.root));
  view.dismantle();
}

TEST(PortalStageView, FadesWithTheMoment) {
  PortalStageView view;
  view.resize(80, 50);
  PortalStageInput input = demoStageInput(PortalStyle::volcano, 0.5, QSize(1600, 1000), false);
  input.moment.cross = 0.4;
  view.update(PortalStyle::volcano, input, {});
  // A cross of 0.4 leaves a factor of 0.6, which multiplies the 0.9 expected at this moment: 0.54.
  EXPECT_NEAR(view.opacity(), 0.9 * 0.6, 1e-9);
  input = demoStageInput(PortalStyle::volcano, 3.0, QSize(1600, 1000), false);
  view.update(PortalStyle::volcano, input, {});
  EXPECT_EQ(view.opacity(), 1);
  input.moment.land = 0.5;
  view.update(PortalStyle::volcano, input, {});
  // The expected value is about 0.354, so the fade at a land of 0.5 is already well below one
  // half.
  EXPECT_NEAR(view.opacity(), std::pow(0.5, 1.5), 1e-9);
}

}  // namespace
}  // namespace zazur
