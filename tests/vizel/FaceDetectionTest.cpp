/*
 * Checks the path from a picture to an aligned face: reading and converting the image, finding
 * faces with their landmarks, head angles and quality, and warping each face to the 112 × 112
 * template. The aligner and angle tests compute their own landmarks from known geometry, so
 * expected positions and signs can be worked out by hand. The tests on real photos need the model
 * files and pictures to be present, and compare results with each other or with broad limits.
 * Refused input, such as missing models or oversized pictures, has to come back as an error or an
 * empty result.
 */
#include "FaceTestSupport.h"

#include "VizelFaceID/recognition/FaceDetection.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>

#include <cmath>
#include <random>
#include <thread>

using namespace vizel;

namespace {

// An empty list gives a region that is present but has no points, which is a different case from a
// landmark that is absent altogether.
LandmarkPoints region(std::initializer_list<QPointF> p) { return LandmarkPoints{std::vector<QPointF>(p)}; }

// A face twice the template's size, shifted by (100, 100): eyes on (176.6,
// 203.4) and (247.1, 203.0), nose (212.1, 243.5), mouth corners (183.1,
// 284.7) and (241.5, 284.4).
QPointF onCanvas(int i) { return FaceAligner::referencePoints()[std::size_t(i)] * 2 + QPointF(100, 100); }

// The eye and nose points lie in pairs around their target, so their mean is exactly that target:
// 8 pixels either side for the eyes, 5 for the nose. In the lip outline the corners are the points
// with the smallest and the largest x, at 183.1 and 241.5, between a top and a bottom point.
FaceLandmarks syntheticLandmarks() {
  FaceLandmarks l;
  l.leftEye = region({onCanvas(0) - QPointF(8, 0), onCanvas(0) + QPointF(8, 0)});
  l.rightEye = region({onCanvas(1) - QPointF(8, 0), onCanvas(1) + QPointF(8, 0)});
  l.nose = region({onCanvas(2) - QPointF(5, 0), onCanvas(2) + QPointF(5, 0)});
  l.outerLips = region({(onCanvas(3) + onCanvas(4)) / 2 - QPointF(0, 8), onCanvas(3), (onCanvas(3) + onCanvas(4)) / 2 + QPointF(0, 8), onCanvas(4)});
  return l;
}

// The image size matches the 480 × 400 canvas below. The default box spans x 180 to 280 and y 170
// to 300, well inside it, so a fallback to the crop always has pixels to work on.
DetectedFace faceWith(std::optional<FaceLandmarks> l, QRectF box = QRectF(180, 170, 100, 130)) {
  DetectedFace f;
  f.boundingBox = box;
  f.imageSize = QSizeF(480, 400);
  f.landmarks = std::move(l);
  return f;
}

cv::Mat canvasWithEyeDots() {
  cv::Mat img(400, 480, CV_8UC3, cv::Scalar::all(0));
  const auto dot = [&](int i, cv::Scalar colour) {
    // The canvas face is twice the template's size, so the warp halves it: a radius of 4 becomes
    // about 2, enough to cover the sampled pixel despite rounding.
    cv::circle(img, cv::Point(int(std::lround(onCanvas(i).x())), int(std::lround(onCanvas(i).y()))), 4, colour, cv::FILLED);
  };
  dot(0, cv::Scalar(0, 0, 255));  // red on the left eye
  dot(1, cv::Scalar(255, 0, 0));  // blue on the right eye
  return img;
}

}  // namespace

