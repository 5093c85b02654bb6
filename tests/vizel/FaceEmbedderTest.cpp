/*
 * Turns face pictures into vectors and checks the numbers, the error texts and the scores that
 * come out. Two ArcFace tests use a tiny network built in memory, so the size and length checks
 * need no model file. The real models are compared with a blob made by the library, and the
 * gradient descriptor with OpenCV's own. Whole photos go through detector, pipeline and cosine
 * score, where one person must score high and another low. The model directory override is a
 * static setting, so the test that changes it also has to reset it.
 */
#include "FaceTestSupport.h"

#include "VizelFaceID/recognition/FaceEmbedder.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/recognition/GradientHistograms.h"
#include "VizelFaceID/recognition/dnn/DnnFaceNetworks.h"

#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <random>

using namespace vizel;

namespace {

// An embedder over a network with its input that answers `outputs` numbers.
ArcFaceEmbedder embedderWithOutputs(int outputs) {
  // Global average pooling reduces each colour plane to one number, so the fully connected layer
  // has 3 inputs whatever the picture size. Its weight matrix therefore needs `outputs` rows and 3
  // columns.
  cv::dnn::Net net;
  cv::dnn::LayerParams pool;
  pool.set("global_pooling", true);
  pool.set("pool", "ave");
  net.addLayerToPrev("pool", "Pooling", pool);
  cv::dnn::LayerParams fc;
  fc.set("num_output", outputs);
  fc.set("bias_term", false);
  fc.blobs.push_back(cv::Mat(outputs, 3, CV_32F, cv::Scalar(0.25)));
  net.addLayerToPrev("fc", "InnerProduct", fc);
  return ArcFaceEmbedder(*vizel_face_networks(), wrapDnnNetwork(std::move(net)));
}

// A fixed seed gives the same picture on each call, so a failure can be repeated. The three draws
// are constructor arguments, whose order the language leaves open, so the colours may differ
// between compilers.
cv::Mat noise(int w, int h, unsigned seed) {
  cv::Mat m(h, w, CV_8UC3);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(rng()), uchar(rng()), uchar(rng()));
  return m;
}

}  // namespace

