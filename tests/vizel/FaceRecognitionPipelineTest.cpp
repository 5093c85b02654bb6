/*
 * Feeds hand-made faces, identities and scores to the recognition pipeline and checks which face
 * it picks, how it ranks identities and when it accepts a match. An embedder that returns one
 * fixed vector stands in for a model, so results depend on the pipeline's own rules and not on
 * image content. The scoring and matching tests hand vectors or finished scores straight to the
 * pipeline, while the last test sends a real image through cropping or alignment first. The
 * pipeline's second constructor argument, a refusal reason or nothing, decides whether unlocking
 * may use a match.
 */
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vizel;

namespace {

// Returns (1, 0) for whatever image arrives, so an identity sample built with at(x) has similarity
// x to it. The identifier and the alignment flag are the only things that vary between tests.
class FixedEmbedder final : public FaceEmbedder {
 public:
  explicit FixedEmbedder(QString id = QStringLiteral("fixed-v1"), bool aligned = true)
      : id_(std::move(id)), aligned_(aligned) {}
  QString name() const override { return QStringLiteral("Fixed"); }
  QString modelIdentifier() const override { return id_; }
  int embeddingDimension() const override { return 2; }
  bool requiresAlignment() const override { return aligned_; }
  std::expected<std::vector<float>, EmbeddingError> embedding(const cv::Mat& image) const override {
    lastSize = image.size();
    return std::vector<float>{1, 0};
  }
  // Written inside the const embedding() call, hence mutable. It shows what size of image really
  // reached the embedder.
  mutable cv::Size lastSize;

 private:
  QString id_;
  bool aligned_;
};

// Builds a face in a 640 by 480 frame. The pixel box is a square of side nw * 640 unless pixelArea
// sets its area instead: 900 gives 30 by 30, whatever nw is.
DetectedFace face(double nx, double ny, double nw, double pixelArea = 0) {
  DetectedFace f;
  f.normalizedBoundingBox = QRectF(nx, ny, nw, nw);
  const double side = pixelArea > 0 ? std::sqrt(pixelArea) : nw * 640;
  f.boundingBox = QRectF(nx * 640, ny * 480, side, side);
  f.imageSize = QSizeF(640, 480);
  return f;
}

// The default model string equals the embedder's default identifier, so an identity is foreign
// only when a test passes another one.
FaceIdentity identity(const QString& name, std::vector<std::vector<float>> samples, QString model = QStringLiteral("fixed-v1")) {
  FaceIdentity i{QUuid::createUuid(), name, {}, model, 2, QDateTime::currentDateTimeUtc(), true};
  for (auto& s : samples) i.samples.push_back(FaceSample{s, std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt});
  return i;
}

// Unit vector at `cos` similarity with (1, 0).
std::vector<float> at(float cos) { return {cos, std::sqrt(1 - cos * cos)}; }

}  // namespace

TEST(FaceRecognitionPipeline, DominantFaceSelection) {
  // The minimum belongs to the class, not to an instance, so it is fixed before the first
  // selection. As a double, 0.18f is about 0.180000007, slightly more than 0.18; that is why the
  // boundary case passes double(0.18f).
  FaceRecognitionPipeline::setMinimumProminentFaceWidth(0.18f);
  EXPECT_FALSE(FaceRecognitionPipeline::selectDominantFace({}));
  EXPECT_FALSE(FaceRecognitionPipeline::selectDominantFace({face(0.1, 0.1, 0.1), face(0.5, 0.5, 0.17)}));
  // Exactly the minimum counts.
  EXPECT_TRUE(FaceRecognitionPipeline::selectDominantFace({face(0.1, 0.1, double(0.18f))}));

  // The small face's centre is (0.2, 0.2); a preferred centre 0.29 away
  // chooses it over the larger one, 0.31 away does not.
  const std::vector<DetectedFace> two{face(0.1, 0.1, 0.2), face(0.5, 0.3, 0.4)};
  // The preferred box is centred on (0.49, 0.2) here and on (0.51, 0.2) below. The larger face,
  // centred on (0.7, 0.5), is about 0.37 and 0.36 away, so in the second case neither face is near
  // enough and size decides.
  const auto nearPick = FaceRecognitionPipeline::selectDominantFace(two, QRectF(0.2 + 0.29 - 0.05, 0.15, 0.1, 0.1));
  EXPECT_EQ(nearPick->normalizedBoundingBox, two[0].normalizedBoundingBox);
  const auto farPick = FaceRecognitionPipeline::selectDominantFace(two, QRectF(0.2 + 0.31 - 0.05, 0.15, 0.1, 0.1));
  EXPECT_EQ(farPick->normalizedBoundingBox, two[1].normalizedBoundingBox);

  // Equal areas: the earlier face wins in both choosers.
  const std::vector<DetectedFace> equal{face(0.1, 0.1, 0.3, 900), face(0.5, 0.1, 0.3, 900)};
  EXPECT_EQ(FaceRecognitionPipeline::selectDominantFace(equal)->normalizedBoundingBox.x(), 0.1);
  EXPECT_EQ(FaceRecognitionPipeline::largestFace(equal)->normalizedBoundingBox.x(), 0.1);
  EXPECT_FALSE(FaceRecognitionPipeline::largestFace({}));
}