TEST(FaceAligner, FivePointWarpPutsTheEyesOnTheTemplate) {
  const cv::Mat img = canvasWithEyeDots();
  const auto aligned = FaceAligner::align(faceWith(syntheticLandmarks()), img);
  ASSERT_TRUE(aligned);
  EXPECT_EQ(aligned->tier, AlignmentTier::fivePoint);
  ASSERT_EQ(aligned->image.size(), cv::Size(112, 112));
  const auto& ref = FaceAligner::referencePoints();
  // at() takes the row first, so y comes before x. The limit of 100 out of 255 leaves room for the
  // warp's interpolation to dim the dot.
  const cv::Vec3b left = aligned->image.at<cv::Vec3b>(int(std::lround(ref[0].y())), int(std::lround(ref[0].x())));
  const cv::Vec3b right = aligned->image.at<cv::Vec3b>(int(std::lround(ref[1].y())), int(std::lround(ref[1].x())));
  EXPECT_GT(left[2], 100);  // red channel of BGR
  EXPECT_GT(right[0], 100);

  // Swapped eye labels give the same picture: the eye with the smaller x
  // always goes to template point 0.
  FaceLandmarks swapped = syntheticLandmarks();
  std::swap(swapped.leftEye, swapped.rightEye);
  const auto again = FaceAligner::align(faceWith(swapped), img);
  ASSERT_TRUE(again);
  // The infinity norm is the largest difference in a single channel, so zero means the two
  // pictures are identical byte for byte.
  EXPECT_EQ(cv::norm(aligned->image, again->image, cv::NORM_INF), 0);
}

TEST(FaceAligner, FallsBackFromFiveToTwoPointsToTheCrop) {
  const cv::Mat img = canvasWithEyeDots();
  struct Case {
    const char* what;
    std::function<void(FaceLandmarks&)> change;
    AlignmentTier expected;
  };
  const std::vector<Case> cases{
      {"pupils preferred over eyes", [](FaceLandmarks& l) { l.leftPupil = region({onCanvas(0)}); }, AlignmentTier::fivePoint},
      {"empty outer lips", [](FaceLandmarks& l) { l.outerLips = region({}); }, AlignmentTier::twoPoint},
      {"no nose", [](FaceLandmarks& l) { l.nose.reset(); }, AlignmentTier::twoPoint},
      {"every point in one place", [](FaceLandmarks& l) {
         // Moves each region that is present to (200, 200) and leaves absent ones absent.
         // Coinciding eyes give neither a distance nor a direction, so the two-point fit fails as
         // well and the crop is all that remains.
         for (auto r : allLandmarkRegions)
           if (l.region(r)) l.region(r) = region({{200, 200}});
       }, AlignmentTier::paddedCrop},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh set of landmarks, so one change does not carry over into the
    // next.
    FaceLandmarks l = syntheticLandmarks();
    c.change(l);
    const auto aligned = FaceAligner::align(faceWith(l), img);
    ASSERT_TRUE(aligned) << c.what;
    EXPECT_EQ(aligned->tier, c.expected) << c.what;
    EXPECT_EQ(aligned->image.size(), cv::Size(112, 112)) << c.what;
  }
  const auto crop = FaceAligner::align(faceWith(std::nullopt), img);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->tier, AlignmentTier::paddedCrop);
}

TEST(FaceAligner, PaddedCropIsClippedToTheImage) {
  // The padding is 20 % of the box on each side: 10 across and 20 down for a 50 × 100 box, which
  // gives 70 × 140 starting at (90, 80).
  EXPECT_EQ(FaceAligner::paddedBox(QRectF(100, 100, 50, 100), QSizeF(480, 400)), QRectF(90, 80, 70, 140));
  // Padding comes before clipping: x from -30 to 40 and y from 330 to 470, cut to the picture's 0
  // to 40 and 330 to 400.
  EXPECT_EQ(FaceAligner::paddedBox(QRectF(-20, 350, 50, 100), QSizeF(480, 400)), QRectF(0, 330, 40, 70));
  EXPECT_TRUE(FaceAligner::paddedBox(QRectF(600, 500, 40, 40), QSizeF(480, 400)).isEmpty());
  const cv::Mat img = canvasWithEyeDots();
  // With no landmarks and a box wholly outside the picture there is nothing left to fall back on,
  // so align gives no result instead of a blank face.
  EXPECT_FALSE(FaceAligner::align(faceWith(std::nullopt, QRectF(600, 500, 40, 40)), img));
  EXPECT_EQ(alignmentTierFromRaw(QStringLiteral("2 pontos (só os olhos)")), AlignmentTier::twoPoint);
  EXPECT_FALSE(alignmentTierFromRaw(QStringLiteral("5 Pontos")));
}

