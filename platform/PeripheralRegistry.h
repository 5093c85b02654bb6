#pragma once
// The I/O registry's HID event services ("AppleDeviceManagementHIDEventService")
// with their properties ("Product", "BatteryPercent", "DeviceAddress",
// "SerialNumber"), first-match notifications on the main run loop, and the
// list of services matching a class. The simulated implementation holds the
// services that tests attach, detach and discharge.

#include "core/shell/Subscription.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zazur::platform {

class RegistryService {
 public:
  virtual ~RegistryService() = default;
  // A registry property (invalid when the service has none).
  virtual QVariant property(const QString& key) const = 0;
};

using RegistryServicePtr = std::shared_ptr<RegistryService>;

class PeripheralRegistry {
 public:
  virtual ~PeripheralRegistry() = default;

  struct FirstMatch {
    bool portCreated = false;  // the notification port could be created
    int status = 0;  // the registration's result, 0 on success
    Subscription token;  // the armed notification (ends it when released)
    std::vector<RegistryServicePtr> present;  // the services already there (the first drain)
  };
  // Arms a first-match notification for services of `serviceClass`; each
  // later match is handed to `onMatch` on the main thread.
  virtual FirstMatch watchFirstMatch(const QString& serviceClass,
                                     std::function<void(std::vector<RegistryServicePtr>)> onMatch) = 0;
  // The services now matching `serviceClass`; nothing when the query fails.
  virtual std::optional<std::vector<RegistryServicePtr>> matchingServices(const QString& serviceClass) = 0;
};

class SimulatedRegistryService final : public RegistryService {
 public:
  explicit SimulatedRegistryService(QVariantMap properties) : properties_(std::move(properties)) {}
  QVariant property(const QString& key) const override { return properties_.value(key); }
  void setProperty(const QString& key, QVariant value) { properties_.insert(key, std::move(value)); }
  void removeProperty(const QString& key) { properties_.remove(key); }

 private:
  QVariantMap properties_;
};

class SimulatedPeripheralRegistry final : public PeripheralRegistry {
 public:
  static inline const QString hidEventServiceClass = QStringLiteral("AppleDeviceManagementHIDEventService");

  FirstMatch watchFirstMatch(const QString& serviceClass,
                             std::function<void(std::vector<RegistryServicePtr>)> onMatch) override;
  std::optional<std::vector<RegistryServicePtr>> matchingServices(const QString& serviceClass) override;

  // A peripheral's service with its product name, battery and address.
  static QVariantMap peripheral(const QString& product, std::optional<int> battery, const QString& address);
  // Adds a service of the HID event class and notifies first-match watchers.
  std::shared_ptr<SimulatedRegistryService> attach(QVariantMap properties);
  void detach(const std::shared_ptr<SimulatedRegistryService>& service);

  void setPortUnavailable(bool unavailable) { portUnavailable_ = unavailable; }
  void setRegistrationStatus(int status) { registrationStatus_ = status; }
  void setMatchingFails(bool fails) { matchingFails_ = fails; }
  int watcherCount() const { return int(watchers_.size()); }

 private:
  std::vector<std::shared_ptr<SimulatedRegistryService>> services_;
  std::map<int, std::function<void(std::vector<RegistryServicePtr>)>> watchers_;
  int nextWatcher_ = 0;
  bool portUnavailable_ = false;
  int registrationStatus_ = 0;
  bool matchingFails_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
