#pragma once
// The lock screen of this machine's simulated session, standing in for the
// system's login interface: one full-screen window with the user's desktop
// picture and a password field, raised while the session is locked. It is
// also the window server for lock-screen spaces: a window put on a space at
// the level below the login interface shows between the wallpaper and the
// password field, one at the level above shows over the field. Windows on
// those spaces are only ever seen over this lock screen. Its window offers
// the wallpaper to the windows it hosts (HostedWindowBackground).
//
// The password is checked through an injected function (the owner
// authentication); without one no password unlocks. Face unlock types into
// the field through LockScreenKeyboard. Main thread only.

#include "platform/DesktopPictures.h"
#include "platform/OwnerAuthentication.h"
#include "platform/Screens.h"
#include "platform/Session.h"
#include "platform/SkyLightBridge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;

namespace zazur::platform {

// Typing into the lock screen's password field, as a keystroke poster does.
class LockScreenKeyboard {
 public:
  virtual ~LockScreenKeyboard() = default;
  // Whether a password field takes keys now (the screen is locked).
  virtual bool acceptsKeystrokes() const = 0;
  virtual void typeText(const QString& text) = 0;
  virtual void pressDelete() = 0;
  virtual void pressReturn() = 0;
};

class SimulatedLockScreen final : public QObject, public LockScreenKeyboard {
  Q_OBJECT
 public:
  using PasswordCheck = std::function<bool(const QString& password)>;
  // A check that answers later (the system's password check can take
  // seconds after a wrong password); `done` runs on this object's thread.
  // Only `accepted` unlocks; a check that could not run says so instead of
  // calling the password wrong.
  using AsyncPasswordCheck =
      std::function<void(const QString& password, std::function<void(PasswordCheckResult)> done)>;

  struct Dependencies {
    // Followed: its lock raises this screen and its unlock lowers it. A
    // simulated session is locked and unlocked with this screen; the
    // desktop's own session (logind, screen saver) is only followed.
    std::shared_ptr<Session> session;
    std::shared_ptr<Screens> screens;
    std::shared_ptr<DesktopPictures> pictures;
    PasswordCheck checkPassword;
    // Whether the window is put on the display (off in tests that only read
    // the stacking back).
    bool showsWindow = true;
  };

  explicit SimulatedLockScreen(Dependencies dependencies);
  ~SimulatedLockScreen() override;

  void setPasswordCheck(PasswordCheck check) { checkPassword_ = std::move(check); }
  void setPasswordCheck(AsyncPasswordCheck check) { checkPasswordAsync_ = std::move(check); }
  // The session that is locked exactly while this screen is up: the
  // simulated session it was given, or, over the desktop's session, one of
  // its own. The application follows this one.
  std::shared_ptr<Session> session() const;
  // Whether a password can unlock it: only then does it lock on request.
  bool canLock() const { return bool(checkPassword_) || bool(checkPasswordAsync_); }
  // A password is being checked (the field takes no typing meanwhile).
  bool isChecking() const { return checking_; }

  bool isLocked() const { return isLocked_; }
  // Locks the session (a simulated one through its own lock) and raises the
  // lock screen. Refused (false) without a password check, which could never
  // unlock it again; a lock of the session itself still raises it.
  bool lock();
  // Lowers the lock screen and unlocks a simulated session. Only the password
  // check (or face unlock through it) should get here.
  void unlock();

  // LockScreenKeyboard.
  bool acceptsKeystrokes() const override { return isLocked_ && !checking_; }
  void typeText(const QString& text) override;
  void pressDelete() override;
  void pressReturn() override;
  int enteredLength() const;
  // "Senha incorreta" after a refused password, `notCheckedMessage` after a
  // check that could not run.
  QString message() const;

  // The window-server functions of the lock-screen spaces, and the reader
  // that numbers windows for them. Give both to a SkyLightBridge.
  SkyLightEntryPoints entryPoints();
  SkyLightBridge::WindowReader windowReader();

  // Reading back.
  QWidget* window() const;
  // The windows on lock-screen spaces, bottom to top, below and above the
  // login interface.
  std::vector<QWidget*> windowsBelow() const;
  std::vector<QWidget*> windowsAbove() const;
  std::optional<std::int32_t> spaceLevelOf(const QWidget* window) const;

  static inline const QString refusedMessage = QStringLiteral("Senha incorreta");
  static inline const QString notCheckedMessage = QStringLiteral("Não foi possível verificar a senha. Tente de novo.");

 signals:
  void lockedChanged(bool locked);
  void unlocked();
  void passwordRefused();

 private:
  class Window;
  void raise();
  void lower();
  void ensureWindow();
  void restack();
  void host(QWidget* window);
  std::vector<QWidget*> windowsAt(std::int32_t level) const;
  QRect screensRect() const;

  Dependencies deps_;
  std::shared_ptr<SimulatedSession> ownSession_;  // over the desktop's session
  PasswordCheck checkPassword_;
  AsyncPasswordCheck checkPasswordAsync_;
  bool checking_ = false;
  bool isLocked_ = false;
  QPointer<Window> window_;
  std::vector<Subscription> observers_;

  struct State {
    std::map<std::uint64_t, std::int32_t> spaceLevels;  // absolute levels, 0 until set
    std::map<std::int32_t, std::set<std::uint64_t>> windowSpaces;
    std::map<std::int32_t, QPointer<QWidget>> windows;
    std::map<const QWidget*, std::int32_t> numbers;
    std::uint64_t nextSpace = 100;
    std::int32_t nextWindow = 1;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zazur::platform
