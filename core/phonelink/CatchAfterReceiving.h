#pragma once

#include "core/shell/Enum.h"

namespace zazur {

// What happens to a received file after it is saved.
enum class CatchAfterReceiving { nothing, revealInFinder, open };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::CatchAfterReceiving, nothing, revealInFinder, open);
