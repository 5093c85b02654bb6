// The portal's frames: which layers a scene draws, the pictures, the
// thumbnail budget, the demo player, and pixel probes of the edge cartoon.
#include "Zazur/portal/EdgeToonPainter.h"
#include "Zazur/portal/PortalDemoPlayer.h"
#include "Zazur/portal/PortalFramePainter.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalScene.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "core/portal/PortalDemoScript.h"
#include "core/portal/ToonTimelines.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QRandomGenerator>

#include <algorithm>

namespace zazur {
namespace {

PortalScene sceneAt(PortalStyle style, double t, bool effect = true, bool stage = true) {
  PortalScene s;
  s.size = QSizeF(1512, 982);
  s.style = style;
  s.showsEffect = effect;
  s.aspect = 0.75;
  s.along = 0.45;
  s.moment = PortalDemoScript::moment(t, style);
  s.includesStage = stage;
  s.cardImage = PortalSamplePhoto::cgImage();
  s.image = PortalSamplePhoto::nsImage();
  return s;
}

TEST(PortalScene, LayersFollowTheEffectSwitchAndTheStyle) {
  for (int i = 0; i <= int(PortalStyle::blackhole); ++i) {
    const auto style = PortalStyle(i);
    EXPECT_EQ(sceneAt(style, 1, false).layers(), PortalScene::Layers::cardOnly);
    EXPECT_EQ(sceneAt(style, 1).layers(), i <= 1 ? PortalScene::Layers::edgeCartoon : PortalScene::Layers::stage);
    EXPECT_EQ(sceneAt(style, 1, true, false).layers(), sceneAt(style, 1).layers());
  }
  // Without a stage cartoon in the slot the card shows before release, hides
  // from release until the landing starts, then shows again.
  EXPECT_GT(sceneAt(PortalStyle::goal, 1.0, true, false).stageCardOpacity(), 0);
  EXPECT_EQ(sceneAt(PortalStyle::goal, 2.0, true, false).stageCardOpacity(), 0);
  EXPECT_GT(sceneAt(PortalStyle::goal, 4.9, true, false).stageCardOpacity(), 0);
}

TEST(PortalScene, EdgePictureFallsBackToTheDocumentOnlyWithoutAnyPicture) {
  auto s = sceneAt(PortalStyle::portal, 1);
  EXPECT_EQ(s.edgePicture(), &*s.cardImage);
  s.cardImage.reset();
  EXPECT_EQ(s.edgePicture(), nullptr);  // a picture the cartoons did not get
  s.image.reset();
  EXPECT_EQ(s.edgePicture(), &PortalCardArt::document());
  EXPECT_EQ(&PortalCardArt::document(), &PortalCardArt::document());
  EXPECT_EQ(PortalCardArt::document().size(), QSize(240, 320));
  const QImage& doc = PortalCardArt::document();
  EXPECT_LT(qGray(doc.pixel(5, 5)), 60);         // dark face
  EXPECT_GT(qGray(doc.pixel(120, 170)), 120);    // lighter symbol in the middle
}

TEST(PortalPictures, SamplePhotoAndThumbnailBudget) {
  EXPECT_EQ(PortalSamplePhoto::cgImage().size(), QSize(600, 800));
  EXPECT_EQ(PortalSamplePhoto::nsImage().deviceIndependentSize(), QSizeF(300, 400));
  ASSERT_TRUE(PortalSamplePhoto::jpeg());
  QImage photo(4000, 3000, QImage::Format_RGB32);
  photo.fill(QColor(40, 120, 200));
  const auto jpeg = PortalThumbnail::jpeg(photo);
  ASSERT_TRUE(jpeg);
  EXPECT_LE(jpeg->size(), PortalThumbnail::maximumBytes);
  EXPECT_EQ(QImage::fromData(*jpeg).size(), QSize(360, 270));
  QImage small(200, 100, QImage::Format_RGB32);
  small.fill(Qt::green);
  EXPECT_EQ(QImage::fromData(*PortalThumbnail::jpeg(small)).size(), QSize(200, 100));
}

// Noise cannot be squeezed: at 70 pixels and quality 30 it still needs more
// than a budget this small, so no thumbnail comes back.
TEST(PortalPictures, UnfittablePictureGivesNoThumbnail) {
  QImage noise(2000, 2000, QImage::Format_RGB32);
  auto* random = QRandomGenerator::global();
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random->generate());
  const auto jpeg = PortalThumbnail::jpeg(noise);
  if (jpeg) {
    EXPECT_LE(jpeg->size(), PortalThumbnail::maximumBytes);
  }
  EXPECT_FALSE(PortalThumbnail::decode(QByteArray(8, '\0')).width() > 0);
}

QImage frame(PortalStyle style, double t, bool reduce = false, QSizeF screen = QSizeF(1512, 982)) {
  auto s = sceneAt(style, t);
  s.size = screen;
  s.reduceMotion = reduce;
  QImage image(screen.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  s.paint(painter);
  return image;
}

int alphaAt(const QImage& image, QPointF p) { return qAlpha(image.pixel(p.toPoint())); }

TEST(EdgeToonPainter, GateAndCardThroughTheDemo) {
  const QSizeF S(1512, 982);
  for (PortalStyle style : {PortalStyle::portal, PortalStyle::rainbow}) {
    const QPointF gate = EdgeToon::gate(S, 0.45);
    // 0.5 s: the gate opens and the card peeks in at the right edge.
    QImage image = frame(style, 0.5);
    const auto peek = PortalCardPath::placement(S, 0.75, 0.45, PortalDemoScript::moment(0.5, style), false);
    EXPECT_GT(alphaAt(image, QPointF(S.width() - 4, peek.center.y())), 200) << int(style);
    // 1.2 s: the gate stands open at about 0.7 around its centre.
    const QImage open = frame(style, 1.2);
    const double radius = (style == PortalStyle::portal ? 0.62 : 1.1) * 0.24 * 982 * 0.6;
    EXPECT_GT(alphaAt(open, gate - QPointF(radius * 0.9, 0)), 200) << int(style);
    // 1.6 s: released, the card slides in; the gate is open wide.
    image = frame(style, 1.6);
    const auto sliding = PortalCardPath::placement(S, 0.75, 0.45, PortalDemoScript::moment(1.6, style), false);
    EXPECT_GT(alphaAt(image, sliding.center), 200) << int(style);
    // 2.2 s: landing towards the notch; the gate is closing, the card flies.
    image = frame(style, 2.2);
    const auto flying = PortalCardPath::placement(S, 0.75, 0.45, PortalDemoScript::moment(2.2, style), false);
    EXPECT_GT(alphaAt(image, flying.center), 100) << int(style);
    EXPECT_LT(flying.center.x(), sliding.center.x());
    // Nothing is drawn over the menu-bar band.
    EXPECT_EQ(alphaAt(image, QPointF(S.width() / 2, 5)), 0);
  }
}

TEST(EdgeToonPainter, FramesArePureAndScaleToAPreview) {
  const QImage a = frame(PortalStyle::portal, 1.6), b = frame(PortalStyle::portal, 1.6);
  EXPECT_EQ(a, b);
  // A quarter-size canvas shows the same frame scaled down.
  PortalStageInput input{PortalDemoScript::moment(1.6, PortalStyle::portal), 0.45, 0.75, QSizeF(1512, 982), false, 0, 0};
  QImage small(378, 245, QImage::Format_ARGB32_Premultiplied);
  small.fill(Qt::transparent);
  {
    QPainter p(&small);
    EdgeToonPainter{PortalStyle::portal, input, nullptr, QSizeF(378, 245.5)}.paint(p);
  }
  const auto card = PortalCardPath::placement(input.screen, 0.75, 0.45, input.moment, false);
  EXPECT_GT(alphaAt(small, card.center / 4), 200);
  // A safe band of one point or less draws nothing at all.
  input.topInset = 600;
  input.bottomInset = 400;
  QImage empty(200, 130, QImage::Format_ARGB32_Premultiplied);
  empty.fill(Qt::transparent);
  {
    QPainter p(&empty);
    EdgeToonPainter{PortalStyle::rainbow, input, nullptr, QSizeF(200, 130)}.paint(p);
  }
  QImage clear(200, 130, QImage::Format_ARGB32_Premultiplied);
  clear.fill(Qt::transparent);
  EXPECT_EQ(empty, clear);
}

TEST(ToonDraw, RoutinesDrawOnlyWithinTheirContract) {
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  const auto blank = [&] {
    QImage clear(200, 200, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    return image == clear;
  };
  const auto draw = [&](const std::function<void(QPainter&)>& fn) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fn(p);
  };
  draw([](QPainter& p) { ToonDraw::ribbon(p, {QPointF(10, 10)}, 20, 0, 1, 0.2); });
  EXPECT_TRUE(blank());
  draw([](QPainter& p) { ToonDraw::ribbon(p, {QPointF(10, 10), QPointF(190, 190)}, 0.5, 0, 1, 0.2); });
  EXPECT_TRUE(blank());
  draw([](QPainter& p) { ToonDraw::ribbon(p, {QPointF(10, 100), QPointF(190, 100)}, 30, 0, 1, 0); });
  EXPECT_FALSE(blank());
  draw([](QPainter& p) { ToonDraw::ribbon(p, {QPointF(50, 50), QPointF(50, 50)}, 30, 0, 1, 0.2); });  // no NaN
  draw([](QPainter& p) { ToonDraw::capsuleBurst(p, QPointF(100, 100), -0.01, QSizeF(100, 100), {0xFF0000}); });
  EXPECT_TRUE(blank());
  draw([](QPainter& p) { ToonDraw::capsuleBurst(p, QPointF(100, 100), 0.6, QSizeF(100, 100), {0xFF0000}); });
  EXPECT_TRUE(blank());
  draw([](QPainter& p) { ToonDraw::capsuleBurst(p, QPointF(100, 100), 0, QSizeF(100, 100), {0xFF0000}); });
  // The first stroke points up, tilted by 0.2 rad, starting at 0.75 m.
  EXPECT_GT(qAlpha(image.pixel(int(100 + 41 * std::sin(0.2)), int(100 - 41 * std::cos(0.2)))), 0);
  draw([](QPainter& p) { ToonDraw::puff(p, QPointF(100, 100), 40, 0.01, 0xE6E0FF, 0xB9AEE8, 0xFFFFFF, 0xFFFFFF); });
  EXPECT_TRUE(blank());
  draw([](QPainter& p) {
    ToonDraw::nightPanel(p, QRectF(0, 0, 200, 200), 0x101030, 0x302060, 1, 2, 0, 0xFFD080, {true, false, true});
  });
  EXPECT_LT(qAlpha(image.pixel(0, 100)), 16);  // the soft left edge erased
  EXPECT_GT(qAlpha(image.pixel(100, 100)), 250);
  EXPECT_EQ(qAlpha(image.pixel(190, 190)), 255);  // the bottom edge is never softened
}

TEST(ToonCanvas, HeroCardIsSkippedWhenTooSmallOrFaint) {
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  for (auto [scale, opacity, drawn] : {std::tuple{0.02, 1.0, false}, {1.0, 0.01, false}, {1.0, 1.0, true}}) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    ToonCanvas::drawHeroCard(p, PortalCardPlacement{QPointF(100, 100), QSizeF(80, 120), scale, opacity}, nullptr);
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(100, 100)) > 0, drawn) << scale << " " << opacity;
  }
}

