#pragma once
// The weather condition made from a WMO weather code.

#include "core/shell/Enum.h"

namespace zazur {

enum class WeatherCondition { clear, partlyCloudy, cloudy, fog, drizzle, rain, snow, thunderstorm, unknown };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::WeatherCondition, clear, partlyCloudy, cloudy, fog, drizzle, rain, snow, thunderstorm,
                     unknown);
