#pragma once

#include "core/shell/Enum.h"

#include <QString>

#include <array>

namespace zazur {

// The six tracked AI tools, stored by raw value.
enum class AIProviderKind { claude, antigravity, codex, cursor, copilot, geminiCLI };

// Whether usage figures show what is used or what remains.
enum class AIUsageDisplayMode { used, remaining };

// The order in which snapshots are listed and providers are offered.
inline constexpr std::array<AIProviderKind, 6> aiProviderDefaultOrder{
    AIProviderKind::claude, AIProviderKind::antigravity, AIProviderKind::codex,
    AIProviderKind::cursor, AIProviderKind::copilot,     AIProviderKind::geminiCLI};

// Position of a kind in aiProviderDefaultOrder (0 to 5).
inline constexpr int aiProviderPosition(AIProviderKind kind) {
  for (std::size_t i = 0; i < aiProviderDefaultOrder.size(); ++i)
    if (aiProviderDefaultOrder[i] == kind) return int(i);
  return int(aiProviderDefaultOrder.size());
}

// The tool's name as shown ("Gemini CLI").
QString displayName(AIProviderKind kind);
// The short form used where space is tight ("Gemini").
QString shortName(AIProviderKind kind);
// Whether the tool's provider can ask the user to let us read a keychain item.
bool supportsInteractiveKeychainAccess(AIProviderKind kind);

}  // namespace zazur

ZAZUR_RAW_ENUM_TABLE(zazur::AIProviderKind, {zazur::AIProviderKind::claude, "claude"},
                     {zazur::AIProviderKind::antigravity, "antigravity"}, {zazur::AIProviderKind::codex, "codex"},
                     {zazur::AIProviderKind::cursor, "cursor"}, {zazur::AIProviderKind::copilot, "copilot"},
                     {zazur::AIProviderKind::geminiCLI, "gemini-cli"});
ZAZUR_RAW_ENUM_NAMES(zazur::AIUsageDisplayMode, used, remaining);
