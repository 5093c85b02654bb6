#include "FaceTestSupport.h"

#include "VizelFaceID/recognition/FaceFollower.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <set>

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

namespace {

// `picture` scaled to `height` rows and centred on a grey 640 x 480 frame.
cv::Mat centred(const cv::Mat& picture, int height) {
  const double scale = double(height) / picture.rows;
  cv::Mat scaled, frame(480, 640, CV_8UC3, cv::Scalar::all(40));
  cv::resize(picture, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  const cv::Rect inFrame = cv::Rect((640 - scaled.cols) / 2, (480 - scaled.rows) / 2, scaled.cols, scaled.rows) &
                           cv::Rect(0, 0, 640, 480);
  scaled(cv::Rect(inFrame.x - (640 - scaled.cols) / 2, inFrame.y - (480 - scaled.rows) / 2, inFrame.width,
                  inFrame.height))
      .copyTo(frame(inFrame));
  return frame;
}

// The mean distance between two landmark sets, in eye distances of the first.
double landmarkError(const DetectedFace& reference, const DetectedFace& other) {
  const auto a = LandmarkGeometry::allPoints(*reference.landmarks, reference.imageSize);
  const auto b = LandmarkGeometry::allPoints(*other.landmarks, other.imageSize);
  const auto eyes = FaceAligner::twoPoints(*reference.landmarks, reference.imageSize);
  if (a.size() != b.size() || a.empty() || !eyes) return 1e9;
  const QPointF between = (*eyes)[1] - (*eyes)[0];
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const QPointF d = a[i].point - b[i].point;
    sum += std::hypot(d.x(), d.y());
  }
  return sum / double(a.size()) / std::hypot(between.x(), between.y());
}

}  // namespace

