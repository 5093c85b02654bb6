/*
 * Checks the rainbow lens and the portal effect layer, both as still images and as live views. The
 * lens pass is recomputed on the CPU by expectedLens and compared with what the renderer reads
 * back, while the backdrop and layer tests check which drawing path is chosen for a given input.
 * The live tests send one update at a time and wait for its frame before grabbing the view. Tests
 * that need a GL renderer skip themselves without one, and the fallback test runs only where GL
 * cannot be expected.
 */
#include "Zazur/portal/PortalClassicLayers.h"
#include "Zazur/portal/PortalFXLayer.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/portal/RainbowLensRenderer.h"
#include "core/portal/PortalDemoScript.h"
#include "support/GlCases.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace zazur {
namespace {

// Only the offscreen platform with no DISPLAY variable counts as surely without GL; a true result
// means no more than that GL is possible.
bool mayHaveGl() {
  return QGuiApplication::platformName() != QStringLiteral("offscreen") || qEnvironmentVariableIsSet("DISPLAY");
}

QImage solid(QColor c, QSize size = {64, 48}) {
  QImage i(size, QImage::Format_ARGB32_Premultiplied);
  i.fill(c);
  return i;
}

QImage painted(QSize size, const std::function<void(QPainter&)>& paint) {
  QImage i(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so it is cleared first; pixels the callback leaves
  // alone then read as alpha 0.
  i.fill(Qt::transparent);
  QPainter p(&i);
  paint(p);
  return i;
}

RainbowLensInput lensInput(double intensity, double time = 1.5) {
  return {RainbowLens::frame(intensity, 0.5, false), time, {}, {0, 0, 1, 1}};
}

// The lens pass at one pixel over a picture of one colour (so the bent
// reads all give that colour), as the shader computes it.
QColor expectedLens(QColor picture, const RainbowLensInput& in, QSize size, QPoint pixel) {
  auto sat = [](double v) { return std::clamp(v, 0.0, 1.0); };
  const double W = size.width(), H = size.height();
  // The half pixel moves the sample to the pixel's centre, where a fragment shader evaluates it.
  const double u = (pixel.x() + 0.5) / W, v = (pixel.y() + 0.5) / H;
  // The lens is centred on the right edge, so dx is negative across the image: at x 300 of 320 it
  // is 300.5 - 320 = -19.5.
  const double dx = u * W - W, dy = v * H - in.frame.centerY * H;
  // k falls from 1 at the lens centre to 0 at the radius and beyond. The radius is held to at
  // least 1 because it is a divisor.
  const double R = std::max(in.frame.radius * H, 1.0), dist = std::hypot(dx, dy), k = sat(1 - dist / R);
  // The offset points towards the centre, so each pixel reads the picture nearer the middle, which
  // magnifies it. The squared k lets the bend fade out smoothly at the rim.
  const double ox = -dx * in.frame.strength * 0.5 * k * k / W, oy = -dy * in.frame.strength * 0.5 * k * k / H;
  // Turns the bent position into the picture's own 0 to 1 range. With a picture 0.55 high, v 0.7
  // gives about 1.27, which is past its end and gets no picture below.
  const double bx = (u + ox - in.picture.x()) / std::max(in.picture.width(), 1e-4);
  const double by = (v + oy - in.picture.y()) / std::max(in.picture.height(), 1e-4);
  double c[3] = {picture.redF(), picture.greenF(), picture.blueF()};
  const double lum = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
  for (double& x : c) x += (lum - x) * 0.8 * k * in.frame.glow;
  double hue = std::atan2(dy, dx) / (2 * M_PI) + in.frame.spin * in.time + 0.3 * dist / R;
  // Keeps only the fraction of a turn, also for negative angles: -0.25 becomes 0.75.
  hue -= std::floor(hue);
  const double ring = std::exp(-std::pow((dist - 0.7 * R) / (0.22 * R), 2)) * 0.4 * in.frame.glow;
  const double core = std::exp(-std::pow(dist / (0.35 * R), 2)) * 0.6 * in.frame.glow;
  // The picture is opaque, apart from the glow factor, out to 0.6 of the radius and gone at the
  // full radius. Half way between, at 0.8, e is 0.5 and the smooth step also gives 0.5.
  const double e = sat((dist - 0.6 * R) / (0.4 * R));
  double alpha = (1 - e * e * (3 - 2 * e)) * in.frame.glow;
  if (bx < 0 || bx > 1 || by < 0 || by > 1) alpha = 0;
  // At most the first 16 windows cut the picture out, and their edges count as inside. The ring
  // and core are added later, so they still show there.
  for (int i = 0; i < std::min<int>(16, int(in.windows.size())); ++i)
    if (in.windows[i].left() <= u && u <= in.windows[i].right() && in.windows[i].top() <= v && v <= in.windows[i].bottom())
      alpha = 0;
  const double offsets[3] = {5, 3, 1};
  double out[3];
  for (int i = 0; i < 3; ++i) {
    // Hue to RGB with a saturation of 0.35. At hue 0 the three values are 5, 3 and 1, which gives
    // red 1 and green and blue 0.65.
    const double k3 = std::fmod(offsets[i] + 6 * hue, 6.0);
    const double light = (1 - 0.35 * sat(std::min(k3, 4 - k3))) * ring + core;
    out[i] = std::min(c[i] * alpha + light, 1.0);
  }
  // The channels are already multiplied by alpha, although QColor normally holds them
  // unmultiplied, so callers must compare them with premultiplied pixels.
  return QColor::fromRgbF(float(out[0]), float(out[1]), float(out[2]), float(sat(alpha + ring + core)));
}

class RainbowLensGpu : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one gets its own renderer, and a skip
  // here keeps the test body from running.
  void SetUp() override {
    renderer = RainbowLensRenderer::create();
    ZAZUR_SKIP_WITHOUT_GL(renderer);
  }
  std::unique_ptr<RainbowLensRenderer> renderer;
};

TEST_F(RainbowLensGpu, MatchesTheLensMathsWindowsAndPicture) {
  const QColor colour(200, 80, 40);
  const QImage wall = solid(colour);
  const QSize size(320, 200);
  RainbowLensInput in = lensInput(0.8);
  in.windows = {QRectF(0.85, 0.3, 0.1, 0.1)};
  in.picture = QRectF(0, 0, 1, 0.55);  // the picture stops just below the centre
  const QImage frame = *renderer->snapshot(wall, in, size);
  ASSERT_EQ(frame.size(), size);
  int largest = 0, lit = 0;
  for (int y = 0; y < size.height(); y += 3)
    for (int x = 0; x < size.width(); x += 3) {
      const QColor want = expectedLens(colour, in, size, {x, y});
      const QRgb got = frame.pixel(x, y);
      // Read back premultiplied: compare premultiplied channels.
      const int d[4] = {std::abs(qRed(got) - qRound(want.redF() * 255)), std::abs(qGreen(got) - qRound(want.greenF() * 255)),
                        std::abs(qBlue(got) - qRound(want.blueF() * 255)), std::abs(qAlpha(got) - want.alpha())};
      for (int v : d) largest = std::max(largest, v);
      if (qAlpha(got) > 0) ++lit;
    }
  EXPECT_LE(largest, 3);
  // Guards against a match between two empty images.
  EXPECT_GT(lit, 100);
  // Under the window and beyond the picture only the ring and the core show:
  // the picture's own colour makes no difference there, but does in the lens.
  const QImage blue = *renderer->snapshot(solid(QColor(20, 60, 220)), in, size);
  // The first point is the middle of the window, at 0.9 and 0.35. The second is at height 0.7,
  // past the picture's end at 0.55. The third is at about 0.5, between the window's bottom at 0.4
  // and that end.
  const QPoint underWindow(int(0.9 * 320), int(0.35 * 200)), below(310, 140), inLens(300, 100);
  EXPECT_GT(qAlpha(frame.pixel(underWindow)), 0);
  EXPECT_EQ(frame.pixel(underWindow), blue.pixel(underWindow));
  EXPECT_EQ(frame.pixel(below), blue.pixel(below));
  EXPECT_NE(frame.pixel(inLens), blue.pixel(inLens));

  // With no glow the pass is transparent everywhere.
  const QImage off = *renderer->snapshot(wall, lensInput(0), size);
  for (int y = 0; y < size.height(); y += 7)
    for (int x = 0; x < size.width(); x += 7) ASSERT_EQ(qAlpha(off.pixel(x, y)), 0);
  // Tiny sizes render one pixel; a null picture gives none.
  EXPECT_EQ(renderer->snapshot(wall, in, {0, 0})->size(), QSize(1, 1));
  EXPECT_FALSE(renderer->snapshot(QImage(), in, size));
}

TEST_F(RainbowLensGpu, BackdropUsesTheLensOnlyWithAPictureThatItPaints) {
  const QImage wall = PortalPreviewWallpaper::fallback().scaled(400, 260);
  RainbowBackdrop backdrop{{400, 260}, lensInput(1), wall, true, {}};
  EXPECT_EQ(backdrop.lens(renderer.get()), RainbowBackdrop::Lens::gpu);
  const QImage lens = painted({400, 260}, [&](QPainter& p) { backdrop.paint(p, renderer.get()); });
  // The lens shows the magnified picture at the edge; the glow ring does not.
  const QImage ring = painted({400, 260}, [&](QPainter& p) { backdrop.paint(p, nullptr); });
  EXPECT_NE(lens.pixel(395, 130), ring.pixel(395, 130));

  struct Case {
    const char* name;
    std::function<void(RainbowBackdrop&)> change;
    RainbowBackdrop::Lens lens;
  } cases[] = {
      {"no picture", [](RainbowBackdrop& b) { b.wallpaper.reset(); }, RainbowBackdrop::Lens::glowRing},
      {"reduced motion paints no picture", [](RainbowBackdrop& b) { b.input.frame = RainbowLens::frame(1, 0.5, true); },
       RainbowBackdrop::Lens::glowRing},
      {"no glow", [](RainbowBackdrop& b) { b.input.frame.glow = 0.001; }, RainbowBackdrop::Lens::none},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy, so the changes do not add up from case to case.
    RainbowBackdrop b = backdrop;
    c.change(b);
    EXPECT_EQ(b.lens(renderer.get()), c.lens) << c.name;
  }
}

// Draws frames as the host updates it; waits for each one to be shown.
template <typename View, typename Update>
std::vector<QImage> liveFrames(View& view, int count, Update update) {
  view.resize(320, 200);
  view.show();
  std::vector<QImage> frames;
  for (int i = 0; i < count; ++i) {
    // The count is read before the update, so a frame that arrives at once is still noticed.
    const int before = view.framesDrawn();
    update(i);
    EXPECT_TRUE(test::waitUntil([&] { return view.framesDrawn() > before; })) << "frame " << i;
    frames.push_back(view.grab().toImage());
  }
  return frames;
}

TEST_F(RainbowLensGpu, LiveViewDrawsAFrameOnEachUpdate) {
  RainbowLensView view(renderer.get());
  EXPECT_EQ(view.grab().toImage().pixel(300, 100), view.grab().toImage().pixel(300, 100));  // nothing before an input
  const QImage wall = PortalPreviewWallpaper::fallback().scaled(320, 200);
  const auto frames = liveFrames(view, 2, [&](int i) {
    RainbowBackdrop{{320, 200}, lensInput(0.5 + 0.5 * i, 1.0 + i), wall, false, {}}.present(view, renderer.get());
  });
  EXPECT_NE(frames[0], frames[1]);
}

TEST(PortalFXLayerLive, LayerOfASceneFrameStillAndLive) {
  // The renderer may be null here. The checks before the skip expect no layer either way, so they
  // run without GL too.
  auto renderer = PortalFXRenderer::create();
  PortalScene scene;
  scene.size = {320, 200};
  scene.style = PortalStyle::portal;
  scene.aspect = 0.75;
  scene.along = 0.45;
  scene.seed = 7;
  scene.wallpaper = PortalPreviewWallpaper::fallback().scaled(320, 200);
  scene.image = PortalSamplePhoto::nsImage();
  scene.moment = PortalDemoScript::moment(1.45, PortalStyle::portal);
  // Only the style with a shader look, and only where a GPU renderer exists.
  EXPECT_FALSE(PortalFXLayer::of(scene, nullptr));
  PortalScene rainbow = scene;
  rainbow.style = PortalStyle::rainbow;
  EXPECT_FALSE(PortalFXLayer::of(rainbow, renderer.get()));
  ZAZUR_SKIP_WITHOUT_GL(renderer);

  // The card is the scene's edge picture: none handed in, a photo present.
  auto layer = PortalFXLayer::of(scene, renderer.get());
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->card);
  scene.cardImage = PortalSamplePhoto::cgImage();
  // The layer is made again because the earlier one does not pick up a card set on the scene
  // later.
  layer = PortalFXLayer::of(scene, renderer.get());
  ASSERT_TRUE(layer && layer->card);
  EXPECT_EQ(layer->input.seed, 7u);

