#include "FaceTestSupport.h"

#include "VizelFaceID/recognition/FaceFollower.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"

#include <opencv2/imgproc.hpp>

using namespace vizel;

namespace {

// The portrait scaled into a 640 x 480 camera frame, `dx` pixels right of
// the centre.
cv::Mat cameraFrame(const cv::Mat& portrait, int dx) {
  const double scale = 400.0 / portrait.rows;
  cv::Mat scaled, frame(480, 640, CV_8UC3, cv::Scalar::all(40));
  cv::resize(portrait, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect((640 - scaled.cols) / 2 + dx, 40, scaled.cols, scaled.rows)));
  return frame;
}

double centreDistance(const QRectF& a, const QRectF& b) {
  const QPointF d = a.center() - b.center();
  return std::hypot(d.x(), d.y());
}

}  // namespace

// A face moving 4 px a frame: the detector runs on one frame in four, the
// followed boxes stay on the face the detector would find, and the
// embeddings of followed frames match the detected ones as closely as two
// detections of the same face do.
TEST(FaceFollower, FollowsAMovingFaceBetweenDetectionsWithoutLosingRecognition) {
  REQUIRE_FACE_MODELS();
  const cv::Mat portrait = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(portrait);
  auto detector = FaceDetector::shared();
  ASSERT_TRUE(detector);
  const FaceRecognitionPipeline pipeline;
  ASSERT_FALSE(pipeline.usingFallbackEmbedder());
  FaceFollower follower(*detector, 4);
  for (std::uint64_t id = 1; id <= 12; ++id) {
    const cv::Mat frame = cameraFrame(portrait, int(id) * 4 - 24);
    const auto followed = follower.faces(frame, id);
    const auto detected = (*detector)->detectFaces(frame);
    ASSERT_TRUE(followed && detected);
    ASSERT_EQ(followed->size(), 1u) << "frame " << id;
    ASSERT_EQ(detected->size(), 1u);
    const DetectedFace& f = followed->front();
    const DetectedFace& d = detected->front();
    EXPECT_LT(centreDistance(f.boundingBox, d.boundingBox), 0.1 * d.boundingBox.width()) << "frame " << id;
    EXPECT_NEAR(f.boundingBox.width(), d.boundingBox.width(), 0.1 * d.boundingBox.width()) << "frame " << id;
    EXPECT_NEAR(f.normalizedBoundingBox.y(), 1 - f.boundingBox.bottom() / 480, 1e-9);
    const auto ef = pipeline.recognize(f, frame), ed = pipeline.recognize(d, frame);
    ASSERT_TRUE(ef && ed);
    EXPECT_EQ(ef->alignmentTier, AlignmentTier::fivePoint);
    EXPECT_GT(FaceEmbedding::cosineSimilarity(ef->embedding, ed->embedding), 0.97f) << "frame " << id;
  }
  EXPECT_EQ(follower.detections(), 3);  // frames 1, 5 and 9
}

// The detector runs again when frames were skipped, when the picture changes
// size, when the followed face jumps, and after a reset; a frame without a
// face that is detected reports none.
TEST(FaceFollower, DetectsAgainWhenTheFollowedFaceCannotBeTrusted) {
  REQUIRE_FACE_MODELS();
  const cv::Mat portrait = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(portrait);
  auto detector = FaceDetector::shared();
  ASSERT_TRUE(detector);
  FaceFollower follower(*detector, 10);
  const cv::Mat frame = cameraFrame(portrait, 0);
  struct Step {
    const char* what;
    cv::Mat image;
    std::uint64_t id;
    int detections;
    std::size_t faces;
  };
  cv::Mat larger;
  cv::resize(frame, larger, cv::Size(800, 600));
  const Step steps[] = {
      {"first frame", frame, 1, 1, 1},
      {"next frame", frame, 2, 1, 1},
      {"two frames skipped", frame, 5, 2, 1},
      {"same frame again", frame, 5, 3, 1},
      {"another size", larger, 6, 4, 1},
      {"jump of a third of the face", cameraFrame(portrait, 120), 7, 5, 1},
      {"no face, detected", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(40)), 20, 6, 0},
      {"after a frame without a face", frame, 21, 7, 1},
  };
  for (const auto& s : steps) {
    const auto faces = follower.faces(s.image, s.id);
    ASSERT_TRUE(faces) << s.what;
    EXPECT_EQ(faces->size(), s.faces) << s.what;
    EXPECT_EQ(follower.detections(), s.detections) << s.what;
  }
  follower.reset();
  ASSERT_TRUE(follower.faces(frame, 22));
  EXPECT_EQ(follower.detections(), 8);
  EXPECT_FALSE(follower.faces(cv::Mat(), 23));
}
