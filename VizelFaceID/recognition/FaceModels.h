#pragma once
// The face models: ONNX files installed by scripts/fetch-face-models, each
// checked against its pinned SHA-256 sum before the networks library loads it.
// Nothing is downloaded at run time.
//
// Folder search: the test override, then $ZAZUR_FACE_MODELS_DIR, then
// "Zazur/FaceModels" under each XDG data folder ($XDG_DATA_HOME, then
// $XDG_DATA_DIRS), so a system-wide install in /usr/share works too.

#include <QByteArray>
#include <QString>

#include "VizelFaceID/recognition/FaceNetwork.h"

#include <expected>
#include <memory>

namespace vizel {

enum class FaceModel { detect, landmark, feature, liveness };

struct FaceModelFailure {
  enum class Kind { notFound, altered, unloadable };
  Kind kind = Kind::notFound;
  QString fileName;
  QString detail;  // the loader's message for `unloadable`
  bool operator==(const FaceModelFailure&) const = default;
  // Portuguese text naming the file and what is wrong with it.
  QString reason() const;
};

namespace FaceModels {

QString fileName(FaceModel model);
QByteArray pinnedSha256(FaceModel model);  // lower-case hex

// The folder that holds `model`; when no folder does, the first place
// searched (so messages name where the file was expected).
QString directoryFor(FaceModel model);
// Tests: search only this folder (an empty string restores the search).
void setDirectoryOverride(const QString& dir);

// Reads, checks and loads one model from `dir` (empty: the search above).
std::expected<std::unique_ptr<FaceNetwork>, FaceModelFailure> load(FaceModel model, const QString& dir = {});

}  // namespace FaceModels
}  // namespace vizel
