// The stage styles' cartoons: the dispatch covers every style, each frame is
// a pure function of its input, the picture sits where each timeline puts it,
// reduce motion and leaving follow the rules, and stills are taken once.
#include "Zazur/portal/PartyToonPainter.h"
#include "Zazur/portal/PortalFramePainter.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalStageStills.h"
#include "Zazur/portal/PortalToonView.h"
#include "Zazur/portal/PortalScene.h"
#include "Zazur/portal/RocketToonPainter.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "Zazur/portal/VolcanoToonPainter.h"
#include "core/portal/PortalDemoScript.h"
#include "core/portal/ToonTimelines.h"
#include "core/portal/VolcanoToonTimeline.h"
#include "support/ImageDifference.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace zazur {
namespace {

const QSizeF kScreen(1512, 982);
const std::vector<PortalStyle> kStages{PortalStyle::rocket, PortalStyle::confetti, PortalStyle::volcano,
                                       PortalStyle::goal,   PortalStyle::meteor,   PortalStyle::blackhole};

PortalMoment released(double s, double land = 0, double leave = 0) {
  return PortalMoment{0.92, 1, land, leave, 1.4 + s, s};
}

QImage draw(PortalStyle style, const PortalMoment& moment, bool reduce = false, const QImage* photo = nullptr) {
  QImage image(kScreen.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const PortalStageInput input{moment, 0.45, 0.75, kScreen, reduce, 38, 0};
  PortalToonView{style, input, photo ? photo : &PortalSamplePhoto::cgImage()}.paint(painter, kScreen);
  return image;
}

bool isEmpty(const QImage& image) {
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

int alphaAt(const QImage& image, QPointF p) { return qAlpha(image.pixel(p.toPoint())); }

TEST(CartoonDispatch, EveryStyleDrawsItsOwnCartoon) {
  std::vector<QImage> frames;
  for (PortalStyle style : kStages) {
    EXPECT_TRUE(PortalToonView::hasCartoon(style));
    frames.push_back(draw(style, released(1.0)));
    EXPECT_FALSE(isEmpty(frames.back())) << rawValue(style).toStdString();
  }
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (std::size_t j = i + 1; j < frames.size(); ++j) EXPECT_NE(frames[i], frames[j]) << i << " " << j;
  // Same input, same pixels.
  for (PortalStyle style : kStages) EXPECT_EQ(draw(style, released(1.3)), draw(style, released(1.3)));
}

TEST(CartoonFrames, ThePictureRestsWhereEachTimelinePutsIt) {
  const QPointF hero = ToonHero::center(kScreen);
  struct Probe {
    PortalStyle style;
    double s;
    QPointF at;
  };
  const std::vector<Probe> probes = {
      {PortalStyle::rocket, 2.2, hero},
      {PortalStyle::confetti, 2.0, hero},
      {PortalStyle::volcano, 1.8, VolcanoToonTimeline::heroCenter(kScreen, 0.75)},
      {PortalStyle::goal, 2.0, hero},
      {PortalStyle::meteor, 2.0, hero},
      {PortalStyle::blackhole, 2.0, hero},
  };
  for (const Probe& probe : probes) {
    const QImage image = draw(probe.style, released(probe.s));
    EXPECT_EQ(alphaAt(image, probe.at), 255) << rawValue(probe.style).toStdString();
    // The picture itself, not a plain face: the sample photo's sky is violet.
    const QRgb pixel = image.pixel(probe.at.toPoint() + QPoint(0, -40));
    EXPECT_GT(qBlue(pixel), qGreen(pixel)) << rawValue(probe.style).toStdString();
  }
  // The volcano hides the card inside the mountain between the swallow and
  // the rock, and delivers it at its own resting place.
  const QPointF volcanoRest = VolcanoToonTimeline::heroCenter(kScreen, 0.75);
  EXPECT_NE(draw(PortalStyle::volcano, released(0.7)).pixel(volcanoRest.toPoint()),
            draw(PortalStyle::volcano, released(1.8)).pixel(volcanoRest.toPoint()));
}

TEST(CartoonFrames, LeavingReduceMotionAndLanding) {
  for (PortalStyle style : kStages) {
    const std::string name = rawValue(style).toStdString();
    EXPECT_TRUE(isEmpty(draw(style, released(1.0, 0, 1)))) << name;  // leave 1: nothing at all
    // Reduce motion before any crossing: nothing shows.
    EXPECT_TRUE(isEmpty(draw(style, PortalMoment{0, 0, 0, 0, 0.5, std::nullopt}, true))) << name;
    // Reduce motion after the release: the picture fades in where it rests.
    const QPointF rest = style == PortalStyle::volcano ? VolcanoToonTimeline::heroCenter(kScreen, 0.75)
                                                       : ToonHero::center(kScreen);
    const QRgb early = draw(style, released(0.02), true).pixel(rest.toPoint());
    const QRgb settled = draw(style, released(1.0), true).pixel(rest.toPoint());
    EXPECT_NE(early, settled) << name;
    EXPECT_EQ(qAlpha(settled), 255) << name;
    // Landing: the card flies towards the top centre and shrinks.
    const QImage landing = draw(style, released(3.3, 0.5));
    EXPECT_EQ(alphaAt(landing, rest), 0) << name;
  }
}

TEST(CartoonStills, TakenOnceForTheStageStylesAtTheirInstants) {
  auto& stills = PortalStageStills::shared();
  stills.load(PortalStyle::rainbow, QSizeF(1512, 982));
  stills.load(PortalStyle::portal, QSizeF(1512, 982));
  EXPECT_FALSE(stills.images().contains(PortalStyle::rainbow) || stills.images().contains(PortalStyle::portal));
  for (PortalStyle style : kStages) {
    EXPECT_LT(PortalDemoScript::moment(PortalStageStills::stillTime(style), style).land, 1e-12);
    stills.load(style, QSizeF(1512, 982));
    ASSERT_TRUE(stills.images().contains(style));
    EXPECT_EQ(stills.images()[style].size(), QSize(320, 208));
  }
  const QImage first = stills.images()[PortalStyle::goal];
  stills.load(PortalStyle::goal, QSizeF(800, 600));
  EXPECT_EQ(stills.images()[PortalStyle::goal], first);
  // A still equals the live frame at the still's time.
  const auto still =
      PortalStageRender::still(PortalStyle::meteor, 2.65, QSizeF(320, 320 * 982.0 / 1512), QSizeF(1512, 982));
  ASSERT_TRUE(still);
  EXPECT_EQ(*still, stills.images()[PortalStyle::meteor]);
  std::vector<int> delivered;
  PortalStageRender::frames(PortalStyle::rainbow, nullptr, 0.75, {1.0, 1.5, 2.0}, QSizeF(160, 104), kScreen, false, 1,
                            [&](int i, const QImage&) { delivered.push_back(i); });
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
}

TEST(CartoonKit, ABatIsSolidWhereBodyAndWingsMeet) {
  // Its body, where it overlaps the wings' root, whatever the wings do.
  for (double flap : {-1.0, -0.3, 0.0, 0.5, 1.0}) {
    const QPainterPath bat = VolcanoToonPainter::bat({100, 100}, 20, flap);
    for (QPointF p : {QPointF(100, 100 + 0.05 * 20), QPointF(100, 100 + 0.3 * 20), QPointF(100 + 0.2 * 20, 100 + 0.1 * 20)})
      EXPECT_TRUE(bat.contains(p)) << flap << " " << p.x() << "," << p.y();
  }
}

// The demo gesture at `time` on half a 1512 × 982 screen with the sample
// picture.
PortalScene halfScreen(PortalStyle style, double time) {
  PortalScene scene;
  scene.size = QSizeF(756, 491);
  scene.style = style;
  scene.aspect = 0.75;
  scene.along = 0.45;
  scene.moment = PortalDemoScript::moment(time, style);
  scene.topInset = 19;
  scene.cardImage = PortalSamplePhoto::cgImage();
  scene.image = PortalSamplePhoto::nsImage();
  return scene;
}

// Banded frames on several threads give the pixels of one pass.
TEST(CartoonFrames, DrawnInBandsAsInOnePass) {
  // The goal also before the release, as its word pops and once it stands:
  // figures skipped in the bands they miss.
  const std::pair<PortalStyle, double> frames[] = {{PortalStyle::volcano, 2.6}, {PortalStyle::goal, 1.2},
                                                    {PortalStyle::goal, 2.5},    {PortalStyle::goal, 2.6},
                                                    {PortalStyle::goal, 3.1},    {PortalStyle::portal, 2.6}};
  for (const auto& [style, time] : frames) {
    const PortalScene scene = halfScreen(style, time);
    QImage whole(1512, 982, QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(2);
    whole.fill(Qt::transparent);
    {
      QPainter p(&whole);
      scene.paint(p);
    }
    QImage banded(1512, 982, QImage::Format_ARGB32_Premultiplied);
    banded.setDevicePixelRatio(2);
    banded.fill(Qt::red);  // cleared by the painter
    PortalFramePainter::paint(banded, [&](QPainter& p) { scene.paint(p); }, 5);
    double total = 0;
    int largest = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) {
        const QRgb a = whole.pixel(x, y), b = banded.pixel(x, y);
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                std::abs(qAlpha(a) - qAlpha(b))});
        total += d;
        largest = std::max(largest, d);
      }
    // A clipped, shifted painter rounds antialiased edges a little
    // differently: a few levels at most, a small fraction of one on average.
    EXPECT_LE(largest, 4) << rawValue(style).toStdString() << " at " << time;
    EXPECT_LT(total / (double(whole.width()) * whole.height()), 0.1) << rawValue(style).toStdString() << " at " << time;
  }
}

using test::Apart;
using test::apart;

// The bands are drawn on threads of the global pool, where the raster
// engine fills in place: anywhere else it splits every large fill over that
// pool and waits for the pieces.
TEST(CartoonFrames, BandsAreDrawnOnTheGlobalPool) {
  QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
  std::atomic<int> bands{0}, elsewhere{0};
  PortalFramePainter::paint(image, [&](QPainter& p) {
    ++bands;
    if (!QThreadPool::globalInstance()->contains(QThread::currentThread())) ++elsewhere;
    p.fillRect(QRectF(0, 0, 400, 600), Qt::red);
  }, 4);
  EXPECT_EQ(bands, 4);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(image.pixel(200, 599), qRgb(255, 0, 0));
}

// The stills baked once (skies, nebulae, planets, towers, the pitch, the
// risen volcano's lobes, rocks, glows) and the rainbow's rings filled
// straight into the frame give the frames drawn wholly in place with paths,
// fading or not: through the fade-in, the eruption and the end.
TEST(CartoonFrames, BakedStillsLookAsDrawnInPlace) {
  const auto frame = [](PortalStyle style, double time, bool baked) {
    ToonCanvas::setBaking(baked);
    const PortalScene scene = halfScreen(style, time);
    QImage image(1512, 982, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    PortalFramePainter::paint(image, [&](QPainter& p) { scene.paint(p); });
    ToonCanvas::setBaking(true);
    return image;
  };
  for (PortalStyle style : {PortalStyle::rainbow, PortalStyle::confetti, PortalStyle::volcano, PortalStyle::goal,
                            PortalStyle::meteor, PortalStyle::blackhole}) {
    for (double time : {0.8, 1.9, 2.3, 2.6, 3.0, 3.3, 3.9}) {
      const QImage baked = frame(style, time, true), inPlace = frame(style, time, false);
      const Apart d = apart(baked, inPlace, 24), far = apart(baked, inPlace, 64);
      // Specks on the soft edges fade by where they stand rather than pixel
      // by pixel; fading in or out, a baked still fades as one piece (its
      // parts no longer show through one another).
      const bool fading = time < 1 || time > 3.5;
      EXPECT_LT(d.share, fading ? 0.012 : 0.003) << rawValue(style).toStdString() << " at " << time;
      EXPECT_LT(far.share, fading ? 0.004 : 0.0001) << rawValue(style).toStdString() << " at " << time;
    }
  }
}

// The cloud puff, drawn from its merged outline, gives the four discs filled
// as one.
TEST(CartoonKit, APuffLooksAsItsFourDiscs) {
  for (const double size : {12.0, 40.0, 70.0}) {
    QImage drawn(400, 300, QImage::Format_ARGB32_Premultiplied), discs(drawn.size(), drawn.format());
    for (QImage* image : {&drawn, &discs}) {
      image->setDevicePixelRatio(2);
      image->fill(Qt::transparent);
    }
    const QPointF c(100, 75.3);
    {
      QPainter p(&drawn);
      p.setRenderHint(QPainter::Antialiasing);
      ToonDraw::puff(p, c, size, 1, 0x7C56B8, 0x5A3B8E, 0xA587DD, 0xD9C8F7);
    }
    {
      QPainter p(&discs);
      p.setRenderHint(QPainter::Antialiasing);
      QPainterPath body;
      body.addEllipse(QPointF(c.x() - 0.55 * size, c.y() + 0.15 * size), 0.75 * size, 0.75 * size);
      body.addEllipse(QPointF(c.x() + 0.5 * size, c.y() + 0.2 * size), 0.7 * size, 0.7 * size);
      body.addEllipse(QPointF(c.x(), c.y() - 0.25 * size), 0.9 * size, 0.9 * size);
      body.addEllipse(QPointF(c.x(), c.y() + 0.25 * size), 0.8 * size, 0.8 * size);
      body.setFillRule(Qt::WindingFill);
      p.fillPath(body, ToonCanvas::color(0x7C56B8));
      p.setClipPath(body, Qt::IntersectClip);
      p.setPen(Qt::NoPen);
      p.setBrush(ToonCanvas::color(0x5A3B8E));
      p.drawEllipse(QRectF(c.x() - 0.9 * size, c.y() + 0.05 * size, 2.4 * size, 1.6 * size));
      p.setBrush(ToonCanvas::color(0xA587DD));
      p.drawEllipse(QPointF(c.x() - 0.42 * size, c.y() - 0.5 * size), 0.42 * size, 0.42 * size);
    }
    // Its edge falls where the discs' does, within a fraction of a pixel (a
    // few pixels of the thin gloss aside).
    const Apart d = apart(drawn, discs, 64);
    EXPECT_LT(d.share * drawn.width() * drawn.height(), 40) << size;
    EXPECT_EQ(qAlpha(drawn.pixel(200, 150)), 255);
  }
}

TEST(CartoonKit, ConfettiPiecesAndTheRocketVariant) {
  int curls = 0, stars = 0, chips = 0;
  for (int i = 0; i < PartyToonPainter::pieces; ++i) {
    switch (PartyToonPainter::piece(i)) {
      case PartyToonPainter::Piece::curl: ++curls; break;
      case PartyToonPainter::Piece::star: ++stars; break;
      case PartyToonPainter::Piece::chip: ++chips; break;
    }
  }
  EXPECT_EQ(curls, 24);
  EXPECT_EQ(stars, 10);
  EXPECT_EQ(chips, 38);
  if (qEnvironmentVariable("ZAZUR_FOGUETE") != QLatin1String("eight")) {
    EXPECT_EQ(RocketToonPainter::processVariant(), RocketToonPath::Variant::tour);
  }
}

}  // namespace
}  // namespace zazur
