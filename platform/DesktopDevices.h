#pragma once
// Headsets and peripherals of this desktop, mirrored into the simulated
// twins the monitors already read:
// - BluezBluetooth: BlueZ's devices (org.bluez.Device1: alias, address,
//   class, connection; paired ones only) with the headset's level from
//   org.bluez.Battery1 as "batteryPercentSingle"; connections and
//   disconnections notify as they happen.
// - UPowerPeripherals: UPower's mice, keyboards and touchpads as HID event
//   services ("Product" from the model, "BatteryPercent", "SerialNumber").
// Every call is asynchronous; where the service is absent nothing is listed.

#include "platform/Bluetooth.h"
#include "platform/PeripheralRegistry.h"

#include <QDBusConnection>
#include <QObject>

#include <map>

class QDBusMessage;

namespace zazur::platform {

class BluezBluetooth final : public QObject, public Bluetooth {
  Q_OBJECT
 public:
  static inline const QString service = QStringLiteral("org.bluez");
  static constexpr const char* batteryKey = "batteryPercentSingle";

  explicit BluezBluetooth(QDBusConnection systemBus, QObject* parent = nullptr);

  std::optional<std::vector<BluetoothDevicePtr>> pairedDevices() override { return twin_.pairedDevices(); }
  Subscription registerForConnectNotifications(std::function<void(BluetoothDevicePtr)> onConnect) override {
    return twin_.registerForConnectNotifications(std::move(onConnect));
  }

 private slots:
  void interfacesAdded(const QDBusMessage& message);
  void interfacesRemoved(const QDBusMessage& message);
  void propertiesChanged(const QDBusMessage& message);

 private:
  void apply(const QString& path, const QString& interface, const QVariantMap& values);

  QDBusConnection bus_;
  SimulatedBluetooth twin_;
  std::map<QString, std::shared_ptr<SimulatedBluetoothDevice>> devices_;  // by object path
  std::map<QString, QVariantMap> pending_;  // Device1 values of devices not (yet) paired
};

class UPowerPeripherals final : public QObject, public PeripheralRegistry {
  Q_OBJECT
 public:
  explicit UPowerPeripherals(QDBusConnection systemBus, QObject* parent = nullptr);

  FirstMatch watchFirstMatch(const QString& serviceClass,
                             std::function<void(std::vector<RegistryServicePtr>)> onMatch) override {
    return twin_.watchFirstMatch(serviceClass, std::move(onMatch));
  }
  std::optional<std::vector<RegistryServicePtr>> matchingServices(const QString& serviceClass) override {
    return twin_.matchingServices(serviceClass);
  }

 private slots:
  void deviceAdded(const QDBusMessage& message);
  void deviceRemoved(const QDBusMessage& message);
  void devicePropertiesChanged(const QDBusMessage& message);

 private:
  void read(const QString& path);

  QDBusConnection bus_;
  SimulatedPeripheralRegistry twin_;
  std::map<QString, std::shared_ptr<SimulatedRegistryService>> services_;  // by object path
};

}  // namespace zazur::platform
