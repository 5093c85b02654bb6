#pragma once

#include "core/shell/Enum.h"

namespace zazur {

// The eight portal styles, stored and sent to the phone by case name.
enum class PortalStyle { rainbow, portal, rocket, confetti, volcano, goal, meteor, blackhole };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::PortalStyle, rainbow, portal, rocket, confetti, volcano, goal, meteor, blackhole);
