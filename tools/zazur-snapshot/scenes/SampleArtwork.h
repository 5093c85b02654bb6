#pragma once
// Sample artwork for the scenes: a drawn album cover encoded as PNG.

#include <QByteArray>
#include <QString>

namespace zazur::snapshot {

// "sunset" (warm, default), "ocean" (blue), "night" (very dark) or "broken"
// (bytes that do not decode).
QByteArray sampleArtwork(const QString& kind = QStringLiteral("sunset"));

}  // namespace zazur::snapshot