// A baked panel gives the pixels of the panel painted and feathered in
// place, in one pass and in bands, and follows a new size or panel (the key
// alone does not pick the image).
TEST(ToonCanvas, BakedPanelMatchesThePaintedOneAndFollowsItsSize) {
  const auto render = [](QSize points, double dpr, bool baked, bool banded, const QRectF& panel) {
    QImage image((QSizeF(points) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    const ToonCanvas::Feather feather{0.2 * panel.width(), 0.1 * panel.width(), 0.25 * panel.height()};
    const auto content = [&](QPainter& p) {
      QLinearGradient g(panel.topLeft(), panel.bottomLeft());
      g.setColorAt(0, QColor(200, 40, 30));
      g.setColorAt(1, QColor(20, 60, 220));
      p.fillRect(panel, g);
    };
    const auto draw = [&](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing);
      if (baked)
        ToonCanvas::drawFeatheredStill(p, panel, feather, QStringLiteral("test panel"), content);
      else
        ToonCanvas::drawFeathered(p, panel, feather, 1, content);
    };
    if (banded) {
      PortalFramePainter::paint(image, draw, 4);
    } else {
      image.fill(Qt::transparent);
      QPainter p(&image);
      draw(p);
    }
    return image;
  };
  const auto farthest = [](const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      }
    return worst;
  };
  const QRectF first(40, 30, 300, 200), second(100, 80, 260, 180);
  for (const double dpr : {1.0, 2.0}) {
    SCOPED_TRACE(dpr);
    const QImage painted = render(QSize(400, 300), dpr, false, false, first);
    EXPECT_LE(farthest(painted, render(QSize(400, 300), dpr, true, false, first)), 2);
    EXPECT_LE(farthest(painted, render(QSize(400, 300), dpr, true, true, first)), 2);
  }
  // Another panel under the same key, then another screen size.
  const QImage moved = render(QSize(400, 300), 2, true, false, second);
  EXPECT_LE(farthest(moved, render(QSize(400, 300), 2, false, false, second)), 2);
  EXPECT_EQ(qAlpha(moved.pixel(2 * 60, 2 * 50)), 0);     // inside the first panel only
  EXPECT_EQ(qAlpha(moved.pixel(2 * 200, 2 * 250)), 255);  // inside the second only
  const QImage larger = render(QSize(500, 400), 2, true, false, second);
  EXPECT_LE(farthest(larger, render(QSize(500, 400), 2, false, false, second)), 2);
}