TEST(FaceDetector, HeadAnglesFollowTheDocumentedSigns) {
  // The six points the angle fit reads, of a generic head one metre away,
  // turned and tilted by known angles.
  const std::vector<std::pair<int, cv::Point3d>> model{{30, {0, 0, 0}},          {8, {0, 330, 65}},
                                                       {36, {-225, -170, 135}},  {45, {225, -170, 135}},
                                                       {48, {-150, 150, 125}},   {54, {150, 150, 125}}};
  // Produces 68 points, all on the picture's centre except the six the fit reads. Axes follow the
  // camera: x to the right, y down, z away from it, so the nose tip has the smallest z of the six.
  auto project = [&](double turn, double tilt) {
    std::vector<QPointF> p(68, QPointF(320, 240));
    for (const auto& [i, m] : model) {
      // Rotate about the head's centre (100 mm behind the nose tip).
      cv::Vec3d v(m.x, m.y, m.z - 100);
      const cv::Matx33d ry(std::cos(turn), 0, std::sin(turn), 0, 1, 0, -std::sin(turn), 0, std::cos(turn));
      const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt), std::cos(tilt));
      // The turn is applied first and the tilt second; with both nonzero, swapping them would give
      // a different pose.
      v = rx * (ry * v);
      // 100 undoes the shift to the head's centre and 1000 is the distance, so an unturned nose
      // tip sits at z = 1000.
      v[2] += 100 + 1000;
      // A pinhole camera with focal length 640 and its centre at (320, 240). The chin of a frontal
      // head, at y 330 and z 1065, lands at 240 + 640 × 330 / 1065, about 438.3.
      p[std::size_t(i)] = QPointF(320 + 640 * v[0] / v[2], 240 + 640 * v[1] / v[2]);
    }
    return p;
  };
  const auto frontal = FaceDetector::headAngles(project(0, 0), QSizeF(640, 480));
  ASSERT_TRUE(frontal);
  // The result holds yaw, roll and pitch in that order, in radians, which is why the pitch is read
  // from index 2.
  EXPECT_NEAR((*frontal)[0], 0, 0.02);
  EXPECT_NEAR((*frontal)[2], 0, 0.02);
  // A negative rotation about the downward axis moves the nose to the
  // picture's right: the person turned to their own left, a positive yaw.
  const auto left = FaceDetector::headAngles(project(-0.35, 0), QSizeF(640, 480));
  ASSERT_TRUE(left);
  // The nose tip moves to x = 100 × sin 0.35, about 34.3, and shows some 22 pixels right of the
  // centre. The yaw therefore has the opposite sign to the turn passed in.
  EXPECT_NEAR((*left)[0], 0.35, 0.05);
  // The nose moving up in the picture is a head tilted up: negative pitch.
  const auto up = FaceDetector::headAngles(project(0, -0.25), QSizeF(640, 480));
  ASSERT_TRUE(up);
  EXPECT_NEAR((*up)[2], -0.25, 0.05);
  // Without its 68 points the fit reports no angles rather than a frontal head.
  EXPECT_FALSE(FaceDetector::headAngles({}, QSizeF(640, 480)));

  // Landmarks are never exact: on jittered points of strongly turned and
  // tilted heads the fit finds the same pose as OpenCV's iterative solver.
  const std::vector<cv::Point3d> model3d{{0, 0, 0},       {0, 330, 65},     {-225, -170, 135},
                                         {225, -170, 135}, {-150, 150, 125}, {150, 150, 125}};
  // The fixed seed repeats the same jitter on every run, so a failure can be reproduced.
  std::mt19937 rng(3);
  std::normal_distribution<double> jitter(0, 2.5);
  for (const auto& [turn, tilt] : {std::pair{0.0, 0.0}, {0.6, 0.0}, {-0.7, 0.2}, {0.3, -0.4}, {-0.2, 0.45}}) {
    auto p = project(turn, tilt);
    for (int i : {30, 8, 36, 45, 48, 54}) p[std::size_t(i)] += QPointF(jitter(rng), jitter(rng));
    const std::vector<cv::Point2d> seen{{p[30].x(), p[30].y()}, {p[8].x(), p[8].y()},   {p[36].x(), p[36].y()},
                                        {p[45].x(), p[45].y()}, {p[48].x(), p[48].y()}, {p[54].x(), p[54].y()}};
    cv::Mat rvec, tvec;
    // Uses the same focal length and centre as the projection, and no lens distortion. Both
    // solvers get the same jittered points, so their answers are compared with each other and not
    // with the original angles, which the jitter has shifted.
    ASSERT_TRUE(cv::solvePnP(model3d, seen, cv::Matx33d(640, 0, 320, 0, 640, 240, 0, 0, 1), cv::noArray(), rvec,
                             tvec, false, cv::SOLVEPNP_ITERATIVE));
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    // The directions in which the face looks and its crown points, in camera axes. A frontal head
    // has forward (0, 0, -1) and up (0, -1, 0), for which all three formulas below give zero.
    const cv::Vec3d forward = R * cv::Vec3d(0, 0, -1), up = R * cv::Vec3d(0, -1, 0);
    const auto angles = FaceDetector::headAngles(p, QSizeF(640, 480));
    ASSERT_TRUE(angles) << turn << " " << tilt;
    EXPECT_NEAR((*angles)[0], std::atan2(forward[0], -forward[2]), 0.01) << turn << " " << tilt;
    EXPECT_NEAR((*angles)[1], std::atan2(up[0], -up[1]), 0.01) << turn << " " << tilt;
    EXPECT_NEAR((*angles)[2], std::atan2(forward[1], std::hypot(forward[0], forward[2])), 0.01) << turn << " " << tilt;
  }
}

