#pragma once
// The installed face models (scripts/fetch-face-models), for a journey's
// home that has none of its own.

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace zazur::journey {

inline QString faceModelsFolder() {
  QStringList folders;
  if (qEnvironmentVariableIsSet("ZAZUR_FACE_MODELS_DIR")) folders << qEnvironmentVariable("ZAZUR_FACE_MODELS_DIR");
  for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    folders << base + QStringLiteral("/Zazur/FaceModels");
  for (const QString& f : folders)
    if (QFile::exists(f + QStringLiteral("/fr_detect.onnx"))) return f;
  return {};
}

}  // namespace zazur::journey