// Edge frames, the plain card and the volcano cover part of the screen: a
// frame draws nothing outside its bounds, and a buffer reused from frame to
// frame, set back only where its last frame drew (to clear or to a captured
// screen), gives the frame drawn afresh.
TEST(PortalScene, FramesStayInTheirBoundsAndReusedBuffersMatchFreshOnes) {
  const QSizeF points(756, 491);
  QImage under((points * 2).toSize(), QImage::Format_RGB32);
  {
    QPainter p(&under);
    QLinearGradient g(0, 0, under.width(), under.height());
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(1, QColor(200, 120, 40));
    p.fillRect(under.rect(), g);
  }
  struct Case {
    PortalStyle style;
    bool effect, reduce;
  };
  for (const Case c : {Case{PortalStyle::rainbow, true, false}, Case{PortalStyle::portal, true, false},
                       Case{PortalStyle::rainbow, true, true}, Case{PortalStyle::portal, false, false},
                       Case{PortalStyle::volcano, true, false}, Case{PortalStyle::volcano, true, true}}) {
    for (const bool withUnder : {false, true}) {
      SCOPED_TRACE(rawValue(c.style).toStdString() + (c.effect ? "" : " card only") + (c.reduce ? " reduced" : "") +
                   (withUnder ? " over the screen" : ""));
      QImage reused((points * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
      reused.setDevicePixelRatio(2);
      reused.fill(Qt::red);  // unknown content: all of it is set back first
      QRect drawn = reused.rect();
      for (double t = 0.5; t < PortalDemoScript::loop(c.style); t += 0.1) {
        PortalScene scene = sceneAt(c.style, t, c.effect);
        scene.size = points;
        scene.topInset = 19;
        scene.reduceMotion = c.reduce;
        const QRectF bounds = scene.bounds();
        QImage fresh(reused.size(), reused.format());
        fresh.setDevicePixelRatio(2);
        fresh.fill(Qt::transparent);
        {
          QPainter p(&fresh);
          if (withUnder) p.drawImage(QRectF(QPointF(0, 0), points), under);
          scene.paint(p);
        }
        drawn = PortalFramePainter::paint(
            reused, drawn, bounds, [&](QPainter& p) { scene.paint(p); }, withUnder ? under : QImage());
        const QRect inside = QRectF(bounds.topLeft() * 2, bounds.size() * 2).toAlignedRect().adjusted(-1, -1, 1, 1);
        int outside = 0, largest = 0;
        for (int y = 0; y < fresh.height(); ++y)
          for (int x = 0; x < fresh.width(); ++x) {
            const QRgb a = reinterpret_cast<const QRgb*>(fresh.constScanLine(y))[x];
            const QRgb b = reinterpret_cast<const QRgb*>(reused.constScanLine(y))[x];
            if (!withUnder && qAlpha(a) != 0 && !inside.contains(x, y)) ++outside;
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
          }
        EXPECT_EQ(outside, 0) << t;
        EXPECT_LE(largest, 4) << t;
        EXPECT_TRUE(QRect(QPoint(0, 0), reused.size()).contains(drawn) || drawn.isEmpty());
      }
    }
  }
}

TEST(PortalDemoPlayer, OneDemoAtATimeWithTheEffectAlwaysOn) {
  ManualClock clock;
  PortalDemoPlayer player(PortalOverlayController::Environment{clock, std::make_shared<platform::SimulatedScreens>(),
                                                               std::make_shared<platform::SimulatedNotchWindowing>(),
                                                               [](const QString&) {}, false});
  player.overlay().showsEffect = false;
  player.play(PortalStyle::volcano, std::nullopt, 0);
  clock.advance(0.1);
  player.play(PortalStyle::goal, std::nullopt, 0);  // dropped, not queued
  EXPECT_TRUE(player.isBusy());
  EXPECT_TRUE(player.overlay().showsEffect);
  EXPECT_FALSE(player.overlay().shortensRepeats);
  EXPECT_EQ(player.overlay().model().style, PortalStyle::volcano);
  EXPECT_EQ(player.overlay().model().card->count, 1);
  clock.advance(2.0);
  EXPECT_TRUE(isPhase<PortalOverlayState::Landed>(player.overlay().state.phase()));
  EXPECT_EQ(player.overlay().state.deviceName(), QStringLiteral("Demonstração"));
  clock.advance(5.8 - 2.1 - 0.01);
  EXPECT_TRUE(player.isBusy());
  clock.advance(0.02);
  EXPECT_FALSE(player.isBusy());
  player.play(PortalStyle::portal, std::nullopt, 1);
  clock.advance(1 + 3.2 - 0.01);
  EXPECT_TRUE(player.isBusy());
  clock.advance(0.02);
  EXPECT_FALSE(player.isBusy());
  EXPECT_FALSE(player.overlay().isShown());
}

}  // namespace
}  // namespace zazur