TEST(FaceDetector, FindsTheFaceInARealPhotoAndNoneInABlankOne) {
  REQUIRE_FACE_MODELS();
  auto detector = FaceDetector::shared();
  ASSERT_TRUE(detector) << detector.error().description().toStdString();
  // A picture without a face is a success with an empty list; an empty matrix is an error. Callers
  // can thus tell "nobody there" from "no picture".
  EXPECT_TRUE((*detector)->detectFaces(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)))->empty());
  EXPECT_FALSE((*detector)->detectFaces(cv::Mat()));

  const cv::Mat image = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(image);
  const auto faces = (*detector)->detectFaces(image);
  ASSERT_TRUE(faces);
  ASSERT_EQ(faces->size(), 1u);
  const DetectedFace& f = faces->front();
  const double W = image.cols, H = image.rows;
  EXPECT_EQ(f.imageSize, QSizeF(W, H));
  EXPECT_NEAR(f.normalizedBoundingBox.x(), f.boundingBox.x() / W, 1e-9);
  // The normalised box is measured from the bottom left while pixel rows count down from the top,
  // so its y comes from the box's lower edge. A box ending at row 300 of 400 gets y = 0.25.
  EXPECT_NEAR(f.normalizedBoundingBox.y(), 1 - f.boundingBox.bottom() / H, 1e-9);
  EXPECT_NEAR(f.normalizedBoundingBox.height(), f.boundingBox.height() / H, 1e-9);
  // These fields are optional and are dereferenced below, so the test has to stop here if one is
  // missing.
  ASSERT_TRUE(f.landmarks && f.quality && f.yaw && f.pitch && f.roll);
  EXPECT_GT(*f.quality, 0.3f);
  EXPECT_LE(*f.quality, 1.0f);
  EXPECT_LT(std::abs(*f.yaw), 0.5f);  // a portrait facing the camera
  // The landmarks fall inside the face, eyes above the mouth.
  const auto five = FaceAligner::fivePoints(*f.landmarks, f.imageSize);
  ASSERT_TRUE(five);
  for (const auto& p : *five) EXPECT_TRUE(f.boundingBox.adjusted(-10, -10, 10, 10).contains(p));
  // Index 0 is an eye and 3 a mouth corner; rows count downwards, so the higher point has the
  // smaller y.
  EXPECT_LT((*five)[0].y(), (*five)[3].y());
  EXPECT_EQ(FaceAligner::align(f, image)->tier, AlignmentTier::fivePoint);

  // Two people side by side: two entries, each with its own landmarks.
  const cv::Mat other = test::photo(QStringLiteral("opencv4/html/227943776_1.jpg"));
  REQUIRE_PHOTO(other);
  cv::Mat resized, pair;
  // hconcat needs equal heights, so the second photo is scaled to the first one's. Multiplying
  // before dividing keeps the ratio in integers: 300 × 350 / 200 is 525, while 350 / 200 taken
  // first would be cut to 1.
  cv::resize(other, resized, cv::Size(other.cols * image.rows / other.rows, image.rows));
  cv::hconcat(image, resized, pair);
  const auto two = (*detector)->detectFaces(pair);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  const bool firstLeft = (*two)[0].boundingBox.center().x() < image.cols;
  // The order of the faces is not fixed, so the test asks only that they lie on opposite sides of
  // the seam at image.cols.
  EXPECT_NE(firstLeft, (*two)[1].boundingBox.center().x() < image.cols);
  for (const auto& face : *two) {
    ASSERT_TRUE(face.landmarks);
    // Checks each face against its own box; landmarks swapped between the two people would fall on
    // the other side of the seam.
    EXPECT_TRUE(face.boundingBox.adjusted(-10, -10, 10, 10).contains(face.landmarks->noseCrest->points.back()));
  }
}

