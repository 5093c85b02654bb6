#pragma once

#include "core/notch/NotchEnums.h"

#include <QString>

#include <set>

namespace zazur {

// What the closed pill shows when neither music nor an overlay does.
struct IdlePillPolicy {
  static IdlePillContent activeContent(IdlePillContent choice, bool showsMusic, bool hasOverlay, bool hasWeather,
                                       bool hasAIUsage) {
    if (showsMusic || hasOverlay) return IdlePillContent::nothing;
    switch (choice) {
      case IdlePillContent::nothing: return IdlePillContent::nothing;
      case IdlePillContent::weather: return hasWeather ? IdlePillContent::weather : IdlePillContent::nothing;
      case IdlePillContent::aiUsage: return hasAIUsage ? IdlePillContent::aiUsage : IdlePillContent::nothing;
    }
    return IdlePillContent::nothing;
  }
  static bool shows(IdlePillContent choice, bool showsMusic, bool hasOverlay, bool hasWeather, bool hasAIUsage) {
    return activeContent(choice, showsMusic, hasOverlay, hasWeather, hasAIUsage) != IdlePillContent::nothing;
  }
};

// The update versions already offered during this run (memory only).
struct UpdatePrompt {
  std::set<QString> shown;
  // Records the version; true when it was not offered before.
  bool shouldShow(const QString& version) { return shown.insert(version).second; }
};

}  // namespace zazur
