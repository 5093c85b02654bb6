/*
 * Maps each AI tool to its full and short names and tells which tools support interactive keychain
 * access.
 */
#include "core/aiusage/AIProviderKind.h"

namespace zazur {

QString displayName(AIProviderKind kind) {
  switch (kind) {
    case AIProviderKind::claude: return QStringLiteral("Claude");
    case AIProviderKind::antigravity: return QStringLiteral("Antigravity");
    case AIProviderKind::codex: return QStringLiteral("Codex");
    case AIProviderKind::cursor: return QStringLiteral("Cursor");
    case AIProviderKind::copilot: return QStringLiteral("Copilot");
    case AIProviderKind::geminiCLI: return QStringLiteral("Gemini CLI");
  }
  // Reached only by a value outside the enumerators, which gets an empty name.
  return {};
}

QString shortName(AIProviderKind kind) {
  // Kinds without a shorter form reuse the full name.
  return kind == AIProviderKind::geminiCLI ? QStringLiteral("Gemini") : displayName(kind);
}

bool supportsInteractiveKeychainAccess(AIProviderKind kind) {
  return kind == AIProviderKind::claude || kind == AIProviderKind::antigravity || kind == AIProviderKind::cursor;
}

}  // namespace zazur
