#pragma once
// A tray host as the desktop's panel is one, on the journey's session bus:
// it owns the StatusNotifierWatcher name and takes the items that register;
// `clickMenuEntry` opens Zazur's status menu over dbusmenu as such a host
// does and clicks an entry.

#include "Rig.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace zazur::journey {

class StatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString&);
  void StatusNotifierItemUnregistered(const QString&);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

class TrayHost {
 public:
  explicit TrayHost(Rig& rig);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Takes the watcher's name; false when the bus refuses it.
  bool host();
  // Clicks the first entry of the item's menu whose label starts with
  // `labelStart` (mnemonic marks left out), once the item has registered
  // and the menu has it.
  bool clickMenuEntry(const QString& labelStart);

 private:
  Rig& rig_;
  QDBusConnection bus_;
  StatusNotifierWatcher watcher_;
};

}  // namespace zazur::journey
