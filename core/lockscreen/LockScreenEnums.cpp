/*
 * Translates a stored preset string into a preset and, for the two older values, an explicit
 * glass-card setting.
 */
#include "core/lockscreen/LockScreenEnums.h"

namespace zazur {

LockScreenPresetMigration migratingLockScreenPreset(const std::optional<QString>& stored) {
  if (!stored) return {LockScreenPreset::aurora, std::nullopt};
  if (*stored == QLatin1String("glassCard")) return {LockScreenPreset::aurora, true};
  if (*stored == QLatin1String("minimal")) return {LockScreenPreset::clear, false};
  if (*stored == QLatin1String("musicVideo")) return {LockScreenPreset::musicVideo, std::nullopt};
  if (*stored == QLatin1String("clear")) return {LockScreenPreset::clear, std::nullopt};
  // An unrecognised string ends up like an absent one: aurora, with the card setting left unset.
  return {LockScreenPreset::aurora, std::nullopt};
}

}  // namespace zazur
