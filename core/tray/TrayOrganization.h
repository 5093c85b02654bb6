#pragma once

#include "core/shell/Enum.h"

namespace zazur {

// Sort order of the file tray.
enum class TrayOrganization { recent, name, kind, size };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::TrayOrganization, recent, name, kind, size);