TEST(FaceDetector, MissingOrAlteredModelsAreReportedNotCrashed) {
  QTemporaryDir empty;
  auto missing = FaceDetector::load(empty.path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().description().contains(QStringLiteral("fr_detect.onnx não foi encontrado")));

  QFile bad(empty.path() + QStringLiteral("/fr_detect.onnx"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a model");
  // Closing flushes the bytes, so the load that follows finds the full content and fails on its
  // checksum, not on a missing file.
  bad.close();
  auto altered = FaceDetector::load(empty.path());
  ASSERT_FALSE(altered);
  EXPECT_TRUE(altered.error().description().contains(QStringLiteral("SHA-256")));
}

TEST(FaceDetector, ConcurrentCallsGiveTheSameFaces) {
  REQUIRE_FACE_MODELS();
  const cv::Mat image = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(image);
  auto detector = FaceDetector::shared();
  ASSERT_TRUE(detector);
  const auto expected = (*detector)->detectFaces(image);
  ASSERT_TRUE(expected);
  // Sized before the threads start, so the element addresses stay valid and each thread writes to
  // a slot of its own without a lock.
  std::vector<std::vector<DetectedFace>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back([&, out = &r] {
      for (int i = 0; i < 3; ++i) *out = *(*detector)->detectFaces(image);
    });
  // Joining first makes the threads' writes visible here. Each slot then holds the last of its
  // three results, which must equal the single-threaded one exactly.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, *expected);
}

// A picture is read only from a regular file of a sane size whose header
// announces a sane number of pixels; a small JPEG can announce billions.
TEST(FaceImage, ReadsOnlyRegularFilesOfASanePictureSize) {
  QTemporaryDir dir;
  QByteArray bytes;
  {
    QBuffer out(&bytes);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(FaceImage::toQImage(cv::Mat(16, 16, CV_8UC3, cv::Scalar(40, 80, 120))).save(&out, "JPG"));
  }
  const QString small = dir.filePath(QStringLiteral("small.jpg"));
  // Returns nothing because ASSERT_TRUE needs a void function; a failure leaves this lambda, not
  // the test around it.
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write(small, bytes);
  // The same file with a frame header announcing 30000 × 30000 pixels.
  QByteArray huge = bytes;
  // Finds the baseline frame header by its marker bytes FF C0. The length is passed explicitly
  // because these are raw bytes, not text.
  const auto sof = huge.indexOf(QByteArray("\xff\xc0", 2));
  ASSERT_GT(sof, 0);
  for (int offset : {5, 7}) {
    // After the two marker bytes come a two-byte length and one precision byte, so the height is
    // at offset 5 and the width at 7, high byte first. 30000 is 0x7530, stored as 75 30.
    huge[sof + offset] = char(30000 >> 8);
    huge[sof + offset + 1] = char(30000 & 0xff);
  }
  const QString giant = dir.filePath(QStringLiteral("giant.jpg"));
  write(giant, huge);
  const QString fifo = dir.filePath(QStringLiteral("fifo.jpg"));
  // Opening a pipe that has no writer would normally block a reader, so the file's type has to be
  // settled before any attempt to read it.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString junk = dir.filePath(QStringLiteral("junk.jpg"));
  write(junk, "not an image");

  const auto read = FaceImage::readChecked(small);
  ASSERT_TRUE(read) << read.error().toStdString();
  EXPECT_EQ(read->cols, 16);
  struct Case {
    QString path;
    QString reason;
  };
  for (const auto& c : {Case{giant, QStringLiteral("30000 × 30000 pixels")}, Case{fifo, QString()},
                        Case{dir.path(), QString()}, Case{junk, QString()},
                        Case{dir.filePath(QStringLiteral("missing.jpg")), QString()}}) {
    SCOPED_TRACE(c.path.toStdString());
    const auto refused = FaceImage::readChecked(c.path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(c.reason)) << refused.error().toStdString();
    // The plain read refuses the same paths but gives no reason, only an empty matrix.
    EXPECT_TRUE(FaceImage::read(c.path).empty());
  }
}

// The same portrait made smaller and smaller: a face of a few pixels, blown
// up to the embedding's input, must never rate above a real one.
TEST(FaceDetector, QualityFallsWithTheFacesSize) {
  REQUIRE_FACE_MODELS();
  auto detector = FaceDetector::shared();
  ASSERT_TRUE(detector);
  const cv::Mat image = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(image);
  const auto full = (*detector)->detectFaces(image);
  ASSERT_TRUE(full && full->size() == 1u);
  const float fullQuality = *full->front().quality;
  const double fullWidth = full->front().boundingBox.width();
  float previous = fullQuality;
  int smallerSeen = 0;
  for (double faceWidth : {80.0, 40.0, 20.0, 13.0}) {
    const double scale = faceWidth / fullWidth;
    // Only shrinking is of interest: enlarging a face would add no detail, and the comparison with
    // the full-size quality would mean nothing.
    if (scale >= 1) continue;
    cv::Mat small, canvas(image.rows, image.cols, CV_8UC3, cv::Scalar::all(0));
    cv::resize(image, small, cv::Size(), scale, scale, cv::INTER_AREA);
    // The small picture goes into the top-left corner of a black canvas of the original size, so
    // the detector gets the same input dimensions each time and just the face shrinks.
    small.copyTo(canvas(cv::Rect(0, 0, small.cols, small.rows)));
    const auto faces = (*detector)->detectFaces(canvas);
    ASSERT_TRUE(faces);
    if (faces->empty()) continue;  // too small to find at all
    SCOPED_TRACE(faceWidth);
    const float quality = *faces->front().quality;
    EXPECT_LT(quality, fullQuality);
    // Neighbouring sizes may differ by a little noise, hence the 0.02 of slack; against the
    // full-size face the quality must be strictly lower.
    EXPECT_LE(quality, previous + 0.02f);
    if (faces->front().boundingBox.width() < 30) {
      // 0.3 is also the value the full-size portrait has to exceed in the earlier photo test, so a
      // face under 30 pixels wide stays on the other side of it.
      EXPECT_LT(quality, 0.3f);
    }
    previous = quality;
    ++smallerSeen;
  }
  // The loop may skip every width, by scale or because no face is found; this makes sure that at
  // least one comparison took place.
  EXPECT_GT(smallerSeen, 0);
}

// Every pixel format a camera or a file gives comes out as the same BGR
// picture (32-bit frames take a shorter way).
TEST(FaceImage, FromQImageGivesBgrForEveryFormat) {
  // Seven pixels of three bytes make 21 bytes, while QImage pads its rows to a multiple of four,
  // here 24. A conversion that ignored the padding would shift every row after the first.
  QImage source(7, 5, QImage::Format_ARGB32);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, qRgba(30 * x, 40 * y, 7 * x + 11 * y, 255));
  for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                            QImage::Format_RGB888, QImage::Format_RGBX8888, QImage::Format_Grayscale8}) {
    const QImage image = source.convertToFormat(format);
    const cv::Mat bgr = FaceImage::fromQImage(image);
    ASSERT_EQ(bgr.type(), CV_8UC3) << format;
    ASSERT_EQ(bgr.size(), cv::Size(7, 5)) << format;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // The expected colour is read from the converted image and not from the source, because
        // the greyscale format has already lost the colours.
        const QRgb p = image.pixel(x, y);
        EXPECT_EQ(bgr.at<cv::Vec3b>(y, x), cv::Vec3b(uchar(qBlue(p)), uchar(qGreen(p)), uchar(qRed(p))))
            << format << " at " << x << "," << y;
      }
  }
  EXPECT_TRUE(FaceImage::fromQImage(QImage()).empty());
}
