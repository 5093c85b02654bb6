/*
 * Picks one screen or lists the selectable ones, working from a fresh read of the screen list.
 * Both paths go through identifier(), so a screen the picker offers can be matched again later by
 * the same string.
 */
#include "Zazur/lockscreen/LockScreenDisplay.h"

#include "core/lockscreen/LockScreenDisplayChoice.h"

namespace zazur {

namespace {

// A screen's identifier: its UUID, when it has a number and a UUID.
std::optional<QString> identifier(const platform::Screen& screen) {
  if (!screen.displayID || screen.uuid.isEmpty()) return std::nullopt;
  return screen.uuid;
}

}  // namespace

std::optional<platform::Screen> LockScreenDisplay::screen(const QString& chosen, const platform::Screens& screens) {
  const auto list = screens.screens();
  std::optional<QString> builtIn;
  if (const auto b = platform::builtInScreen(list)) builtIn = identifier(*b);
  QStringList connected;
  // Unidentifiable screens never become candidates, so one of them can be returned only by the
  // last line, when pick() names nothing.
  for (const auto& s : list)
    if (const auto id = identifier(s)) connected << *id;
  if (const auto picked = LockScreenDisplayChoice::pick(chosen, connected, builtIn)) {
    // Maps the picked string back to its screen; a screen without an identifier compares unequal
    // here.
    for (const auto& s : list)
      if (identifier(s) == picked) return s;
    return std::nullopt;
  }
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::vector<LockScreenDisplay::Option> LockScreenDisplay::options(const platform::Screens& screens) {
  std::vector<Option> out;
  for (const auto& s : screens.screens())
    if (const auto id = identifier(s)) out.push_back({*id, s.name});
  return out;
}

}  // namespace zazur
