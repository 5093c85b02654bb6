/*
 * Simulates paired Bluetooth devices and their connect and disconnect notifications. Connection
 * observers belong to the Bluetooth object, disconnection observers to the single device, and each
 * registration returns a token that removes its entry. There is no locking.
 */
#include "platform/Bluetooth.h"

namespace zazur::platform {

SimulatedBluetoothDevice::SimulatedBluetoothDevice(std::optional<QString> name, std::optional<QString> address,
                                                   int majorClass)
    : name_(std::move(name)), address_(std::move(address)), majorClass_(majorClass) {}

QVariant SimulatedBluetoothDevice::value(const QString& key) const {
  auto it = properties_.find(key);
  // A missing key and a stored invalid value look the same here; respondsTo tells them apart.
  return it == properties_.end() ? QVariant() : it->second;
}

Subscription SimulatedBluetoothDevice::registerForDisconnectNotification(
    std::function<void(BluetoothDevicePtr)> onDisconnect) {
  const int id = nextObserver_++;
  disconnectObservers_[id] = std::move(onDisconnect);
  // The token may outlive this object, so it holds a weak reference and touches the map only while
  // the object exists.
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (alive.lock()) disconnectObservers_.erase(id);
  });
}

std::optional<std::vector<BluetoothDevicePtr>> SimulatedBluetooth::pairedDevices() {
  // An unavailable list differs from an empty one, which is returned when nothing is paired.
  if (pairedUnavailable_) return std::nullopt;
  return std::vector<BluetoothDevicePtr>(devices_.begin(), devices_.end());
}

Subscription SimulatedBluetooth::registerForConnectNotifications(std::function<void(BluetoothDevicePtr)> onConnect) {
  if (refuses_) return Subscription();
  const int id = nextObserver_++;
  connectObservers_[id] = std::move(onConnect);
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (alive.lock()) connectObservers_.erase(id);
  });
}

std::shared_ptr<SimulatedBluetoothDevice> SimulatedBluetooth::addDevice(std::optional<QString> name,
                                                                        std::optional<QString> address,
                                                                        int majorClass) {
  auto d = std::make_shared<SimulatedBluetoothDevice>(std::move(name), std::move(address), majorClass);
  devices_.push_back(d);
  return d;
}

void SimulatedBluetooth::connect(const std::shared_ptr<SimulatedBluetoothDevice>& device) {
  device->connected_ = true;
  // Iterates over a copy because a callback may register or cancel observers. One cancelled during
  // the round is still called in it.
  const auto copy = connectObservers_;
  for (auto& [id, fn] : copy) fn(device);
}

void SimulatedBluetooth::disconnect(const std::shared_ptr<SimulatedBluetoothDevice>& device) {
  // Set before notifying, so observers already see the device as disconnected.
  device->connected_ = false;
  const auto copy = device->disconnectObservers_;
  for (auto& [id, fn] : copy) fn(device);
}

void SimulatedBluetooth::removeDevice(const std::shared_ptr<SimulatedBluetoothDevice>& device) {
  // Only unpairs: the connection state stays as it is and no observer is called.
  std::erase(devices_, device);
}

}  // namespace zazur::platform
