#pragma once
// The login session of this desktop: locked while logind says so (the
// session's LockedHint, its Lock and Unlock signals) or while the desktop's
// screen saver is active (org.freedesktop.ScreenSaver ActiveChanged). The
// dictionary holds "CGSSessionScreenIsLocked" while locked; each change posts
// "com.apple.screenIsLocked" or "com.apple.screenIsUnlocked" on the
// distributed centre, on the main thread. Where neither service is on the
// bus the session simply stays unlocked. Every call is asynchronous.

#include "platform/Session.h"

#include <QDBusConnection>
#include <QObject>

namespace zazur::platform {

class DesktopSession final : public QObject, public Session {
  Q_OBJECT
 public:
  static inline const QString logindService = QStringLiteral("org.freedesktop.login1");
  static inline const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");

  // `sessionID`: the logind session to follow (XDG_SESSION_ID, else "auto").
  DesktopSession(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionID = {},
                 QObject* parent = nullptr);

  std::optional<QVariantMap> currentSessionDictionary() const override;
  NotificationCenter& distributedCenter() override { return center_; }

  // The logind session object followed, once found (tests).
  QString sessionPath() const { return sessionPath_; }

 private slots:
  void sessionPropertiesChanged(const QDBusMessage& message);
  void lockRequested();
  void unlockRequested();
  void screenSaverActiveChanged(bool active);

 private:
  void followSession(const QString& path);
  void setLocked(bool locked);

  QDBusConnection system_, session_;
  QString sessionPath_;
  mutable std::mutex mutex_;
  bool locked_ = false;
  NotificationCenter center_;
};

}  // namespace zazur::platform
