#pragma once

#include "core/shell/Enum.h"

#include <optional>

namespace zazur {

// Which screens get a notch panel.
enum class PillDisplayMode { builtIn, main, all };

// What the closed pill shows when nothing else does.
enum class IdlePillContent { nothing, weather, aiUsage };

// The pages of the open notch (integer raw values 0 to 3, in this order).
enum class ExpandedPage { player = 0, aiUsage = 1, weather = 2, tray = 3 };

inline std::optional<ExpandedPage> expandedPage(int raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return ExpandedPage(raw);
}

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::PillDisplayMode, builtIn, main, all);
ZAZUR_RAW_ENUM_NAMES(zazur::IdlePillContent, nothing, weather, aiUsage);
ZAZUR_RAW_ENUM_NAMES(zazur::ExpandedPage, player, aiUsage, weather, tray);
