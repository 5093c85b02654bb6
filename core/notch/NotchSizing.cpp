/*
 * Chooses the display numbers that receive a panel and computes notch sizes, cap heights and
 * limited adjustments. These are independent calculations that keep no state; each result depends
 * on the arguments and the constants in the header.
 */
#include "core/notch/NotchSizing.h"

#include <algorithm>
#include <cmath>

namespace zazur {

std::vector<std::uint32_t> PillScreens::select(const std::vector<ScreenDescriptor>& screens, PillDisplayMode mode) {
  if (screens.empty()) return {};
  auto mainIt = std::find_if(screens.begin(), screens.end(), [](const auto& s) { return s.isMain; });
  const std::uint32_t mainID = mainIt != screens.end() ? mainIt->id : screens.front().id;
  auto notchIt = std::find_if(screens.begin(), screens.end(), [](const auto& s) { return s.hasNotch; });
  // Without a notched screen the main one stands in, and without a marked main screen the first in
  // the list does.
  const std::uint32_t builtInID = notchIt != screens.end() ? notchIt->id : mainID;
  switch (mode) {
    case PillDisplayMode::builtIn: return {builtInID};
    case PillDisplayMode::main: return {mainID};
    case PillDisplayMode::all: {
      // The built-in screen leads and its number is skipped in the loop, so it is not listed
      // twice.
      std::vector<std::uint32_t> out{builtInID};
      for (const auto& s : screens)
        if (s.id != builtInID) out.push_back(s.id);
      return out;
    }
  }
  return {};
}

namespace {
double atLeastOne(double v) { return std::isnan(v) ? 1.0 : std::max(1.0, v); }
}  // namespace

QSizeF NotchSizing::drawnSize(QSizeF detected, bool hasNotch, QSizeF adjustment) {
  return {atLeastOne(detected.width() - (hasNotch ? hardwareWidthInset : 0) + adjustment.width()),
          atLeastOne(detected.height() + adjustment.height())};
}

double NotchCap::height(double notchHeight, double pillHeight, bool coverBelow) {
  // For a notch of 32 and a pill of 200, covering gives max(32, 200 - 52) = 148, otherwise 32 + 16
  // = 48. The cap never exceeds the pill.
  const double h = coverBelow ? std::max(notchHeight, pillHeight - playerGlassStripHeight) : notchHeight + padding;
  return std::min(pillHeight, h);
}

double Adjustment::clamped(double value, Range range) {
  if (!std::isfinite(value)) return 0;
  return std::min(range.upper, std::max(value, range.lower));
}

}  // namespace zazur
