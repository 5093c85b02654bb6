/*
 * Serves D-Bus calls from tables that a test fills while the service is running. The constructor
 * connects, registers one virtual object for the whole path tree, moves it to its thread and then
 * claims the names. Incoming calls reach handleMessage(), which records them and answers from the
 * property table or from a handler. The tables and the call list are shared between the test's
 * thread and the service's thread under mutex_, which is released before a reply is sent or a
 * handler runs.
 */
#pragma once
// A small stand-in for a desktop service on a private bus: it owns one or
// more well-known names, answers Properties.Get/GetAll from a table kept per
// object path and interface, answers methods through handlers the test
// gives, and emits signals (PropertiesChanged among them) as the real
// service would. It lives on a thread of its own, as a separate process.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>

namespace zazur::test {

class MockDBusService : public QDBusVirtualObject {
 public:
  using Handler = std::function<QVariantList(const QVariantList& args)>;

  // connectionName must not be in use in this process: connectToBus() hands back an existing
  // connection of that name instead of opening a new one.
  MockDBusService(const QString& busAddress, const QString& connectionName, const QStringList& names)
      : connectionName_(connectionName), bus_(QDBusConnection::connectToBus(busAddress, connectionName)) {
    // Registered before it moves, so the connection's helpers stay on this thread.
    registered_ = bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    thread_.start();
    moveToThread(&thread_);
    // The names come last, so a client that sees one appear finds the object already there. After
    // the first failure the remaining names are not requested, and isRegistered() stays false.
    for (const QString& n : names) registered_ = registered_ && bus_.registerService(n);
  }
  // The object is unregistered before its thread stops, so no new call is directed to an object
  // whose event loop has ended.
  ~MockDBusService() override {
    bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(connectionName_);
  }

  bool isRegistered() const { return registered_; }
  QDBusConnection& bus() { return bus_; }

  void setProperty(const QString& path, const QString& interface, const QString& name, const QVariant& value) {
    std::lock_guard lock(mutex_);
    properties_[path][interface][name] = value;
  }
  // Sets the properties and announces them with PropertiesChanged.
  void change(const QString& path, const QString& interface, const QVariantMap& changed) {
    // The table is updated before the signal goes out, so a client that reads the property again
    // on the signal gets the new value. The lock is taken per property, so a GetAll in between can
    // see some of them changed.
    for (auto it = changed.begin(); it != changed.end(); ++it) setProperty(path, interface, it.key(), it.value());
    emitSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
               {interface, changed, QStringList()});
  }
  void emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& args) {
    auto signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(args);
    bus_.send(signal);
  }
  // The key looks like "/a/b org.example.Player.Play". Object paths cannot contain a space, so it
  // is unambiguous. A second handler for the same key replaces the first.
  void handle(const QString& path, const QString& interface, const QString& method, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path + QLatin1Char(' ') + interface + QLatin1Char('.') + method] = std::move(handler);
  }
  // Member names in order of arrival, property reads such as "Get" included, without path or
  // interface.
  QStringList calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  QString introspect(const QString&) const override { return {}; }
  // Runs on the service's thread. Returning true tells QtDBus that the message has been answered,
  // error replies included.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString path = message.path(), interface = message.interface(), member = message.member();
    std::unique_lock lock(mutex_);
    calls_ << member;
    // Set is left to the handlers, so a test can register one for it under the Properties
    // interface.
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member != QLatin1String("Set")) {
      const QVariantList args = message.arguments();
      // Copied so that the lock can go before the reply. An unknown path or interface gives an
      // empty map: GetAll then answers with no entries and Get with an error.
      const QVariantMap props = properties_[path][args.value(0).toString()];
      lock.unlock();
      if (member == QLatin1String("GetAll")) {
        QVariantMap wrapped;
        for (auto it = props.begin(); it != props.end(); ++it) wrapped.insert(it.key(), it.value());
        connection.send(message.createReply(QVariant::fromValue(wrapped)));
      } else if (props.contains(args.value(1).toString())) {
        // Get is declared to return a variant, so the value is wrapped; a bare one would go out
        // with its own type as the signature.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(props.value(args.value(1).toString())))));
      } else {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), "no such property"));
      }
      return true;
    }
    const auto it = handlers_.find(path + QLatin1Char(' ') + interface + QLatin1Char('.') + member);
    if (it == handlers_.end()) {
      lock.unlock();
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
      return true;
    }
    // Copied and called without the lock: a handler may call setProperty(), change() or handle(),
    // which lock the same non-recursive mutex and would otherwise deadlock. The list it returns
    // becomes the reply's arguments.
    Handler handler = it->second;
    lock.unlock();
    connection.send(message.createReply(handler(message.arguments())));
    return true;
  }

 private:
  QString connectionName_;
  QDBusConnection bus_;
  QThread thread_;
  bool registered_ = false;
  std::mutex mutex_;
  // Object path, then interface, then property name.
  std::map<QString, std::map<QString, QVariantMap>> properties_;
  std::map<QString, Handler> handlers_;
  QStringList calls_;
};

}  // namespace zazur::test
