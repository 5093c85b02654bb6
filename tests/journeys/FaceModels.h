#pragma once
// The installed face models (scripts/fetch-face-models), for a journey's
// home that has none of its own; and a Zazur that has no face code to load.

#include "Rig.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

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

// The executable (the one the rig starts) alone in a folder of the case's
// own, as ZAZUR_JOURNEY_APP: neither beside it nor on the library path is
// there a vision library. Empty when it cannot be made.
inline QString appWithoutTheVisionLibrary(const Rig& rig) {
  const QString folder = rig.outputDir() + QStringLiteral("/app");
  const QString app = folder + QStringLiteral("/Zazur");
  QDir(folder).removeRecursively();
  if (!QDir().mkpath(folder)) return {};
  const QString built = qEnvironmentVariable("ZAZUR_JOURNEY_APP", QStringLiteral(ZAZUR_APP_EXECUTABLE));
  const bool made =
      ::link(QFile::encodeName(built).constData(), QFile::encodeName(app).constData()) == 0 || QFile::copy(built, app);
  return made && !QFile::exists(folder + QStringLiteral("/libvizel-vision.so")) ? app : QString();
}

}  // namespace zazur::journey
