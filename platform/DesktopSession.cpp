/*
 * Keeps one locked flag fed from two D-Bus services and posts a notification when it flips. The
 * constructor asks logind for the session's object path, and followSession() subscribes there once
 * the reply arrives; the screen saver is followed separately on the session bus. Both routes end
 * in setLocked(), which ignores repeats. A bus that is not connected is simply left out.
 */
#include "platform/DesktopSession.h"

#include "platform/DBusCalls.h"

#include <QDBusArgument>
#include <QDBusObjectPath>

namespace zazur::platform {

namespace {
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
}  // namespace

DesktopSession::DesktopSession(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionID,
                               QObject* parent)
    : QObject(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)) {
  // The argument comes first, then the variable; "auto" is used only when the variable is unset.
  if (sessionID.isEmpty()) sessionID = qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("auto"));
  if (system_.isConnected()) {
    auto call = QDBusMessage::createMethodCall(logindService, kLogindPath, kManager, QStringLiteral("GetSession"));
    call << sessionID;
    dbus::callAsync(system_, call, this, [this](const QDBusMessage& reply) {
      // An error or an empty reply leaves logind unfollowed; the screen saver can still report.
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
      const QString path = qdbus_cast<QDBusObjectPath>(reply.arguments().first()).path();
      if (!path.isEmpty()) followSession(path);
    });
  }
  if (session_.isConnected()) {
    // Subscribed before asking for the present state, so a change between the two is not lost.
    session_.connect(screenSaverService, kScreenSaverPath, screenSaverService, QStringLiteral("ActiveChanged"), this,
                     SLOT(screenSaverActiveChanged(bool)));
    auto call = QDBusMessage::createMethodCall(screenSaverService, kScreenSaverPath, screenSaverService,
                                               QStringLiteral("GetActive"));
    // Only a true answer is acted on. The flag starts out false, and a late false must not undo a
    // lock that logind has reported meanwhile.
    dbus::callAsync(session_, call, this, [this](const QDBusMessage& reply) {
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
          reply.arguments().first().toBool())
        setLocked(true);
    });
  }
}

void DesktopSession::followSession(const QString& path) {
  sessionPath_ = path;
  system_.connect(logindService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QDBusMessage)));
  system_.connect(logindService, path, kSession, QStringLiteral("Lock"), this, SLOT(lockRequested()));
  system_.connect(logindService, path, kSession, QStringLiteral("Unlock"), this, SLOT(unlockRequested()));
  // Read after the subscriptions, and again only true counts, so a slow reply cannot cancel a Lock
  // signal that came first.
  dbus::getProperty(system_, logindService, path, kSession, QStringLiteral("LockedHint"), this,
                    [this](const QVariant& v) {
                      if (v.toBool()) setLocked(true);
                    });
}

void DesktopSession::sessionPropertiesChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  // The first argument names the interface whose properties changed; the object has others, and
  // their changes are skipped.
  if (args.size() < 2 || args.first().toString() != kSession) return;
  // A map nested in a message arrives as a QDBusArgument, so it is unpacked before toMap().
  const QVariantMap changed = dbus::plain(args[1]).toMap();
  if (const auto it = changed.find(QStringLiteral("LockedHint")); it != changed.end()) setLocked(it.value().toBool());
}

void DesktopSession::lockRequested() { setLocked(true); }
void DesktopSession::unlockRequested() { setLocked(false); }
void DesktopSession::screenSaverActiveChanged(bool active) { setLocked(active); }

// Unlocked gives an empty dictionary, not none: the key is absent instead of false.
std::optional<QVariantMap> DesktopSession::currentSessionDictionary() const {
  std::lock_guard lock(mutex_);
  QVariantMap dictionary;
  if (locked_) dictionary.insert(SimulatedSession::lockedKey, true);
  return dictionary;
}

void DesktopSession::setLocked(bool locked) {
  {
    std::lock_guard lock(mutex_);
    if (locked_ == locked) return;
    locked_ = locked;
  }
  // Posted after the mutex is released, so a receiver can call currentSessionDictionary() without
  // deadlock and sees the new state.
  center_.post(locked ? SimulatedSession::lockedNotification : SimulatedSession::unlockedNotification);
}

}  // namespace zazur::platform
