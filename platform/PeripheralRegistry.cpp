/*
 * Keeps the services and the first-match callbacks in memory and runs those callbacks
 * synchronously inside attach(). A watch returns the services already there and arms a callback
 * for later ones, which stays armed until its token ends. Detaching a service only shortens the
 * list and notifies nobody.
 */
#include "platform/PeripheralRegistry.h"

namespace zazur::platform {

PeripheralRegistry::FirstMatch SimulatedPeripheralRegistry::watchFirstMatch(
    const QString& serviceClass, std::function<void(std::vector<RegistryServicePtr>)> onMatch) {
  FirstMatch result;
  if (portUnavailable_) return result;
  result.portCreated = true;
  result.status = registrationStatus_;
  if (registrationStatus_ != 0) return result;
  if (serviceClass == hidEventServiceClass) result.present.assign(services_.begin(), services_.end());
  const int id = nextWatcher_++;
  // A watch for another class still takes a slot, so watcherCount() includes it, but its empty
  // function makes attach() pass over it.
  watchers_[id] = serviceClass == hidEventServiceClass ? std::move(onMatch)
                                                       : std::function<void(std::vector<RegistryServicePtr>)>();
  // The token may outlive the registry; the expired weak pointer then keeps it from touching the
  // destroyed map.
  std::weak_ptr<bool> alive = alive_;
  result.token = Subscription([this, alive, id] {
    if (alive.lock()) watchers_.erase(id);
  });
  return result;
}

std::optional<std::vector<RegistryServicePtr>> SimulatedPeripheralRegistry::matchingServices(
    const QString& serviceClass) {
  if (matchingFails_) return std::nullopt;
  if (serviceClass != hidEventServiceClass) return std::vector<RegistryServicePtr>{};
  return std::vector<RegistryServicePtr>(services_.begin(), services_.end());
}

QVariantMap SimulatedPeripheralRegistry::peripheral(const QString& product, std::optional<int> battery,
                                                    const QString& address) {
  QVariantMap p{{QStringLiteral("Product"), product}};
  if (battery) p.insert(QStringLiteral("BatteryPercent"), *battery);
  if (!address.isEmpty()) p.insert(QStringLiteral("DeviceAddress"), address);
  return p;
}

std::shared_ptr<SimulatedRegistryService> SimulatedPeripheralRegistry::attach(QVariantMap properties) {
  auto s = std::make_shared<SimulatedRegistryService>(std::move(properties));
  services_.push_back(s);
  // A callback may add or end watches, which would upset a loop over the live map.
  const auto copy = watchers_;
  for (auto& [id, fn] : copy)
    if (fn) fn({s});
  return s;
}

void SimulatedPeripheralRegistry::detach(const std::shared_ptr<SimulatedRegistryService>& service) {
  std::erase(services_, service);
}

}  // namespace zazur::platform
