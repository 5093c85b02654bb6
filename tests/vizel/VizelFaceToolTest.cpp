/*
 * Runs the face tool as a child process on images written to a temporary directory, and checks its
 * exit code, its JSON on standard output and its messages on standard error. The cases tell four
 * results apart: 0 for an answer, 1 for an image that cannot be read or shows no face, 2 for a
 * compare with a single image, and 3 when the embedding model is unusable. The REQUIRE macros at
 * the start of the cases state which models and photos they depend on.
 */
#include "FaceTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct ToolRun {
  int exitCode = -1;
  QByteArray out, err;
};

ToolRun runTool(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VIZEL_FACE_TOOL), args);
  p.waitForFinished(120000);
  // A crashed tool is reported as -1, which matches none of the exit codes the tests expect.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          p.readAllStandardError()};
}

}  // namespace

TEST(VizelFaceTool, CompareAndEmbedRealPhotos) {
  REQUIRE_FACE_MODELS();
  QTemporaryDir dir;
  // Two different pictures, so the similarity above 0.8 has to come from the faces and not from
  // identical files.
  const cv::Mat a = vizel::test::yaleFace(0), b = vizel::test::yaleFace(3);
  REQUIRE_PHOTO(a);
  const QString pa = dir.filePath(QStringLiteral("a.png")), pb = dir.filePath(QStringLiteral("b.png"));
  ASSERT_TRUE(vizel::FaceImage::toQImage(a).save(pa));
  ASSERT_TRUE(vizel::FaceImage::toQImage(b).save(pb));

  const ToolRun compare = runTool({QStringLiteral("compare"), pa, pb});
  ASSERT_EQ(compare.exitCode, 0) << compare.err.toStdString();
  const QJsonObject o = QJsonDocument::fromJson(compare.out).object();
  EXPECT_EQ(o.value(QStringLiteral("faces")).toArray().size(), 2);
  EXPECT_GT(o.value(QStringLiteral("similarity")).toDouble(), 0.8);
  EXPECT_EQ(o.value(QStringLiteral("model")).toString(), QStringLiteral("arcface-fr_feature-v1"));

  const ToolRun embed = runTool({QStringLiteral("embed"), pa});
  ASSERT_EQ(embed.exitCode, 0) << embed.err.toStdString();
  const QJsonObject e = QJsonDocument::fromJson(embed.out).object();
  // Checks the shape of the answer, not its values: a box of four numbers, five points and the
  // length of the embedding.
  EXPECT_EQ(e.value(QStringLiteral("box")).toArray().size(), 4);
  EXPECT_EQ(e.value(QStringLiteral("points")).toArray().size(), 5);
  EXPECT_EQ(e.value(QStringLiteral("dimension")).toInt(), 512);
}

TEST(VizelFaceTool, UnreadableImagesAndMissingFacesFailClearly) {
  REQUIRE_FACE_MODELS();
  QTemporaryDir dir;
  const QString blank = dir.filePath(QStringLiteral("blank.png"));
  // An even grey picture decodes normally but holds no face, so it gets past reading and fails at
  // detection. The junk file below has an image's extension but not its content, and fails at
  // reading.
  ASSERT_TRUE(vizel::FaceImage::toQImage(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(128))).save(blank));
  QFile junk(dir.filePath(QStringLiteral("junk.jpg")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not an image");
  junk.close();

  const ToolRun noFace = runTool({QStringLiteral("embed"), blank});
  EXPECT_EQ(noFace.exitCode, 1);
  EXPECT_TRUE(noFace.out.isEmpty());
  EXPECT_TRUE(QString::fromUtf8(noFace.err).contains(QStringLiteral("Nenhum rosto encontrado na imagem.")));

  // Both inputs are bad in different ways; the expected message is the one about reading the
  // first.
  const ToolRun unreadable = runTool({QStringLiteral("compare"), junk.fileName(), blank});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(unreadable.err).contains(QStringLiteral("não foi possível ler a imagem")));

  // The image itself can be read, so code 2 comes from the missing second path.
  EXPECT_EQ(runTool({QStringLiteral("compare"), blank}).exitCode, 2);
}

// Without the embedding model only a stand-in feature print is left, whose
// similarity cannot tell people apart: compare fails and says why.
TEST(VizelFaceTool, CompareRefusesToAnswerWithoutTheEmbeddingModel) {
  REQUIRE_FACE_MODELS();
  QTemporaryDir dir;
  const cv::Mat a = vizel::test::yaleFace(0);
  REQUIRE_PHOTO(a);
  const QString pa = dir.filePath(QStringLiteral("a.png"));
  ASSERT_TRUE(vizel::FaceImage::toQImage(a).save(pa));
  QTemporaryDir models;
  for (auto m : {vizel::FaceModel::detect, vizel::FaceModel::landmark}) {
    const QString name = vizel::FaceModels::fileName(m);
    ASSERT_TRUE(QFile::copy(vizel::FaceModels::directoryFor(m) + QLatin1Char('/') + name, models.filePath(name)));
  }
  // The model file is present under its expected name with the wrong content, so a check that it
  // merely exists would not be enough.
  QFile altered(models.filePath(vizel::FaceModels::fileName(vizel::FaceModel::feature)));
  ASSERT_TRUE(altered.open(QIODevice::WriteOnly));
  altered.write("not the model");
  altered.close();
  auto env = QProcessEnvironment::systemEnvironment();
  // Set only in the child's environment; this process keeps its own model directory.
  env.insert(QStringLiteral("ZAZUR_FACE_MODELS_DIR"), models.path());

  // Comparing a photo with itself would score high with almost any feature, so an answer here
  // would look convincing. Standard output must stay empty.
  const ToolRun compare = runTool({QStringLiteral("compare"), pa, pa}, env);
  EXPECT_EQ(compare.exitCode, 3);
  EXPECT_TRUE(compare.out.isEmpty());
  EXPECT_TRUE(QString::fromUtf8(compare.err).contains(QStringLiteral("nada foi comparado"))) << compare.err.toStdString();
}
