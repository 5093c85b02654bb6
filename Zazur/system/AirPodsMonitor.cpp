/*
 * Connect notifications pass a device class filter and enter a chain of delayed looks, which ends
 * when a level is found, the device has gone or the delays run out. The chain sends its result
 * through the stored callback, so events need start() first. Reading a device is static and keeps
 * no state, which lets currentBattery() take the same readings at once, without waiting or raising
 * an event.
 */
#include "Zazur/system/AirPodsMonitor.h"

#include "Zazur/system/PropertyValues.h"

#include <QMetaType>
#include <QPointer>

#include <climits>

namespace zazur {


AirPodsMonitor::AirPodsMonitor(std::shared_ptr<platform::Bluetooth> bluetooth, Clock& clock)
    : bluetooth_(std::move(bluetooth)), clock_(clock), pendingLooks_(clock) {}

void AirPodsMonitor::start(Callback onEvent) {
  onEvent_ = std::move(onEvent);
  QPointer<AirPodsMonitor> self = this;
  connectNotification_ = bluetooth_->registerForConnectNotifications([self](platform::BluetoothDevicePtr device) {
    if (self) self->deviceDidConnect(device);
  });
}

void AirPodsMonitor::stop() {
  connectNotification_.cancel();
  // A look already scheduled can still run after this; it finds no callback and sends nothing.
  onEvent_ = nullptr;
}

std::optional<int> AirPodsMonitor::level(const platform::BluetoothDevice& device, const QString& key) {
  if (!device.respondsTo(key)) return std::nullopt;
  const auto n = property::numberAsInteger(device.value(key));
  if (!n) return std::nullopt;
  if (*n < AirPodsBattery::minValidLevel || *n > AirPodsBattery::maxValidLevel) return std::nullopt;
  return AirPodsBattery::normalizedLevel(int(*n));
}

std::optional<int> AirPodsMonitor::productID(const platform::BluetoothDevice& device) {
  const QString key = QStringLiteral("productID");
  if (!device.respondsTo(key)) return std::nullopt;
  const auto n = property::numberAsInteger(device.value(key));
  // The range test comes before the narrowing, so a number too large for int gives no ID instead
  // of a different one.
  if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
  return int(*n);
}

AirPodsBattery AirPodsMonitor::reading(const platform::BluetoothDevice& device) {
  AirPodsBattery b;
  // The fallback name also goes to identifyHeadphone below, so it takes part in choosing the model
  // when a device has no name.
  b.deviceName = device.name().value_or(QStringLiteral("AirPods"));
  b.left = level(device, QStringLiteral("batteryPercentLeft"));
  b.right = level(device, QStringLiteral("batteryPercentRight"));
  b.caseLevel = level(device, QStringLiteral("batteryPercentCase"));
  b.single = level(device, QStringLiteral("batteryPercentSingle"));
  b.model = identifyHeadphone(productID(device), b.deviceName);
  return b;
}

void AirPodsMonitor::deviceDidConnect(const platform::BluetoothDevicePtr& device) {
  if (!device || device->deviceClassMajor() != platform::Bluetooth::audioVideoMajorClass) return;
  // Each delay counts from the look before it: the looks fall 1.5 s and 1.5 + 2.5 = 4 s after the
  // connection.
  readBattery(device, {1.5, 2.5});
}

void AirPodsMonitor::readBattery(platform::BluetoothDevicePtr device, std::vector<double> delays) {
  // Reached directly from the last failed look, with no further wait. The device is read once more
  // and reported even without levels, provided it is still connected.
  if (delays.empty()) {
    logger_.debug(QStringLiteral("Connected device reported no battery levels"));
    if (device->isConnected() && onEvent_) onEvent_(OverlayEvent::AirPods{reading(*device)});
    return;
  }
  const double d = delays.front();
  delays.erase(delays.begin());
  QPointer<AirPodsMonitor> self = this;
  // The remaining delays are copied into the task, so each look carries its own shorter list:
  // {1.5, 2.5}, then {2.5}, then empty.
  pendingLooks_.schedule(d, [self, device, delays] {
    if (!self) return;
    if (!device->isConnected()) return;
    const auto r = reading(*device);
    if (r.hasAnyReading()) {
      if (self->onEvent_) self->onEvent_(OverlayEvent::AirPods{r});
      return;
    }
    self->readBattery(device, delays);
  });
}

std::optional<AirPodsBattery> AirPodsMonitor::currentBattery() const {
  const auto devices = bluetooth_->pairedDevices().value_or(std::vector<platform::BluetoothDevicePtr>{});
  for (const auto& d : devices) {
    if (!d || !d->isConnected() || d->deviceClassMajor() != platform::Bluetooth::audioVideoMajorClass) continue;
    const auto r = reading(*d);
    if (r.hasAnyReading()) return r;
  }
  return std::nullopt;
}

}  // namespace zazur
