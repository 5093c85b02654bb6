#pragma once
// The display the lock-screen windows use, from the lockScreenDisplay setting
// (a display UUID string, empty for automatic: the built-in display first),
// and the list the settings' display picker offers.

#include "platform/Screens.h"

#include <QString>

#include <optional>
#include <vector>

namespace zazur {

struct LockScreenDisplay {
  struct Option {
    QString id;    // the display's UUID string
    QString name;  // its localized name
    bool operator==(const Option&) const = default;
  };

  // The chosen screen when connected, else the built-in one, else the first
  // screen with an identifier; the first screen when none has one; none
  // without screens. Main thread.
  static std::optional<platform::Screen> screen(const QString& chosen, const platform::Screens& screens);
  // Every screen with a number and a UUID, in the system's order.
  static std::vector<Option> options(const platform::Screens& screens);
};

}  // namespace zazur
