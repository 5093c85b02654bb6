#pragma once

#include "core/shell/Enum.h"

#include <optional>

namespace zazur {

// Which screens get a notch panel.
enum class PillDisplayMode { builtIn, main, all };

// What the closed pill shows when nothing else does.
enum class IdlePillContent { nothing, weather, aiUsage };

// The pages of the open notch (integer raw values 0…3).
enum class ExpandedPage { player = 0, aiUsage = 1, weather = 2, tray = 3 };

inline constexpr ExpandedPage allExpandedPages[] = {ExpandedPage::player, ExpandedPage::aiUsage,
                                                    ExpandedPage::weather, ExpandedPage::tray};
inline int rawValue(ExpandedPage page) { return int(page); }
inline std::optional<ExpandedPage> expandedPage(int raw) {
  if (raw >= 0 && raw <= 3) return ExpandedPage(raw);
  return std::nullopt;
}

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::PillDisplayMode, builtIn, main, all);
ZAZUR_RAW_ENUM_NAMES(zazur::IdlePillContent, nothing, weather, aiUsage);
