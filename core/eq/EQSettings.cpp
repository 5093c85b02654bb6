/*
 * Converts the map of player settings to JSON bytes and back. Both directions stop at the first
 * bad entry and name the player in the reason, so a caller gets a complete result or none.
 */
#include "core/eq/EQSettings.h"

#include "core/shell/Json.h"

#include <cmath>

namespace zazur {

std::expected<QByteArray, QString> encodeEQSettings(const EQSettings& settings) {
  QJsonObject root;
  for (const auto& [player, eq] : settings) {
    for (float g : eq.gains)
      if (!std::isfinite(g)) return std::unexpected(QStringLiteral("%1: a gain is not finite").arg(rawValue(player)));
    if (!std::isfinite(eq.volume))
      return std::unexpected(QStringLiteral("%1: the volume is not finite").arg(rawValue(player)));
    root.insert(rawValue(player), eq.toJson());
  }
  return json::compact(root);
}

std::expected<EQSettings, QString> decodeEQSettings(const QByteArray& data) {
  auto root = json::parseObject(data);
  if (!root) return std::unexpected(root.error().description());
  EQSettings out;
  for (auto it = root->begin(); it != root->end(); ++it) {
    if (!it.value().isObject()) return std::unexpected(QStringLiteral("%1: not an object").arg(it.key()));
    auto eq = AppEQ::fromJson(it.value().toObject());
    if (!eq) return std::unexpected(it.key() + QStringLiteral(": ") + eq.error());
    // The name is looked up only after the value has been read, so a malformed entry fails the
    // decoding even under an unknown name.
    if (auto player = fromRaw<MediaPlayer>(it.key())) out[*player] = *eq;
  }
  return out;
}

}  // namespace zazur