// A detection in a running scan looks for the face at the smallest detector
// input that keeps it large (chosen from the face's last box), and a scan's
// first detection at the near-face input when the face is large there;
// against the full input both find the same face with the same landmarks, and
// who the face is does not change: the owner (four Yale pictures of one
// person, the first enrolled) scores as high and a stranger (the portrait) as
// low as with the full input, at several face sizes.
TEST(FaceFollower, SmallerDetectorInputKeepsLandmarksAndRecognition) {
  REQUIRE_FACE_MODELS();
  const cv::Mat stranger = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(stranger);
  std::vector<cv::Mat> owner;
  for (int i = 0; i < 4; ++i) owner.push_back(test::yaleFace(i));
  REQUIRE_PHOTO(owner.front());
  auto detector = FaceDetector::shared();
  ASSERT_TRUE(detector);
  const FaceRecognitionPipeline pipeline;
  ASSERT_FALSE(pipeline.usingFallbackEmbedder());
  auto embedding = [&](const DetectedFace& face, const cv::Mat& frame) {
    const auto r = pipeline.recognize(face, frame);
    EXPECT_TRUE(r && r->alignmentTier == AlignmentTier::fivePoint);
    return r ? r->embedding : std::vector<float>();
  };
  // Full and smaller input, for one frame: the follower detects on every
  // frame, knowing no face on the first and the face from the frame before on
  // the second.
  struct Pair {
    DetectedFace full, first, smaller;
    cv::Size input;
  };
  auto detectBoth = [&](const cv::Mat& frame) -> std::optional<Pair> {
    const auto full = (*detector)->detectFaces(frame);
    FaceFollower follower(*detector, 1);
    const auto first = follower.faces(frame, 1);
    const auto second = follower.faces(frame, 2);
    if (!full || !first || !second || full->size() != 1 || first->size() != 1 || second->size() != 1 ||
        !first->front().landmarks || !second->front().landmarks)
      return std::nullopt;
    return Pair{full->front(), first->front(), second->front(),
                (*detector)->inputFor(first->front().boundingBox.width(), frame.cols)};
  };
  const auto enrolled = detectBoth(centred(owner[0], 480));
  ASSERT_TRUE(enrolled);
  const auto ownerVector = embedding(enrolled->full, centred(owner[0], 480));
  std::set<int> inputsSeen;
  int compared = 0;
  double worstLandmarks = 0, worstFirstLandmarks = 0;
  float ownerFull = 1, ownerSmaller = 1, ownerFirst = 1, strangerFull = -1, strangerSmaller = -1, strangerFirst = -1;
  for (const int height : {300, 360, 400, 440, 480, 640}) {
    for (int i = 0; i < 5; ++i) {
      const bool isOwner = i < 4;
      const cv::Mat frame = centred(isOwner ? owner[std::size_t(i)] : stranger, isOwner ? height : height * 3 / 2);
      const auto both = detectBoth(frame);
      // The harshly lit Yale pictures are not always found at full input
      // either.
      if (!both) continue;
      ++compared;
      inputsSeen.insert(both->input.width);
      const double landmarks = landmarkError(both->full, both->smaller);
      const double firstLandmarks = landmarkError(both->full, both->first);
      // The yardstick: how far a followed frame's landmarks lie from a
      // detection's when the face has moved by a few pixels.
      double followedError = -1;
      {
        cv::Mat moved;
        cv::warpAffine(frame, moved, cv::Matx23d(1, 0, 4, 0, 1, 2), frame.size(), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar::all(40));
        FaceFollower follower(*detector, 10);
        (void)follower.faces(frame, 1);
        const auto followed = follower.faces(moved, 2);
        const auto detected = (*detector)->detectFaces(moved);
        if (followed && followed->size() == 1 && detected && detected->size() == 1)
          followedError = landmarkError(detected->front(), followed->front());
      }
      worstLandmarks = std::max(worstLandmarks, landmarks);
      worstFirstLandmarks = std::max(worstFirstLandmarks, firstLandmarks);
      EXPECT_LT(landmarks, 0.1) << "face " << i << " at " << height << " rows, input " << both->input.width;
      EXPECT_LT(firstLandmarks, 0.1) << "face " << i << " at " << height << " rows, first frame";
      const float full = FaceEmbedding::cosineSimilarity(ownerVector, embedding(both->full, frame));
      const float smaller = FaceEmbedding::cosineSimilarity(ownerVector, embedding(both->smaller, frame));
      const float first = FaceEmbedding::cosineSimilarity(ownerVector, embedding(both->first, frame));
      if (isOwner && i > 0)
        ownerFull = std::min(ownerFull, full), ownerSmaller = std::min(ownerSmaller, smaller),
        ownerFirst = std::min(ownerFirst, first);
      if (!isOwner)
        strangerFull = std::max(strangerFull, full), strangerSmaller = std::max(strangerSmaller, smaller),
        strangerFirst = std::max(strangerFirst, first);
      std::printf("%s at %d rows, face %.0f px, input %d: landmarks %.4f eye distances off, first frame %.4f "
                  "(followed: %.4f); owner score %.3f → %.3f, first frame %.3f\n",
                  isOwner ? "owner" : "stranger", height, both->full.boundingBox.width(), both->input.width, landmarks,
                  firstLandmarks, followedError, double(full), double(smaller), double(first));
    }
  }
  std::printf("lowest owner score %.3f → %.3f (first frame %.3f), highest stranger score %.3f → %.3f (first frame "
              "%.3f), worst landmarks %.4f (first frame %.4f)\n",
              double(ownerFull), double(ownerSmaller), double(ownerFirst), double(strangerFull),
              double(strangerSmaller), double(strangerFirst), worstLandmarks, worstFirstLandmarks);
  EXPECT_GE(compared, 10);
  EXPECT_GT(worstLandmarks, 0);       // the smaller inputs really ran
  EXPECT_GT(worstFirstLandmarks, 0);  // and so did the near-face input
  EXPECT_TRUE(inputsSeen.count(FaceDetector::inputWidth / 2) && inputsSeen.count(FaceDetector::inputWidth * 3 / 4));
  for (const float owner : {ownerSmaller, ownerFirst}) {
    EXPECT_GE(owner, ownerFull - 0.02f);
    EXPECT_GT(owner, 0.66f);
  }
  for (const float stranger : {strangerSmaller, strangerFirst}) {
    EXPECT_LE(stranger, strangerFull + 0.02f);
    EXPECT_LT(stranger, 0.3f);
  }
}
