/*
 * Sends D-Bus method calls without blocking and hands the outcome to a callback. Both property
 * readers build a call to the standard Properties interface, send it through callAsync and unwrap
 * the first reply argument with plain. Their callers therefore get an empty value where callAsync
 * reports an error message.
 */
#include "platform/DBusCalls.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>

namespace zazur::platform::dbus {

void callAsync(QDBusConnection connection, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> onReply, int timeoutMs) {
  if (!connection.isConnected()) {
    // Without a connection the error is delivered at once, inside this call, so the caller must be
    // ready for onReply before callAsync returns.
    if (onReply) onReply(QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"), {}));
    return;
  }
  // The watcher is a child of context, and context is also the receiver, so destroying context
  // drops both the watcher and the callback.
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, timeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, onReply = std::move(onReply)](QDBusPendingCallWatcher*) {
                     if (onReply) onReply(watcher->reply());
                     // The watcher is still emitting its signal here, so its deletion has to wait
                     // for the event loop.
                     watcher->deleteLater();
                   });
}

void getProperty(QDBusConnection connection, const QString& service, const QString& path, const QString& interface,
                 const QString& name, QObject* context, std::function<void(const QVariant&)> onValue) {
  auto call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("Get"));
  call << interface << name;
  callAsync(std::move(connection), call, context, [onValue = std::move(onValue)](const QDBusMessage& reply) {
    // Errors, time-outs and replies without arguments end in the same invalid value. onValue is
    // called unchecked, so it must not be empty.
    onValue(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                ? plain(reply.arguments().first())
                : QVariant());
  });
}

void getAllProperties(QDBusConnection connection, const QString& service, const QString& path,
                      const QString& interface, QObject* context, std::function<void(const QVariantMap&)> onValues) {
  auto call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("GetAll"));
  call << interface;
  callAsync(std::move(connection), call, context, [onValues = std::move(onValues)](const QDBusMessage& reply) {
    onValues(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                 ? plain(reply.arguments().first()).toMap()
                 : QVariantMap());
  });
}

QVariant plain(const QVariant& v) {
  // Recursion strips nested variants: a variant holding a variant holding 42 gives 42.
  if (v.userType() == qMetaTypeId<QDBusVariant>()) return plain(v.value<QDBusVariant>().variant());
  if (v.userType() == qMetaTypeId<QDBusArgument>()) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    switch (arg.currentType()) {
      case QDBusArgument::MapType: {
        QVariantMap map;
        arg >> map;
        // Extraction unwraps only the outer map; its values may still be containers.
        for (auto it = map.begin(); it != map.end(); ++it) it.value() = plain(it.value());
        return map;
      }
      case QDBusArgument::ArrayType: {
        QStringList list;
        arg >> list;
        return list;
      }
      default:
        return v;
    }
  }
  return v;
}

}  // namespace zazur::platform::dbus
