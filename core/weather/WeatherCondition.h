#pragma once
// The weather condition made from a WMO weather code.

#include "core/shell/Enum.h"

#include <QtGlobal>

namespace zazur {

enum class WeatherCondition { clear, partlyCloudy, cloudy, fog, drizzle, rain, snow, thunderstorm, unknown };

// The condition of a WMO weather code; every integer gives one (codes the
// table leaves unassigned inside a range count as that range).
WeatherCondition weatherCondition(qint64 wmoCode);

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::WeatherCondition, clear, partlyCloudy, cloudy, fog, drizzle, rain, snow, thunderstorm,
                     unknown);
