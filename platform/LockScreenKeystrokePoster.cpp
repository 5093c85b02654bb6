#include "platform/LockScreenKeystrokePoster.h"

#include <QMetaObject>
#include <QThread>

namespace zazur::platform {

namespace {
constexpr int commandKey = 55, deleteKey = 51, returnKey = 36;
constexpr unsigned long long commandFlag = 0x100000;

template <class Fn>
bool onScreenThread(SimulatedLockScreen* screen, Fn fn) {
  bool result = false;
  if (QThread::currentThread() == screen->thread())
    result = fn();
  else
    QMetaObject::invokeMethod(screen, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
  return result;
}
}  // namespace

bool LockScreenKeystrokePoster::createSource() {
  auto* screen = lockScreen_.data();
  return screen && onScreenThread(screen, [screen] { return screen->acceptsKeystrokes(); });
}

bool LockScreenKeystrokePoster::post(const KeyboardEvent& event) {
  auto* screen = lockScreen_.data();
  if (!screen) return false;
  if (event.virtualKey == commandKey) {
    commandDown_ = event.keyDown;
    return onScreenThread(screen, [screen] { return screen->acceptsKeystrokes(); });
  }
  const bool command = commandDown_ || (event.flags & commandFlag);
  return onScreenThread(screen, [&] {
    // A release changes nothing in the field: it is taken while the screen
    // is up, also while it checks the password that Return sent.
    if (!event.keyDown) return screen->isLocked();
    if (!screen->acceptsKeystrokes()) return false;
    if (event.virtualKey == deleteKey && command) {
      // Command-Delete empties the field up to the caret (at the end).
      for (int n = screen->enteredLength(); n > 0; --n) screen->pressDelete();
    } else if (event.virtualKey == deleteKey) {
      screen->pressDelete();
    } else if (event.virtualKey == returnKey) {
      screen->pressReturn();
    } else if (!event.unicode.isEmpty()) {
      screen->typeText(event.unicode);
    }
    return true;
  });
}

bool LockScreenAccessibilityTrust::isProcessTrusted() const {
  auto* screen = lockScreen_.data();
  return screen && onScreenThread(screen, [screen] { return screen->acceptsKeystrokes(); });
}

}  // namespace zazur::platform
