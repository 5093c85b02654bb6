// vizel-face: runs the face-recognition pipeline on image files.
//   vizel-face compare A.jpg B.jpg   one JSON object: the faces of each image
//                                    and the similarity of their dominant faces
//   vizel-face embed IMAGE [--aligned OUT.png]
//                                    the dominant face's box, five alignment
//                                    points and the model identifier; with
//                                    --aligned, also the picture that was
//                                    embedded
//   vizel-face lab                   opens the Face Lab in a window of its own,
//                                    over the enrolled faces of this account
//                                    (camera: ZAZUR_SYNTHETIC_CAMERA or the
//                                    system's)
// Exits 1 with a message on stderr for an unreadable image or no face, 2 for
// bad arguments, 3 when the models cannot be loaded.

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/lab/FaceLabPage.h"
#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "platform/QtCameraCapture.h"
#include "platform/SecretServiceKeychain.h"

#include <QApplication>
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
  const auto read = FaceImage::readChecked(path);
  if (!read) {
    err() << "vizel-face: não foi possível ler a imagem " << path << ": " << read.error() << "\n";
    return std::nullopt;
  }
  const cv::Mat& image = *read;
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
  err() << "uso: vizel-face compare A.jpg B.jpg\n     vizel-face embed IMAGEM [--aligned SAIDA.png]\n     vizel-face lab\n";
  return 2;
}

}  // namespace

// The lab over this account's sealed faces: the keychain of the desktop
// session (in memory, so nothing is stored, when there is none) and the
// owner's password for every confirmation.
int runLab(int argc, char** argv) {
  QApplication app(argc, argv);
  std::shared_ptr<zazur::platform::Keychain> keychain = zazur::platform::SecretServiceKeychain::connect();
  if (!keychain) {
    err() << "vizel-face: sem Secret Service nesta sessão; as chaves ficam só na memória.\n";
    keychain = std::make_shared<zazur::platform::InMemoryKeychain>();
  }
  err().flush();
  const QString facesFile = SecureFaceStore::defaultFilePath();
  auto owner = std::make_shared<zazur::platform::PasswordDialogOwnerAuthentication>();
  SecureCredentialManager credentials(keychain, owner, facesFile);
  SecureCredentialManager::setShared(&credentials);
  SecureFaceStore file(credentials, facesFile);
  FaceEnrollmentStore store(file);
  auto cameras = zazur::platform::makeCameraSystem();
  FaceLabPage page(
      [&] {
        FaceLabController::Dependencies deps;
        deps.camera = std::make_unique<CameraManager>(cameras, [cameras] { return cameras->defaultDevice(); });
        deps.store = &store;
        deps.credentials = &credentials;
        deps.ownerAuthentication = owner;
        return deps;
      },
      {});
  page.setWindowTitle(QStringLiteral("Face Lab"));
  page.resize(500, 620);
  page.show();
  const int code = app.exec();
  SecureCredentialManager::setShared(nullptr);
  return code;
}

int main(int argc, char** argv) {
  if (argc == 2 && QByteArray(argv[1]) == "lab") return runLab(argc, argv);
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
  if (pipeline.fallbackReason()) {
    // The stand-in feature print cannot tell people apart: a similarity from
    // it would only look like an answer.
    if (command == QLatin1String("compare")) {
      err() << "vizel-face: o modelo de reconhecimento não pôde ser usado (" << *pipeline.fallbackReason()
            << "); sem ele a semelhança não distingue pessoas, então nada foi comparado.\n";
      return 3;
    }
    err() << "vizel-face: aviso: " << *pipeline.fallbackReason() << "\n";
  }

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
