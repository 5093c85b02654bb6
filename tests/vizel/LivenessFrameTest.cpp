// Liveness frame features: glare sampling, device outlines, landmark measures.

#include "LivenessTestSupport.h"
#include "VizelFaceID/liveness/LivenessFrame.h"

#include <QImage>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace vizel {
namespace {

// These tests pin down the liveness features taken from a picture or a face result: how much of a
// crop is specular glare and how tightly it clusters, which device outline surrounds the face, and
// the measures derived from landmarks. Some checks pass hand-made rectangles straight to the
// selection step, while others run the detector on drawn OpenCV pictures. Landmark input comes
// from a synthetic 3D head projected with a known yaw. Missing or empty input must give an empty
// result and no number.
QImage filled(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

TEST(GlareCueExtractor, SpecularPixelsAndTheirGrid) {
  struct Case {
    const char* name;
    QImage crop;
    float fraction;
    float cluster;
  };
  // At 80 x 80 a 10 x 10 block fills exactly one cell of an 8 x 8 grid, so 100 of 6400 pixels are
  // specular and all of them share a cell. Uniform white spreads over all 64 cells instead, which
  // gives a cluster ratio of 1/64.
  QImage spot = filled(80, 80, QColor(120, 90, 70));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) spot.setPixelColor(x, y, QColor(250, 250, 250));  // top-left cell only
  const Case cases[] = {
      {"uniform white", filled(64, 64, Qt::white), 1.f, 1.f / 64},
      {"pure yellow: luma 226", filled(64, 64, QColor(255, 255, 0)), 0.f, 0.f},
      {"light grey 240", filled(64, 64, QColor(240, 240, 240)), 1.f, 1.f / 64},
      {"bright but tinted", filled(64, 64, QColor(255, 235, 220)), 0.f, 0.f},
      {"one white pixel", filled(1, 1, Qt::white), 1.f, 1.f},
      {"highlight in one cell", spot, 100.f / 6400, 1.f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = GlareCueExtractor::extract(c.crop);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cropPixelWidth, c.crop.width());
    EXPECT_FLOAT_EQ(s->specularFraction, c.fraction);
    // The ratio is the fullest cell's share of the specular pixels, not of the crop. That is why a
    // single white pixel scores 1, and why a crop without glare must give 0 and not divide by
    // zero.
    EXPECT_FLOAT_EQ(s->specularClusterRatio, c.cluster);
  }
  // A null image and one with zero width have no pixels to count, so the result is absent, unlike
  // a valid crop without glare, which reports 0.
  EXPECT_FALSE(GlareCueExtractor::extract(QImage()));
  EXPECT_FALSE(GlareCueExtractor::extract(QImage(0, 10, QImage::Format_RGB32)));
}

TEST(DeviceBezelDetector, LargestOutlineAndFaceOverlap) {
  const QRectF face(100, 100, 50, 50);
  // Equal areas: the first outline stays.
  auto o = DeviceBezelDetector::observation({QRectF(0, 0, 100, 200), QRectF(300, 0, 200, 100)}, face);
  EXPECT_EQ(o.deviceRect, QRectF(0, 0, 100, 200));

  o = DeviceBezelDetector::observation({QRectF(50, 50, 200, 200)}, face);
  EXPECT_EQ(o.faceOverlapFraction, 1.0);
  o = DeviceBezelDetector::observation({QRectF(400, 0, 100, 100)}, face);
  EXPECT_EQ(o.faceOverlapFraction, 0.0);
  // This outline covers x 125 to 225 and the face x 100 to 150, so they share 25 x 50 of the
  // face's 50 x 50. The fraction is relative to the face, not to the device.
  o = DeviceBezelDetector::observation({QRectF(125, 0, 100, 400)}, face);
  EXPECT_DOUBLE_EQ(*o.faceOverlapFraction, 0.5);
  // A face of zero height has no area to divide by: the outline is still reported, but the overlap
  // stays unset.
  o = DeviceBezelDetector::observation({QRectF(50, 50, 200, 200)}, QRectF(100, 100, 50, 0));
  EXPECT_TRUE(o.deviceRect);
  EXPECT_FALSE(o.faceOverlapFraction);
  EXPECT_EQ(DeviceBezelDetector::observation({}, face), DeviceBezelObservation{});
}

// A 640 x 480 camera picture: a textured wall with a face, optionally held
// up on a phone (black bezel with rounded corners around a lit screen).
cv::Mat scene(bool withPhone) {
  cv::Mat img(480, 640, CV_8UC3);
  // The fixed seed gives the same wall texture in every run, so the detector's result is
  // repeatable.
  cv::RNG rng(7);
  rng.fill(img, cv::RNG::NORMAL, cv::Scalar(120, 125, 130), cv::Scalar(6, 6, 6));
  const cv::Point centre(320, 250);
  if (withPhone) {
    const cv::Rect phone(210, 30, 220, 420);
    const int radius = 22;
    // Two crossing rectangles fill everything but the four corner squares, and a circle in each
    // corner rounds it off.
    auto roundedRect = [&](cv::Rect r, int rad, cv::Scalar colour) {
      cv::rectangle(img, cv::Rect(r.x + rad, r.y, r.width - 2 * rad, r.height), colour, cv::FILLED, cv::LINE_AA);
      cv::rectangle(img, cv::Rect(r.x, r.y + rad, r.width, r.height - 2 * rad), colour, cv::FILLED, cv::LINE_AA);
      for (auto c : {cv::Point(r.x + rad, r.y + rad), cv::Point(r.x + r.width - rad, r.y + rad),
                     cv::Point(r.x + rad, r.y + r.height - rad), cv::Point(r.x + r.width - rad, r.y + r.height - rad)})
        cv::circle(img, c, rad, colour, cv::FILLED, cv::LINE_AA);
    };
    roundedRect(phone, radius, cv::Scalar(20, 20, 22));
    // The screen is 196 x 360 inside the 220 x 420 body, which leaves a dark bezel of 12 pixels at
    // the sides and 30 above and below.
    cv::rectangle(img, cv::Rect(phone.x + 12, phone.y + 30, phone.width - 24, phone.height - 60),
                  cv::Scalar(200, 205, 210), cv::FILLED);
  }
  cv::ellipse(img, centre, cv::Size(70, 90), 0, 0, 360, cv::Scalar(120, 150, 200), cv::FILLED, cv::LINE_AA);
  cv::circle(img, centre + cv::Point(-28, -20), 8, cv::Scalar(40, 40, 40), cv::FILLED);
  cv::circle(img, centre + cv::Point(28, -20), 8, cv::Scalar(40, 40, 40), cv::FILLED);
  // Image y grows downwards, so the arc from 0 to 180 degrees is the lower half of the ellipse, a
  // smiling mouth.
  cv::ellipse(img, centre + cv::Point(0, 40), cv::Size(25, 8), 0, 0, 180, cv::Scalar(60, 60, 150), 4);
  return img;
}

TEST(DeviceBezelDetector, FindsADrawnPhoneAroundTheFace) {
  // These are the bounds of the ellipse in scene(): centre (320, 250) with half axes 70 and 90.
  // Moving the drawn face means changing this too.
  const QRectF face(250, 160, 140, 180);
  const auto withPhone = DeviceBezelDetector::detect(scene(true), face);
  ASSERT_TRUE(withPhone.deviceRect) << "no outline found around the phone";
  // The tolerance of 10 separates the phone's body from its lit screen: the screen's width of 196
  // would fail against 220, as would its height of 360 against 420.
  EXPECT_NEAR(withPhone.deviceRect->width(), 220, 10);
  EXPECT_NEAR(withPhone.deviceRect->height(), 420, 10);
  EXPECT_DOUBLE_EQ(*withPhone.faceOverlapFraction, 1.0);

  // The noisy wall and the face's own curves must not pass for a device.
  EXPECT_EQ(DeviceBezelDetector::detect(scene(false), face), DeviceBezelObservation{});
  EXPECT_EQ(DeviceBezelDetector::detect(cv::Mat(), face), DeviceBezelObservation{});
}

TEST(DeviceBezelDetector, LeavesOutShapesOutsideTheLimits) {
  cv::Mat img(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
  cv::rectangle(img, cv::Rect(20, 20, 40, 40), cv::Scalar(0, 0, 0), 6);     // too small
  cv::rectangle(img, cv::Rect(80, 200, 500, 100), cv::Scalar(0, 0, 0), 6);  // too elongated (0.2)
  // The kite's corners measure about 146 degrees at the top, 60 at both sides and 95 at the
  // bottom, so it has four corners but is no rectangle.
  const std::vector<cv::Point> kite{{200, 20}, {330, 60}, {200, 180}, {70, 60}};  // corners far from 90°
  cv::polylines(img, kite, true, cv::Scalar(0, 0, 0), 6);
  EXPECT_TRUE(DeviceBezelDetector::detectOutlines(img).empty());

  cv::rectangle(img, cv::Rect(400, 20, 150, 160), cv::Scalar(0, 0, 0), 6);
  const auto found = DeviceBezelDetector::detectOutlines(img);
  // The outer and inner edge of the drawn line may both come back; both are
  // that square.
  ASSERT_FALSE(found.empty());
  for (const auto& f : found) EXPECT_TRUE(QRectF(390, 10, 170, 180).contains(f) && f.width() > 130) << f.x() << " " << f.width();
  // The empty face rectangle is enough here, because the largest outline is chosen without it.
  const auto largest = *DeviceBezelDetector::observation(found, QRectF()).deviceRect;
  EXPECT_NEAR(largest.x(), 397, 4);
  EXPECT_NEAR(largest.width(), 156, 6);
}

TEST(LivenessFeatureExtractor, LandmarkMeasures) {
  std::mt19937 rng(1);
  auto landmarks = test::project(test::HeadModel::generic(), 0.2, rng, 0);
  landmarks.leftPupil = LandmarkPoints{};  // empty pupils: the eye outlines' centres are used
  landmarks.rightPupil = LandmarkPoints{};
  const QImage crop = filled(200, 200, Qt::white);
  const auto f = LivenessFeatureExtractor::extract(test::resultFor(landmarks, 0.2f), cv::Mat(), crop, 12.5);

  EXPECT_EQ(f.timestamp, 12.5);
  EXPECT_EQ(f.yaw, 0.2f);
  // The terms are the point counts of the head model's eight regions, 52 in total; the emptied
  // pupils add nothing.
  EXPECT_EQ(f.landmarks.size(), 6u + 6 + 5 + 5 + 5 + 4 + 12 + 9);
  EXPECT_TRUE(f.hasReliableLandmarks);
  ASSERT_TRUE(f.interocularDistance && f.noseOffsetRatio && f.leftEyeAspectRatio);
  const QPointF l = *LandmarkGeometry::centroid(*landmarks.leftEye, {}), r = *LandmarkGeometry::centroid(*landmarks.rightEye, {});
  const QPointF n = *LandmarkGeometry::centroid(*landmarks.nose, {});
  EXPECT_DOUBLE_EQ(*f.noseOffsetRatio, (n.x() - (l.x() + r.x()) / 2) / *f.interocularDistance);
  // The nose points lie about 16 mm nearer the camera than the eyes, so a turn of 0.2 rad carries
  // them about 3 mm farther sideways than the midpoint between the eyes.
  EXPECT_GT(*f.noseOffsetRatio, 0.05) << "a head turned to positive yaw moves its nose to larger x";
  // The model eye has half axes 12 and 4, nominally 8/24. Its six points reach just 4 sin 60° =
  // 3.46 up and down, which alone lowers the ratio to about 0.29, still within the tolerance.
  EXPECT_NEAR(*f.leftEyeAspectRatio, 8.0 / 24, 0.05);
  // The camera frame passed in is empty, so no outline can be searched for, and the overlap is
  // unset instead of 0.
  EXPECT_FALSE(f.deviceOverlapFraction);
  ASSERT_TRUE(f.glare);
  EXPECT_EQ(f.glare->specularFraction, 1.f);

  // Two-point alignment keeps the landmarks but marks them unreliable.
  const auto two = LivenessFeatureExtractor::extract(test::resultFor(landmarks, 0.2f, AlignmentTier::twoPoint),
                                                     cv::Mat(), std::nullopt, 0);
  EXPECT_FALSE(two.hasReliableLandmarks);
  EXPECT_TRUE(two.leftEyeAspectRatio);
  EXPECT_FALSE(two.glare);

  // No landmarks: only time, yaw, overlap and glare.
  auto bare = test::resultFor(landmarks, 0.1f);
  bare.face.landmarks.reset();
  const auto b = LivenessFeatureExtractor::extract(bare, cv::Mat(), crop, 3);
  EXPECT_TRUE(b.landmarks.empty());
  EXPECT_FALSE(b.interocularDistance || b.noseOffsetRatio || b.leftEyeAspectRatio || b.rightEyeAspectRatio);
  EXPECT_FALSE(b.hasReliableLandmarks);
  EXPECT_TRUE(b.glare);
}

}  // namespace
}  // namespace vizel