TEST(ArcFaceEmbedder, RefusesAnInputThatIsNotTheAlignedSize) {
  const ArcFaceEmbedder embedder = embedderWithOutputs(512);
  // cv::Mat takes rows before columns: this picture is 113 wide and 112 high, and the message puts
  // the width first.
  const auto r = embedder.embedding(cv::Mat(112, 113, CV_8UC3, cv::Scalar::all(9)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description(),
            QStringLiteral("O ArcFaceEmbedder espera uma imagem alinhada de 112x112, mas recebeu 113x112. Passe o rosto "
                           "pelo FaceAligner antes."));
}

TEST(ArcFaceEmbedder, ModelOutputsOfTheWrongLengthFailEveryCall) {
  // Building the embedder succeeds even with 511 outputs; the length is checked on what a call
  // produces, so the error arrives with the result.
  const ArcFaceEmbedder wrong = embedderWithOutputs(511);
  const auto r = wrong.embedding(cv::Mat(112, 112, CV_8UC3, cv::Scalar::all(200)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description(),
            QStringLiteral("O modelo ArcFace gerou uma saída inesperada: esperava 512 floats, recebeu 511"));
  const ArcFaceEmbedder right = embedderWithOutputs(512);
  // A flat 200 becomes (200 − 127) / 128 ≈ 0.570 in each plane, so each output is 3 × 0.25 × 0.570
  // ≈ 0.428. Scaled to unit length, the 512 equal values become about 0.044 each.
  const auto ok = right.embedding(cv::Mat(112, 112, CV_8UC3, cv::Scalar::all(200)));
  ASSERT_TRUE(ok);
  float norm = 0;
  for (float x : *ok) norm += x * x;
  EXPECT_NEAR(norm, 1.0f, 1e-5f);
}

// The embedder fills the model's input itself; it must be exactly the
// standard blob (R, G, B planes of (px − 127) / 128), also for a picture
// that is a view into a larger one.
TEST(ArcFaceEmbedder, InputIsTheStandardBlobBitForBit) {
  REQUIRE_FACE_MODELS();
  auto embedder = ArcFaceEmbedder::create();
  auto reference = FaceModels::load(FaceModel::feature);
  ASSERT_TRUE(embedder && reference);
  // The cut-out below covers columns 9 to 120 and rows 5 to 116. Its rows lie 390 bytes apart
  // instead of 336, so code that took the pixels as one continuous run would read the wrong ones.
  const cv::Mat larger = noise(130, 120, 7);
  for (const cv::Mat& face : {noise(112, 112, 3), larger(cv::Rect(9, 5, 112, 112))}) {
    // The mean is subtracted before scaling: 255 gives 1.0 and 127 gives 0. The swap turns
    // OpenCV's B, G, R order into R, G, B.
    const cv::Mat blob = vizel_face_networks()->blobFromImage(face, 1.0 / 128.0, cv::Size(112, 112),
                                                              cv::Scalar(127, 127, 127), /*swapRB=*/true);
    const cv::Mat out = (*reference)->forward(blob);
    const std::vector<float> expected =
        FaceEmbedding::l2Normalized(std::vector<float>(out.ptr<float>(), out.ptr<float>() + out.total()));
    const auto got = (*embedder)->embedding(face);
    ASSERT_TRUE(got);
    // Exact equality on purpose: even a last-bit rounding difference in the input or the scaling
    // should show up here.
    EXPECT_EQ(*got, expected);
  }
}

TEST(ArcFaceEmbedder, MissingOrAlteredModelFile) {
  QTemporaryDir dir;
  auto missing = ArcFaceEmbedder::create(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<ArcFaceEmbedderError::ModelNotFound>(missing.error().kind));
  EXPECT_TRUE(missing.error().description().startsWith(QStringLiteral("fr_feature.onnx não encontrado")));

  // The right name with unusable content: the file is now found, so the failure must move from
  // "not found" to "could not be loaded". Closing it first puts all bytes on disk before create()
  // reads them.
  QFile f(dir.path() + QStringLiteral("/fr_feature.onnx"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  auto altered = ArcFaceEmbedder::create(dir.path());
  ASSERT_FALSE(altered);
  EXPECT_TRUE(altered.error().description().startsWith(QStringLiteral("Não foi possível carregar o modelo ONNX do ArcFace: ")));

  // The pipeline then runs on the fallback and says why.
  FaceModels::setDirectoryOverride(dir.path());
  // The override has to cover only this constructor, which chooses the embedder. It is reset
  // before the assertions, because a failing ASSERT leaves the test at once and would carry the
  // temporary folder into later tests.
  const FaceRecognitionPipeline pipeline;
  FaceModels::setDirectoryOverride({});
  EXPECT_TRUE(pipeline.usingFallbackEmbedder());
  EXPECT_EQ(pipeline.fallbackReason(), altered.error().description());
  EXPECT_EQ(pipeline.embedder().modelIdentifier(), FeaturePrintEmbedder().modelIdentifier());
  ASSERT_TRUE(pipeline.unlockRefusalReason());
  EXPECT_TRUE(pipeline.unlockRefusalReason()->contains(*pipeline.fallbackReason()));
}

TEST(FaceEmbedding, NormalisingAndAveraging) {
  // A zero vector has no direction and comes back unchanged instead of being divided by zero. {3,
  // 4} has length 5, hence {0.6, 0.8}.
  EXPECT_EQ(FaceEmbedding::l2Normalized({0, 0, 0}), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(FaceEmbedding::l2Normalized({3, 4}), (std::vector<float>{0.6f, 0.8f}));
  // Each vector counts equally whatever its length: a and b act as (1, 0) and (0, 1), their mean
  // is (0.5, 0.5), and rescaling gives 0.707 twice. Without that, 2 and 5 would give 0.37 and
  // 0.93. The vector of 2048 values does not fit the first one's 512 and is left out.
  std::vector<float> a(512, 0), b(512, 0), odd(2048, 1);
  a[0] = 2;
  b[1] = 5;
  const auto avg = FaceEmbedding::average({a, b, odd});
  ASSERT_TRUE(avg);
  ASSERT_EQ(avg->size(), 512u);
  EXPECT_NEAR((*avg)[0], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR((*avg)[1], std::sqrt(0.5f), 1e-6f);
  EXPECT_FALSE(FaceEmbedding::average({}));
  // An empty first vector gives no average, even with a usable one after it.
  EXPECT_FALSE(FaceEmbedding::average({{}, a}));
  // Vectors of different lengths score 0; comparing just the common part would give 1 here. A zero
  // vector also scores 0 rather than NaN.
  EXPECT_EQ(FaceEmbedding::cosineSimilarity({1, 0}, {1, 0, 0}), 0);
  EXPECT_EQ(FaceEmbedding::cosineSimilarity({0, 0}, {1, 0}), 0);
}

TEST(FeaturePrintEmbedder, IsSignedAndTellsPicturesApart) {
  const FeaturePrintEmbedder fp;
  // With 80 columns the ramp ends at 79 × 3 = 237, so it never wraps round and has no false edge.
  cv::Mat gradient(90, 80, CV_8UC3);
  for (int y = 0; y < gradient.rows; ++y)
    for (int x = 0; x < gradient.cols; ++x) gradient.at<cv::Vec3b>(y, x) = cv::Vec3b::all(uchar(x * 3));
  const auto a = fp.embedding(noise(80, 90, 1));
  const auto b = fp.embedding(gradient);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(int(a->size()), fp.embeddingDimension());
  EXPECT_TRUE(std::any_of(a->begin(), a->end(), [](float x) { return x < 0; }));
  EXPECT_NEAR(FaceEmbedding::cosineSimilarity(*a, *a), 1.0f, 1e-5f);
  // Raw histograms would score these two alike; centred ones do not.
  EXPECT_LT(FaceEmbedding::cosineSimilarity(*a, *b), 0.3f);
  EXPECT_FALSE(fp.embedding(cv::Mat()));
}

TEST(GradientHistograms, MatchTheReferenceDescriptor) {
  // Face prints enrolled before stay comparable: the same values as OpenCV's
  // descriptor on noise, a ramp, hard edges and a flat picture.
  cv::Mat grey;
  cv::cvtColor(noise(64, 64, 7), grey, cv::COLOR_BGR2GRAY);
  cv::Mat ramp(64, 64, CV_8U), edges(64, 64, CV_8U, cv::Scalar(0));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ramp.at<uchar>(y, x) = uchar(x * 2 + y);
  // The disc spans columns 13 to 47 and the bar columns 0 to 12, so they touch and also give an
  // edge between 128 and 255.
  cv::circle(edges, {30, 34}, 17, cv::Scalar(255), -1);
  cv::rectangle(edges, {0, 0}, {12, 63}, cv::Scalar(128), -1);
  // 7 × 7 block positions, 4 cells in a block and 9 bins make 1764 values, which must also come in
  // the same order.
  const cv::HOGDescriptor hog(cv::Size(64, 64), cv::Size(16, 16), cv::Size(8, 8), cv::Size(8, 8), 9);
  for (const cv::Mat& picture : {grey, ramp, edges, cv::Mat(64, 64, CV_8U, cv::Scalar(90))}) {
    std::vector<float> reference;
    hog.compute(picture, reference);
    const auto ours = gradientHistograms64(picture);
    ASSERT_EQ(ours.size(), reference.size());
    for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], reference[i], 2e-5f) << i;
  }
  // A wrong size or a colour picture gives an empty result, so callers have to check for it before
  // using the values.
  EXPECT_TRUE(gradientHistograms64(cv::Mat(64, 63, CV_8U)).empty());
  EXPECT_TRUE(gradientHistograms64(cv::Mat(64, 64, CV_8UC3)).empty());
}

TEST(ArcFaceEmbedder, SamePersonScoresClearlyAboveDifferentPeople) {
  REQUIRE_FACE_MODELS();
  const cv::Mat a = test::yaleFace(0), b = test::yaleFace(2);
  const cv::Mat other = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(a);
  REQUIRE_PHOTO(other);
  auto detector = FaceDetector::shared();
  ASSERT_TRUE(detector);
  const FaceRecognitionPipeline pipeline;
  // The reason is read only when the assertion fails, which is when a fallback is in use and there
  // is a reason to read.
  ASSERT_FALSE(pipeline.usingFallbackEmbedder()) << pipeline.fallbackReason()->toStdString();
  auto embed = [&](const cv::Mat& img) {
    const auto faces = (*detector)->detectFaces(img);
    EXPECT_TRUE(faces && !faces->empty());
    const auto r = pipeline.recognize(*FaceRecognitionPipeline::largestFace(*faces), img);
    EXPECT_TRUE(r);
    // Pins down the path taken, as the score limits below are meant for faces aligned on five
    // points.
    EXPECT_EQ(r->alignmentTier, AlignmentTier::fivePoint);
    EXPECT_EQ(r->alignedImage.size(), cv::Size(112, 112));
    return r->embedding;
  };
  const auto ea = embed(a), eb = embed(b), eo = embed(other);
  const float same = FaceEmbedding::cosineSimilarity(ea, eb);
  const float different = FaceEmbedding::cosineSimilarity(ea, eo);
  EXPECT_GT(same, 0.8f);
  EXPECT_LT(different, 0.3f);
}

// Running the networks once on a blank input (as the application does when
// it builds them) changes nothing they give afterwards: the same faces and
// landmarks, the same embeddings bit for bit, so the same scores.
TEST(ArcFaceEmbedder, AWarmUpChangesNoFaceNorEmbedding) {
  REQUIRE_FACE_MODELS();
  const cv::Mat a = test::yaleFace(0), b = test::yaleFace(2);
  const cv::Mat other = test::photo(QStringLiteral("opencv4/html/230501201_1.jpg"));
  REQUIRE_PHOTO(a);
  REQUIRE_PHOTO(other);
  struct Run {
    std::vector<std::vector<float>> embeddings;
    std::vector<DetectedFace> faces;
  };
  // Each run asks for its own detector and embedder, not the shared detector used above, so the
  // unwarmed run does not start with networks that an earlier test has used.
  auto run = [&](bool warmed) {
    Run out;
    auto detector = FaceDetector::load();
    auto embedder = ArcFaceEmbedder::create();
    EXPECT_TRUE(detector && embedder);
    if (!detector || !embedder) return out;
    // The pipeline takes over the embedder here, so the warm-up below has to reach it through the
    // pipeline.
    const FaceRecognitionPipeline pipeline(std::shared_ptr<const FaceEmbedder>(std::move(*embedder)), std::nullopt);
    if (warmed) {
      (*detector)->warmUp();
      pipeline.embedder().warmUp();
    }
    for (const cv::Mat* image : {&a, &b, &other}) {
      const auto faces = (*detector)->detectFaces(*image);
      EXPECT_TRUE(faces && !faces->empty());
      if (!faces || faces->empty()) return out;
      const auto face = *FaceRecognitionPipeline::largestFace(*faces);
      const auto r = pipeline.recognize(face, *image);
      EXPECT_TRUE(r);
      if (!r) return out;
      out.faces.push_back(face);
      out.embeddings.push_back(r->embedding);
    }
    return out;
  };
  const Run cold = run(false), warm = run(true);
  // A run that fails midway returns shorter lists; these checks stop the test before the loop
  // indexes past their end.
  ASSERT_EQ(cold.embeddings.size(), 3u);
  ASSERT_EQ(warm.embeddings.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cold.embeddings[i], warm.embeddings[i]);
    EXPECT_EQ(cold.faces[i].boundingBox, warm.faces[i].boundingBox);
    EXPECT_TRUE(cold.faces[i].landmarks == warm.faces[i].landmarks);
    EXPECT_EQ(cold.faces[i].yaw, warm.faces[i].yaw);
  }
  // Indices follow the image order in run(): 0 and 1 are the same person, 2 is the other one. Both
  // scores also go into the test report, so drift can be seen before a limit is crossed.
  const float owner = FaceEmbedding::cosineSimilarity(warm.embeddings[0], warm.embeddings[1]);
  const float stranger = FaceEmbedding::cosineSimilarity(warm.embeddings[0], warm.embeddings[2]);
  RecordProperty("owner", std::to_string(owner));
  RecordProperty("stranger", std::to_string(stranger));
  EXPECT_GT(owner, 0.8f);
  EXPECT_LT(stranger, 0.3f);
}
