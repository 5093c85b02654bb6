#pragma once

#include "core/shell/Enum.h"

namespace zazur {

// The six tracked AI tools, stored by raw value.
enum class AIProviderKind { claude, antigravity, codex, cursor, copilot, geminiCLI };

// Whether usage figures show what is used or what remains.
enum class AIUsageDisplayMode { used, remaining };

}  // namespace zazur

ZAZUR_RAW_ENUM_TABLE(zazur::AIProviderKind, {zazur::AIProviderKind::claude, "claude"},
                     {zazur::AIProviderKind::antigravity, "antigravity"}, {zazur::AIProviderKind::codex, "codex"},
                     {zazur::AIProviderKind::cursor, "cursor"}, {zazur::AIProviderKind::copilot, "copilot"},
                     {zazur::AIProviderKind::geminiCLI, "gemini-cli"});
ZAZUR_RAW_ENUM_NAMES(zazur::AIUsageDisplayMode, used, remaining);
