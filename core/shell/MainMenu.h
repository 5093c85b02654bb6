#pragma once
// The application's main menu: the application menu and the edit menu. Each
// item names the action it sends to the first responder (the focused widget,
// then the application delegate) and its key with the Command modifier.

#include <QString>

#include <vector>

namespace zazur {

struct MainMenuItem {
  QString title;
  QString action;  // e.g. "showSettings:"; empty for a separator
  QString key;     // e.g. ","; empty for none
  bool shift = false;
  bool isSeparator() const { return action.isEmpty(); }
  bool operator==(const MainMenuItem&) const = default;
};

struct MainMenuSection {
  QString title;
  std::vector<MainMenuItem> items;
};

namespace MainMenu {

std::vector<MainMenuSection> make();

}  // namespace MainMenu
}  // namespace zazur
