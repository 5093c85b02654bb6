// vizel-face: runs the face-recognition pipeline on image files.
//   vizel-face compare A.jpg B.jpg   one JSON object: the faces of each image
//                                    and the similarity of their dominant faces
//   vizel-face embed IMAGE [--aligned OUT.png]
//                                    the dominant face's box, five alignment
//                                    points and the model identifier; with
//                                    --aligned, also the picture that was
//                                    embedded
// Exits 1 with a message on stderr for an unreadable image or no face, 2 for
// bad arguments, 3 when the models cannot be loaded.

#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

using namespace vizel;

namespace {

QTextStream& err() {
  static QTextStream s(stderr);
  return s;
}

QJsonArray rectJson(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QJsonObject faceJson(const DetectedFace& f) {
  QJsonObject o{{QStringLiteral("box"), rectJson(f.boundingBox)}};
  if (f.quality) o.insert(QStringLiteral("quality"), double(*f.quality));
  if (f.yaw) o.insert(QStringLiteral("yaw"), double(*f.yaw));
  if (f.pitch) o.insert(QStringLiteral("pitch"), double(*f.pitch));
  if (f.roll) o.insert(QStringLiteral("roll"), double(*f.roll));
  return o;
}

struct Analysed {
  std::vector<DetectedFace> faces;
  FaceRecognitionResult result;
};

// Reads the image, detects its faces and embeds the dominant one; prints the
// reason and returns nothing on failure.
std::optional<Analysed> analyse(const QString& path, const FaceDetector& detector, const FaceRecognitionPipeline& pipeline) {
  const cv::Mat image = FaceImage::read(path);
  if (image.empty()) {
    err() << "vizel-face: não foi possível ler a imagem " << path << "\n";
    return std::nullopt;
  }
  auto faces = detector.detectFaces(image);
  if (!faces) {
    err() << "vizel-face: " << path << ": " << faces.error().description() << "\n";
    return std::nullopt;
  }
  const auto face = FaceRecognitionPipeline::largestFace(*faces);
  if (!face) {
    err() << "vizel-face: " << path << ": " << description(FaceRecognitionPipelineError::noFaceDetected) << "\n";
    return std::nullopt;
  }
  auto result = pipeline.recognize(*face, image);
  if (!result) {
    err() << "vizel-face: " << path << ": " << result.error().description() << "\n";
    return std::nullopt;
  }
  return Analysed{std::move(*faces), std::move(*result)};
}

int usage() {
  err() << "uso: vizel-face compare A.jpg B.jpg\n     vizel-face embed IMAGEM [--aligned SAIDA.png]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return usage();
  const QString command = args[0];
  if (!((command == QLatin1String("compare") && args.size() == 3) || (command == QLatin1String("embed") &&
         (args.size() == 2 || (args.size() == 4 && args[2] == QLatin1String("--aligned"))))))
    return usage();

  auto detector = FaceDetector::shared();
  if (!detector) {
    err() << "vizel-face: " << detector.error().description() << "\n";
    return 3;
  }
  const FaceRecognitionPipeline pipeline;
  if (pipeline.fallbackReason()) err() << "vizel-face: aviso: " << *pipeline.fallbackReason() << "\n";

  QJsonObject out;
  if (command == QLatin1String("compare")) {
    QJsonArray faces;
    std::vector<std::vector<float>> embeddings;
    for (int i = 1; i <= 2; ++i) {
      auto a = analyse(args[i], **detector, pipeline);
      if (!a) return 1;
      QJsonArray list;
      for (const auto& f : a->faces) list.append(faceJson(f));
      faces.append(QJsonObject{{QStringLiteral("image"), args[i]},
                               {QStringLiteral("count"), int(a->faces.size())},
                               {QStringLiteral("faces"), list},
                               {QStringLiteral("used"), faceJson(a->result.face)},
                               {QStringLiteral("alignment"), rawValue(a->result.alignmentTier)}});
      embeddings.push_back(a->result.embedding);
    }
    out = {{QStringLiteral("faces"), faces},
           {QStringLiteral("similarity"), double(FaceEmbedding::cosineSimilarity(embeddings[0], embeddings[1]))},
           {QStringLiteral("model"), pipeline.embedder().modelIdentifier()}};
  } else {
    auto a = analyse(args[1], **detector, pipeline);
    if (!a) return 1;
    QJsonArray points;
    if (a->result.face.landmarks)
      if (auto five = FaceAligner::fivePoints(*a->result.face.landmarks, a->result.face.imageSize))
        for (const auto& p : *five) points.append(QJsonArray{p.x(), p.y()});
    if (args.size() == 4 && !FaceImage::toQImage(a->result.alignedImage).save(args[3])) {
      err() << "vizel-face: não foi possível gravar " << args[3] << "\n";
      return 1;
    }
    out = {{QStringLiteral("box"), rectJson(a->result.face.boundingBox)},
           {QStringLiteral("points"), points},
           {QStringLiteral("alignment"), rawValue(a->result.alignmentTier)},
           {QStringLiteral("model"), pipeline.embedder().modelIdentifier()},
           {QStringLiteral("dimension"), int(a->result.embedding.size())}};
  }
  std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputs("\n", stdout);
  return 0;
}
