#pragma once
// Tells the notch when headphones connect over Bluetooth and how charged
// they are: one airPods event per connection, after looks at 1.5 s and then
// 2.5 s later, with or without levels. Any device of the audio/video major
// class counts.

#include "Zazur/system/OverlayEventSource.h"
#include "Zazur/system/PendingTasks.h"
#include "core/overlay/AccessoryReadings.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "platform/Bluetooth.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace zazur {

class AirPodsMonitor final : public QObject, public OverlayEventSource {
 public:
  explicit AirPodsMonitor(std::shared_ptr<platform::Bluetooth> bluetooth, Clock& clock = Clock::system());

  void start(Callback onEvent) override;
  void stop() override;

  // The reading of the first connected headset that reports a level.
  std::optional<AirPodsBattery> currentBattery() const;

  static AirPodsBattery reading(const platform::BluetoothDevice& device);
  static std::optional<int> level(const platform::BluetoothDevice& device, const QString& key);
  static std::optional<int> productID(const platform::BluetoothDevice& device);

 private:
  void deviceDidConnect(const platform::BluetoothDevicePtr& device);
  void readBattery(platform::BluetoothDevicePtr device, std::vector<double> remainingDelays);

  std::shared_ptr<platform::Bluetooth> bluetooth_;
  Clock& clock_;
  Logger logger_{"AirPods"};
  Callback onEvent_;
  Subscription connectNotification_;
  PendingTasks pendingLooks_;
};

}  // namespace zazur