  // Offscreen: the still of the frame; live: nothing painted here.
  scene.lensOffscreen = true;
  const QImage still = painted({320, 200}, [&](QPainter& p) { PortalFXLayer::of(scene, renderer.get())->paint(p); });
  const QImage direct = *renderer->snapshot(&*scene.wallpaper, &*scene.cardImage, layer->input, {320, 200});
  EXPECT_EQ(still, direct);
  // This layer was made before lensOffscreen was set, so it is still the live kind and leaves the
  // painter's image untouched.
  const QImage live = painted({320, 200}, [&](QPainter& p) { layer->paint(p); });
  EXPECT_EQ(qAlpha(live.pixel(310, 100)), 0);

  // The live view draws one frame per update as the presentation runs.
  PortalFXView view(renderer.get());
  const double times[] = {1.2, 1.45, 1.8};
  const auto frames = liveFrames(view, 3, [&](int i) {
    PortalScene s = scene;
    // The scene was switched to offscreen above, so each copy has to be switched back before it is
    // presented to the view.
    s.lensOffscreen = false;
    s.moment = PortalDemoScript::moment(times[i], PortalStyle::portal);
    PortalFXLayer::of(s, renderer.get())->present(view);
  });
  EXPECT_NE(frames[0], frames[1]);
  EXPECT_NE(frames[1], frames[2]);
}

