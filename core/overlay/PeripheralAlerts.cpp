/*
 * Decides whether a peripheral gets an announcement, and which one. A connection passes through
 * the battery tracker and then the gate, and each updates its own state during that call. Both
 * keep their state per device id, but the wake time holds for all devices.
 */
#include "core/overlay/PeripheralAlerts.h"

namespace zazur {

std::optional<PeripheralKind> identifyPeripheral(const QString& productName) {
  const QString name = productName.toLower();
  if (name.contains(QLatin1String("internal"))) return std::nullopt;
  if (name.contains(QLatin1String("mouse"))) return PeripheralKind::mouse;
  if (name.contains(QLatin1String("trackpad"))) return PeripheralKind::trackpad;
  if (name.contains(QLatin1String("keyboard"))) return PeripheralKind::keyboard;
  if (name.contains(QLatin1String("teclado"))) return PeripheralKind::keyboard;
  return std::nullopt;
}

bool LowBatteryTracker::record(const QString& id, int level) {
  std::optional<int> m;
  // Finds the lowest threshold reached, whatever the array order: 8 gives 10, 15 gives 20, 21
  // gives none.
  for (int t : thresholds)
    if (level <= t && (!m || t < *m)) m = t;
  auto it = warned.find(id);
  if (it == warned.end()) {
    if (!m) return false;
    warned[id] = *m;
    return true;
  }
  const int w = it->second;
  // Re-arming is silent. Warned at 10, a level of 15 moves the mark to 20, so a later 10 warns
  // again; warned at 20, a level of 25 forgets the device.
  if (level >= w + rearmMargin) {
    if (m)
      it->second = *m;
    else
      warned.erase(it);
    return false;
  }
  if (m && *m < w) {
    it->second = *m;
    return true;
  }
  return false;
}

bool PeripheralConnectGate::allows(const QString& id, const QDateTime& at) {
  if (lastWake && double(lastWake->msecsTo(at)) / 1000.0 < wakeQuietPeriod) return false;
  // A refusal leaves the recorded time alone, so repeated attempts don't prolong the window.
  if (auto it = lastAnnounced.find(id); it != lastAnnounced.end() && double(it->second.msecsTo(at)) / 1000.0 < repeatWindow)
    return false;
  lastAnnounced[id] = at;
  return true;
}

std::optional<PeripheralBattery::Reason> PeripheralAlerts::connected(const QString& id, int level,
                                                                     const QDateTime& at) {
  // Both run before either result is used, so a low warning can also start the gate's repeat
  // window.
  const bool low = tracker.record(id, level);
  const bool allowed = gate.allows(id, at);
  if (low) return PeripheralBattery::Reason::low;
  if (allowed) return PeripheralBattery::Reason::connected;
  return std::nullopt;
}

}  // namespace zazur