TEST(FaceRecognitionPipeline, ScoringOrderAndEmptyIdentities) {
  const FaceRecognitionPipeline p(std::make_shared<FixedEmbedder>(), std::nullopt);
  const auto a = identity(QStringLiteral("A"), {at(0.5f)});
  const auto b = identity(QStringLiteral("B"), {at(0.9f), at(0.7f)});
  const auto c = identity(QStringLiteral("C"), {at(0.5f)});
  const auto none = identity(QStringLiteral("Vazio"), {});
  // This sample has three numbers against a query of two. The identity stays in the list with both
  // similarities at 0, whereas the one without samples is dropped, which makes four scores out of
  // five identities.
  const auto other = identity(QStringLiteral("Outro"), {{1, 0, 0}}, QStringLiteral("other-v1"));
  const auto scores = p.score({1, 0}, {a, none, b, c, other});
  ASSERT_EQ(scores.size(), 4u);
  EXPECT_EQ(scores[0].identity.name, QStringLiteral("B"));
  EXPECT_NEAR(scores[0].maxSampleSimilarity, 0.9f, 1e-5f);
  EXPECT_EQ(scores[1].identity.name, QStringLiteral("A"));  // equal to C: given order kept
  EXPECT_EQ(scores[2].identity.name, QStringLiteral("C"));
  EXPECT_EQ(scores[3].identity.name, QStringLiteral("Outro"));
  EXPECT_EQ(scores[3].centroidSimilarity, 0);
  EXPECT_EQ(scores[3].maxSampleSimilarity, 0);
}

TEST(FaceRecognitionPipeline, BestMatchLooksOnlyAtTheTopEntry) {
  const FaceRecognitionPipeline p(std::make_shared<FixedEmbedder>(), std::nullopt);
  const ScoredIdentity top{identity(QStringLiteral("A"), {}), 0.70f, 0.60f};
  // The threshold 0.66 lies between the two scores 0.70 and 0.60 and is refused, so the lower
  // score has to reach it too. Reaching it exactly, as with 0.60, is enough.
  EXPECT_FALSE(p.bestMatch({top}, 0.66f));
  EXPECT_TRUE(p.bestMatch({top}, 0.60f));
  EXPECT_FALSE(p.bestMatch({}, 0.1f));
  const ScoredIdentity foreign{identity(QStringLiteral("B"), {}, QStringLiteral("other-v1")), 0.9f, 0.9f};
  // The second entry would pass at 0.5, but a foreign identity at the top ends the search.
  EXPECT_FALSE(p.bestMatch({foreign, top}, 0.5f));
  // Comparisons with NaN are false, so the acceptance test must be written so that a NaN score
  // fails it, even beside a 0.9.
  const ScoredIdentity nan{identity(QStringLiteral("C"), {}), std::nanf(""), 0.9f};
  EXPECT_FALSE(p.bestMatch({nan}, 0.1f));

  // On the fallback, the unlock path refuses even a passing match.
  const FaceRecognitionPipeline fallback(std::make_shared<FixedEmbedder>(), QStringLiteral("modelo ausente"));
  // Embedder, entry and threshold are the same for both pipelines; only the reason text differs.
  // bestMatch() ignores it and bestMatchForUnlock() does not.
  EXPECT_TRUE(fallback.bestMatch({top}, 0.5f));
  EXPECT_FALSE(fallback.bestMatchForUnlock({top}, 0.5f));
  EXPECT_TRUE(p.bestMatchForUnlock({top}, 0.5f));
  EXPECT_FALSE(p.unlockRefusalReason());
}

TEST(FaceRecognitionPipeline, RecognizeAlignsOrCropsForTheEmbedder) {
  cv::Mat image(480, 640, CV_8UC3, cv::Scalar::all(90));
  DetectedFace f = face(0.2, 0.2, 0.2);
  // A box that is not square shows that both sides grow by the same factor: 100 * 1.4 = 140 and
  // 150 * 1.4 = 210.
  f.boundingBox = QRectF(100, 100, 100, 150);

  auto unaligned = std::make_shared<FixedEmbedder>(QStringLiteral("fixed-v1"), false);
  const FaceRecognitionPipeline crop(unaligned, QStringLiteral("x"));
  const auto r = crop.recognize(f, image);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->alignmentTier, AlignmentTier::paddedCrop);
  EXPECT_EQ(r->alignedImage.size(), cv::Size(140, 210));  // the grown box, not resized
  EXPECT_EQ(unaligned->lastSize, cv::Size(140, 210));

  const FaceRecognitionPipeline aligned(std::make_shared<FixedEmbedder>(), std::nullopt);
  const auto a = aligned.recognize(f, image);
  ASSERT_TRUE(a);
  // With alignment required the result is 112 by 112, whatever the shape of the box.
  EXPECT_EQ(a->alignedImage.size(), cv::Size(112, 112));

  // The box starts beyond the 640 by 480 image, so there are no pixels to align and the call must
  // return an error instead of an empty picture.
  f.boundingBox = QRectF(1000, 1000, 50, 50);
  const auto outside = aligned.recognize(f, image);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().description(), QStringLiteral("Não foi possível alinhar o rosto encontrado."));
}