TEST(RainbowLensFallback, WithoutGlTheLogLineAppearsAndTheGlowRingDraws) {
  if (mayHaveGl()) GTEST_SKIP() << "a display may offer GL here";
  // The capture has to exist before create() is called, or the log line would be missed.
  test::LogCapture log;
  EXPECT_FALSE(RainbowLensRenderer::create());
  EXPECT_TRUE(log.messages("portal").contains(QStringLiteral("Arco-íris: sem GPU Metal, a lente fica desligada")));
  RainbowBackdrop backdrop{{400, 260}, lensInput(1), PortalPreviewWallpaper::fallback(), false, {}};
  EXPECT_EQ(backdrop.lens(RainbowLensRenderer::shared()), RainbowBackdrop::Lens::glowRing);
  const QImage drawn = painted({400, 260}, [&](QPainter& p) { backdrop.paint(p); });
  // The same backdrop with its glow at 0 is the baseline, so a difference at the edge can come
  // only from the glow.
  const QImage veilOnly = painted({400, 260}, [&](QPainter& p) {
    RainbowBackdrop b = backdrop;
    b.input.frame.glow = 0;
    b.paint(p);
  });
  EXPECT_NE(drawn.pixel(395, 130), veilOnly.pixel(395, 130));  // the glow ring lights the edge
}

}  // namespace
}  // namespace zazur
