/*
 * Maps a weather code to a condition through tests that do not overlap, so their order does not
 * matter.
 */
#include "core/weather/WeatherCondition.h"

namespace zazur {

WeatherCondition weatherCondition(qint64 code) {
  using C = WeatherCondition;
  if (code == 0) return C::clear;
  if (code == 1 || code == 2) return C::partlyCloudy;
  if (code == 3) return C::cloudy;
  if (code == 45 || code == 48) return C::fog;
  if (code >= 51 && code <= 57) return C::drizzle;
  if ((code >= 61 && code <= 67) || (code >= 80 && code <= 82)) return C::rain;
  if ((code >= 71 && code <= 77) || code == 85 || code == 86) return C::snow;
  if (code >= 95 && code <= 99) return C::thunderstorm;
  // Codes between the ranges and negative codes land here: 60 gives unknown, 56 drizzle.
  return C::unknown;
}

}  // namespace zazur
