#pragma once

#include "core/shell/Enum.h"

namespace zazur {

// Which screens get a notch panel.
enum class PillDisplayMode { builtIn, main, all };

// What the closed pill shows when nothing else does.
enum class IdlePillContent { nothing, weather, aiUsage };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::PillDisplayMode, builtIn, main, all);
ZAZUR_RAW_ENUM_NAMES(zazur::IdlePillContent, nothing, weather, aiUsage);
