#pragma once
// Small helpers for the desktop services over D-Bus: an asynchronous call
// with a short time-out whose answer comes back on the context's thread, and
// the plain value of a property answer.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <functional>

class QObject;

namespace zazur::platform::dbus {

constexpr int shortTimeoutMs = 1000;

// Calls without waiting; `onReply` (with the reply or error message) runs on
// `context`'s thread unless the context is gone first.
void callAsync(QDBusConnection connection, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> onReply = {}, int timeoutMs = shortTimeoutMs);

// org.freedesktop.DBus.Properties.Get / GetAll, asynchronously; an invalid
// value (or empty map) when there is no answer.
void getProperty(QDBusConnection connection, const QString& service, const QString& path, const QString& interface,
                 const QString& name, QObject* context, std::function<void(const QVariant&)> onValue);
void getAllProperties(QDBusConnection connection, const QString& service, const QString& path,
                      const QString& interface, QObject* context, std::function<void(const QVariantMap&)> onValues);

// Unwraps the containers Qt leaves in answers (variants, maps, string lists).
QVariant plain(const QVariant& value);

}  // namespace zazur::platform::dbus
