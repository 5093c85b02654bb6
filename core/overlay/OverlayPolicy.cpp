/*
 * Decides from an event and the user's preferences whether to show it and for how many seconds.
 * Both functions are stateless; shouldPresent works on the event's kind, displayDuration on its
 * concrete case.
 */
#include "core/overlay/OverlayPolicy.h"

namespace zazur {

bool OverlayPolicy::shouldPresent(const OverlayEvent& event, const OverlayPreferences& preferences,
                                  bool isFocusActive) {
  const OverlayKind kind = event.kind();
  // Comes first so that even volume, brightness and focus stay hidden when disabled.
  if (!preferences.enabledKinds.count(kind)) return false;
  if (kind == OverlayKind::focus || kind == OverlayKind::volume || kind == OverlayKind::brightness) return true;
  if (!isFocusActive) return true;
  return preferences.allowedDuringFocus.count(kind) > 0;
}

double OverlayPolicy::displayDuration(const OverlayEvent& event, const OverlayPreferences& preferences) {
  using E = OverlayEvent;
  if (event.is<E::Volume>() || event.is<E::Brightness>()) return preferences.durations.sensory;
  if (event.is<E::Battery>()) return preferences.durations.battery;
  if (event.is<E::AirPods>() || event.is<E::AudioOutput>() || event.is<E::ListeningMode>() ||
      event.is<E::Peripheral>())
    return preferences.durations.accessory;
  if (event.is<E::Unlocked>()) return unlockDisplayDuration;
  // Reached by Focus, both phone-transfer cases, LowPower and UpdateAvailable.
  return statusDisplayDuration;
}

}  // namespace zazur
