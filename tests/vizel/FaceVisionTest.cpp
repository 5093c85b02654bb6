#include "VizelFaceID/recognition/FaceVision.h"

#include "FaceTestSupport.h"
#include "VizelFaceID/liveness/LivenessFrame.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/vision/FaceVisionAdapters.h"

#include <gtest/gtest.h>

using namespace vizel;

TEST(FaceVision, TheLibraryTakesTheApplicationsMinimumFaceWidthWhenLoadedAndAfter) {
  FaceProminence::setMinimumWidth(0.27f);
  ASSERT_TRUE(FaceVisionLibrary::vision());
  EXPECT_TRUE(FaceVisionLibrary::isLoaded());
  EXPECT_FLOAT_EQ(FaceRecognitionPipeline::minimumProminentFaceWidth(), 0.27f);
  FaceProminence::setMinimumWidth(0.18f);
  EXPECT_FLOAT_EQ(FaceRecognitionPipeline::minimumProminentFaceWidth(), 0.18f);
}

TEST(FaceVision, WithoutTheLibraryEveryAnswerCarriesTheReasonAndNothingMatches) {
  const QString reason = QStringLiteral("a biblioteca libvizel-vision.so não pôde ser carregada");
  const auto recognizer = FaceVisionLibrary::unavailableRecognizer(reason);
  const auto picture = FacePicture::fromImage(QImage(64, 48, QImage::Format_RGB32));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), QSize(64, 48));
  EXPECT_FALSE(FacePicture::fromImage(QImage()));

  EXPECT_TRUE(recognizer->usingFallbackEmbedder());
  EXPECT_EQ(recognizer->fallbackReason(), reason);
  ASSERT_TRUE(recognizer->unlockRefusalReason());
  EXPECT_TRUE(recognizer->unlockRefusalReason()->contains(reason));
  const auto aligned = recognizer->recognize(DetectedFace{}, *picture);
  ASSERT_FALSE(aligned);
  EXPECT_EQ(aligned.error().description(), reason);
  FaceIdentity someone;
  // The enrolled sample equals the probe vector and carries the recognizer's own model identifier,
  // so neither a poor match nor a model mismatch can explain the empty score.
  someone.samples = {FaceSample{{1, 0, 0}, std::nullopt, {}, std::nullopt}};
  someone.modelIdentifier = recognizer->embedder().modelIdentifier();
  EXPECT_TRUE(recognizer->score({1, 0, 0}, {someone}).empty());
  // A ready-made candidate with both numbers at 1, well over the 0.5 threshold, is still refused,
  // so unlocking does not depend on score() alone to hold it back.
  EXPECT_FALSE(recognizer->bestMatchForUnlock({ScoredIdentity{someone, 1, 1}}, 0.5f));

  const auto found = FaceVisionLibrary::unavailableFinder(reason)->detectFaces(*picture);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().description(), reason);
}

// The plain interface gives what the library's own classes give on the same
// photo: the same faces, alignment and embedding.
TEST(FaceVision, ThePlainInterfaceAnswersAsThePipelineDoes) {
  REQUIRE_FACE_MODELS();
  const cv::Mat photo = test::yaleFace(0);
  REQUIRE_PHOTO(photo);
  const auto vision = FaceVisionLibrary::vision();
  ASSERT_TRUE(vision);
  const auto finder = (*vision)->sharedFinder();
  ASSERT_TRUE(finder);
  // A picture made outside the library is converted by it.
  for (const auto& picture : {(*vision)->picture(FaceImage::toQImage(photo)),
                              FacePicture::fromImage(FaceImage::toQImage(photo))}) {
    ASSERT_TRUE(picture);
    const auto faces = (*finder)->detectFaces(*picture);
    ASSERT_TRUE(faces);
    const auto detector = FaceDetector::shared();
    ASSERT_TRUE(detector);
    const auto direct = (*detector)->detectFaces(photo);
    ASSERT_TRUE(direct);
    // Exact equality means the round trip through QImage must not alter what the detector sees.
    ASSERT_EQ(*faces, *direct);
    const auto face = (*vision)->selectDominantFace(*faces, std::nullopt);
    ASSERT_TRUE(face);

    const auto pipeline = std::make_shared<const FaceRecognitionPipeline>();
    const auto recognizer = FaceVisionAdapters::recognizer(pipeline);
    auto result = recognizer->align(*face, *picture);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->embedding.empty());
    ASSERT_TRUE(result->alignedImage);
    EXPECT_EQ(result->alignedImage->toImage().size(), QSize(112, 112));
    // align() leaves the embedding empty and embed() fills it in on the same result, so the two
    // must run in this order; recognize() below does both in one call.
    ASSERT_TRUE(recognizer->embed(*result));
    const auto expected = pipeline->recognize(*face, photo);
    ASSERT_TRUE(expected);
    EXPECT_EQ(result->embedding, expected->embedding);
    EXPECT_EQ(result->alignmentTier, expected->alignmentTier);

    const auto features = (*vision)->livenessFeatures(*result, *picture, std::nullopt, 1.5);
    EXPECT_EQ(features, LivenessFeatureExtractor::extract(*expected, photo, std::nullopt, 1.5));
  }
}
