#pragma once
// The main menu at work. This desktop gives an accessory application no menu
// bar, so the menu's keys are watched application-wide: each sends its action
// to the focused widget when it has a slot of that name (cut, copy, paste,
// undo, redo, selectAll), else to the application's own handlers.

#include "core/shell/MainMenu.h"

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <map>

namespace zazur {

class MainMenuShortcuts : public QObject {
 public:
  // Handlers of the actions that reach the application (by action name, as
  // "showSettings:"). "performClose:" closes the active window by default.
  using Handlers = std::map<QString, std::function<void()>>;

  MainMenuShortcuts(std::vector<MainMenuSection> menu, Handlers handlers, QObject* parent = nullptr);

  // The key sequence of an item (Command is Control here).
  static QKeySequence sequence(const MainMenuItem& item);
  // Sends an action along the responder chain; false when nobody took it.
  bool send(const QString& action);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<MainMenuSection> menu_;
  Handlers handlers_;
};

}  // namespace zazur
