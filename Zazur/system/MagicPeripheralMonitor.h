#pragma once
// Announces a mouse, keyboard or trackpad that reports a battery when it
// connects, and warns when its battery runs low (a check every 300 s).
// Devices present at start are only taken as a baseline.

#include "Zazur/system/OverlayEventSource.h"
#include "Zazur/system/PendingTasks.h"
#include "Zazur/system/RepeatingTimer.h"
#include "core/overlay/PeripheralAlerts.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "platform/PeripheralRegistry.h"
#include "platform/PowerManagement.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace zazur {

class MagicPeripheralMonitor final : public QObject, public OverlayEventSource {
 public:
  static inline const QString serviceClass = QStringLiteral("AppleDeviceManagementHIDEventService");
  static constexpr double checkInterval = 300;
  static inline const std::vector<double> readDelays = {2.0, 3.0};

  struct Reading {
    QString id;
    QString name;
    PeripheralKind kind;
    int level;
  };

  MagicPeripheralMonitor(std::shared_ptr<platform::PeripheralRegistry> registry,
                         std::shared_ptr<platform::PowerManagement> power, Clock& clock = Clock::system());

  void start(Callback onEvent) override;
  void stop() override;

  static std::optional<Reading> reading(const platform::RegistryService& service);
  const PeripheralAlerts& alerts() const { return alerts_; }

 private:
  void servicesAppeared(const std::vector<platform::RegistryServicePtr>& services, bool announce);
  void readAfterConnect(platform::RegistryServicePtr service, std::vector<double> remainingDelays);
  void checkLevels();

  std::shared_ptr<platform::PeripheralRegistry> registry_;
  std::shared_ptr<platform::PowerManagement> power_;
  Clock& clock_;
  Logger logger_{"Peripherals"};
  Callback onEvent_;
  Subscription matchIterator_;
  RepeatingTimer timer_;
  Subscription wakeObserver_;
  PeripheralAlerts alerts_;
  PendingTasks pendingLooks_;
};

}  // namespace zazur
