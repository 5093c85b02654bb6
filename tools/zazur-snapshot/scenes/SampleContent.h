#pragma once
// Sample content shared by the scenes: a weather reading and a scratch tray
// folder with a few files and their index.

#include "SceneRegistry.h"

#include "core/weather/WeatherSnapshot.h"

#include <QDateTime>
#include <QString>

namespace zazur::snapshot {

// The weather the options describe (temp, condition, night, place, noExtras,
// hours).
WeatherSnapshot sampleWeather(const SceneOptions& o, const QDateTime& now);

// Fills `trayFolder` with `count` sample files (an image, a document, a
// folder, a film…) and writes their index.
void fillSampleTray(const QString& trayFolder, int count, const QDateTime& now);

}  // namespace zazur::snapshot
