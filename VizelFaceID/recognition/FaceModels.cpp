/*
 * Finds a face model on disk, checks its bytes against a pinned hash and turns them into a
 * network. load() takes the folder from its caller or from directoryFor(), which walks the search
 * list afresh on each call, so newly installed models are picked up. Each stage that fails returns
 * a FaceModelFailure, whose reason() gives the text for the user. The folder override is the one
 * piece of mutable state shared here, and a mutex guards it.
 */
#include "VizelFaceID/recognition/FaceModels.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace vizel {

namespace {

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}
// Hold overrideMutex() while reading or writing through this reference.
QString& overrideDir() {
  static QString d;
  return d;
}

QStringList searchFolders() {
  {
    // The lock covers just the override, which is copied into the returned list while held; the
    // environment and folder lookups run without it.
    std::lock_guard lock(overrideMutex());
    if (!overrideDir().isEmpty()) return {overrideDir()};
  }
  QStringList folders;
  const QString env = qEnvironmentVariable("ZAZUR_FACE_MODELS_DIR");
  if (!env.isEmpty()) folders << env;
  for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    folders << base + QStringLiteral("/Zazur/FaceModels");
  return folders;
}

}  // namespace

QString FaceModelFailure::reason() const {
  switch (kind) {
    case Kind::notFound:
      return QStringLiteral("o arquivo %1 não foi encontrado (rode scripts/fetch-face-models)").arg(fileName);
    case Kind::altered:
      return QStringLiteral("o arquivo %1 não confere com a soma SHA-256 esperada (rode scripts/fetch-face-models)")
          .arg(fileName);
    case Kind::unloadable:
      // Both arguments go into a single arg() call, so a percent marker inside the loader's
      // message is not taken for a placeholder.
      return QStringLiteral("o arquivo %1 não pôde ser carregado: %2").arg(fileName, detail);
  }
  return {};
}

namespace FaceModels {

QString fileName(FaceModel model) {
  switch (model) {
    case FaceModel::detect: return QStringLiteral("fr_detect.onnx");
    case FaceModel::landmark: return QStringLiteral("fr_landmark.onnx");
    case FaceModel::feature: return QStringLiteral("fr_feature.onnx");
    case FaceModel::liveness: return QStringLiteral("fr_liveness.onnx");
  }
  return {};
}

// Keep in step with scripts/fetch-face-models.
QByteArray pinnedSha256(FaceModel model) {
  switch (model) {
    case FaceModel::detect: return "6c0256ccd3164f844736a401faf936ec2930764a87ae39442180887d0c5c8854";
    case FaceModel::landmark: return "f10b0ba1d2a8a099adefede1ebf3733e44fe370715e7303dbeb7f59c02142258";
    case FaceModel::feature: return "87aacdfe57510db2af90c0251df680e8eec88f122ee94712121d09bcaaaf3581";
    case FaceModel::liveness: return "afa783b7e902fdfcf323a7240cac2a1c580c25314ea4161129dc1b0d100dc32d";
  }
  return {};
}

QString directoryFor(FaceModel model) {
  const QStringList folders = searchFolders();
  for (const QString& f : folders)
    if (QFileInfo(f + QLatin1Char('/') + fileName(model)).isFile()) return f;
  // With no file found, the first folder stands in, and load() then reports notFound. value(0)
  // gives an empty string rather than failing if the list is empty.
  return folders.value(0);
}

void setDirectoryOverride(const QString& dir) {
  std::lock_guard lock(overrideMutex());
  overrideDir() = dir;
}

std::expected<std::unique_ptr<FaceNetwork>, FaceModelFailure> load(FaceModel model, const QString& dir) {
  const QString name = fileName(model);
  const QString folder = dir.isEmpty() ? directoryFor(model) : dir;
  QFile file(folder + QLatin1Char('/') + name);
  if (!file.exists()) return std::unexpected(FaceModelFailure{FaceModelFailure::Kind::notFound, name, {}});
  if (!file.open(QIODevice::ReadOnly))
    return std::unexpected(FaceModelFailure{FaceModelFailure::Kind::unloadable, name, file.errorString()});
  // The whole file is read once, and the same bytes are hashed and then parsed. A file replaced on
  // disk after this point cannot make the loaded model differ from the checked one.
  const QByteArray bytes = file.readAll();
  // toHex() yields lower-case digits and the comparison is exact, so a pinned sum written in upper
  // case would reject a good file. An incomplete read also ends up here as altered.
  if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() != pinnedSha256(model))
    return std::unexpected(FaceModelFailure{FaceModelFailure::Kind::altered, name, {}});
  // Asked for only after the file has passed, so a missing or altered model does not cause the
  // networks library to be loaded.
  const auto networks = FaceNetworkLibrary::networks();
  if (!networks) return std::unexpected(FaceModelFailure{FaceModelFailure::Kind::unloadable, name, networks.error()});
  // A bad model shows itself in two ways, a cv::Exception when it cannot be parsed and null when
  // the network is empty. Both become unloadable, so neither the exception nor a null pointer
  // reaches the caller.
  try {
    auto net = (*networks)->readOnnx(bytes);
    if (!net)
      return std::unexpected(FaceModelFailure{FaceModelFailure::Kind::unloadable, name, QStringLiteral("rede vazia")});
    return net;
  } catch (const cv::Exception& e) {
    return std::unexpected(
        FaceModelFailure{FaceModelFailure::Kind::unloadable, name, QString::fromStdString(e.msg).trimmed()});
  }
}

}  // namespace FaceModels
}  // namespace vizel
