#pragma once
// Bluetooth devices as the monitors see them: name, address, major device
// class, connection state and the undocumented key-value properties
// ("batteryPercentLeft", "productID", …), plus connection and disconnection
// notifications delivered on the main thread. The simulated implementation
// holds paired devices that tests connect, disconnect and charge.

#include "core/shell/Subscription.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zazur::platform {

class BluetoothDevice {
 public:
  virtual ~BluetoothDevice() = default;
  virtual std::optional<QString> name() const = 0;
  virtual std::optional<QString> addressString() const = 0;
  virtual int deviceClassMajor() const = 0;
  virtual bool isConnected() const = 0;
  // Whether the device object answers to a property of this name.
  virtual bool respondsTo(const QString& key) const = 0;
  // The property's value by key-value coding (invalid when nil).
  virtual QVariant value(const QString& key) const = 0;
  // Disconnection of this device; an inactive token when refused.
  [[nodiscard]] virtual Subscription registerForDisconnectNotification(
      std::function<void(std::shared_ptr<BluetoothDevice>)> onDisconnect) = 0;
};

using BluetoothDevicePtr = std::shared_ptr<BluetoothDevice>;

class Bluetooth {
 public:
  virtual ~Bluetooth() = default;
  static constexpr int audioVideoMajorClass = 4;
  // The paired devices; nothing when the call yields no list.
  virtual std::optional<std::vector<BluetoothDevicePtr>> pairedDevices() = 0;
  // Connections of any device; an inactive token when refused.
  [[nodiscard]] virtual Subscription registerForConnectNotifications(
      std::function<void(BluetoothDevicePtr)> onConnect) = 0;
};

class SimulatedBluetoothDevice final : public BluetoothDevice,
                                       public std::enable_shared_from_this<SimulatedBluetoothDevice> {
 public:
  SimulatedBluetoothDevice(std::optional<QString> name, std::optional<QString> address, int majorClass);

  std::optional<QString> name() const override { return name_; }
  std::optional<QString> addressString() const override { return address_; }
  int deviceClassMajor() const override { return majorClass_; }
  bool isConnected() const override { return connected_; }
  bool respondsTo(const QString& key) const override { return properties_.contains(key); }
  QVariant value(const QString& key) const override;
  Subscription registerForDisconnectNotification(std::function<void(BluetoothDevicePtr)> onDisconnect) override;

  // A property the device answers to; an invalid value answers nil.
  void setProperty(const QString& key, QVariant value) { properties_[key] = std::move(value); }
  void removeProperty(const QString& key) { properties_.erase(key); }
  void setName(std::optional<QString> name) { name_ = std::move(name); }

 private:
  friend class SimulatedBluetooth;
  std::optional<QString> name_;
  std::optional<QString> address_;
  int majorClass_;
  bool connected_ = false;
  std::map<QString, QVariant> properties_;
  std::map<int, std::function<void(BluetoothDevicePtr)>> disconnectObservers_;
  int nextObserver_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SimulatedBluetooth final : public Bluetooth {
 public:
  std::optional<std::vector<BluetoothDevicePtr>> pairedDevices() override;
  Subscription registerForConnectNotifications(std::function<void(BluetoothDevicePtr)> onConnect) override;

  // A paired headset (major class 4) with battery properties.
  std::shared_ptr<SimulatedBluetoothDevice> addDevice(std::optional<QString> name, std::optional<QString> address,
                                                      int majorClass = audioVideoMajorClass);
  void connect(const std::shared_ptr<SimulatedBluetoothDevice>& device);  // notifies
  void disconnect(const std::shared_ptr<SimulatedBluetoothDevice>& device);  // notifies
  void removeDevice(const std::shared_ptr<SimulatedBluetoothDevice>& device);  // no longer paired
  void setRefusesRegistration(bool refuses) { refuses_ = refuses; }
  void setPairedListUnavailable(bool unavailable) { pairedUnavailable_ = unavailable; }
  int connectObserverCount() const { return int(connectObservers_.size()); }

 private:
  std::vector<std::shared_ptr<SimulatedBluetoothDevice>> devices_;
  std::map<int, std::function<void(BluetoothDevicePtr)>> connectObservers_;
  int nextObserver_ = 0;
  bool refuses_ = false;
  bool pairedUnavailable_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
