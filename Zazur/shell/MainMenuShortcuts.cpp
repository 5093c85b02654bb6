/*
 * Turns application-wide key presses into menu actions: the filter finds the menu item whose key
 * sequence matches, and send() delivers its action. Nothing arrives until the owner installs the
 * object as an event filter, which the constructor does not do.
 */
#include "Zazur/shell/MainMenuShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace zazur {

MainMenuShortcuts::MainMenuShortcuts(std::vector<MainMenuSection> menu, Handlers handlers, QObject* parent)
    : QObject(parent), menu_(std::move(menu)), handlers_(std::move(handlers)) {
  // A close handler supplied by the caller is kept.
  if (!handlers_.count(QStringLiteral("performClose:")))
    handlers_[QStringLiteral("performClose:")] = [] {
      if (QWidget* w = QApplication::activeWindow()) w->close();
    };
}

QKeySequence MainMenuShortcuts::sequence(const MainMenuItem& item) {
  if (item.key.isEmpty()) return {};
  QString text = QStringLiteral("Ctrl+");
  if (item.shift) text += QStringLiteral("Shift+");
  return QKeySequence(text + item.key.toUpper());
}

bool MainMenuShortcuts::send(const QString& action) {
  // Widget slots are looked up without the colon, handlers with it: "copy:" tries the slot copy()
  // first and then the handler "copy:".
  const QString selector = action.endsWith(u':') ? action.chopped(1) : action;
  if (QWidget* focus = QApplication::focusWidget()) {
    const QByteArray signature = selector.toLatin1() + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
      return QMetaObject::invokeMethod(focus, selector.toLatin1().constData());
  }
  const auto it = handlers_.find(action);
  if (it == handlers_.end() || !it->second) return false;
  it->second();
  return true;
}

bool MainMenuShortcuts::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QKeySequence pressed(key->keyCombination());
  for (const auto& section : menu_)
    for (const auto& item : section.items) {
      if (item.isSeparator() || item.key.isEmpty() || sequence(item) != pressed) continue;
      // Text editors handle their own editing keys.
      const QString selector = item.action.chopped(1);
      // Returning false lets the key press travel on to the focused widget, so its slot is not run
      // a second time from here.
      if (QWidget* focus = QApplication::focusWidget();
          focus && focus->metaObject()->indexOfMethod((selector.toLatin1() + "()").constData()) >= 0)
        return false;
      // When nobody takes the action, the key press is not consumed.
      return send(item.action);
    }
  return false;
}

}  // namespace zazur
