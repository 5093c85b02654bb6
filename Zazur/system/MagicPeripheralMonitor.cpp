/*
 * Reads battery levels of matching peripherals from the registry and turns them into connect and
 * low-battery events. Services arrive in two ways: first-match notifications, which lead to
 * delayed reads after a connect, and a repeating check over all services that match. Both use
 * reading() and share alerts_, which remembers levels by id and decides whether an event is due.
 */
#include "Zazur/system/MagicPeripheralMonitor.h"

#include "Zazur/system/PropertyValues.h"

#include <QMetaType>
#include <QPointer>

namespace zazur {


MagicPeripheralMonitor::MagicPeripheralMonitor(std::shared_ptr<platform::PeripheralRegistry> registry,
                                               std::shared_ptr<platform::PowerManagement> power, Clock& clock)
    : registry_(std::move(registry)), power_(std::move(power)), clock_(clock), timer_(clock), pendingLooks_(clock) {}

// Gives nothing unless the product is of a recognised kind and the level lies in 0 to 100, so
// callers can treat an empty result as "no battery known".
std::optional<MagicPeripheralMonitor::Reading> MagicPeripheralMonitor::reading(const platform::RegistryService& service) {
  const auto product = property::text(service.property(QStringLiteral("Product")));
  if (!product) return std::nullopt;
  const auto kind = identifyPeripheral(*product);
  if (!kind) return std::nullopt;
  const auto level = property::numberAsInteger(service.property(QStringLiteral("BatteryPercent")));
  if (!level || *level < 0 || *level > 100) return std::nullopt;
  // The id falls back from address to serial number to product name. With only the name left, two
  // devices of the same product share one id.
  QString id = property::text(service.property(QStringLiteral("DeviceAddress")))
                   .value_or(property::text(service.property(QStringLiteral("SerialNumber"))).value_or(*product));
  return Reading{id, *product, *kind, int(*level)};
}

void MagicPeripheralMonitor::start(Callback onEvent) {
  onEvent_ = std::move(onEvent);
  QPointer<MagicPeripheralMonitor> self = this;
  auto match = registry_->watchFirstMatch(serviceClass, [self](std::vector<platform::RegistryServicePtr> services) {
    if (self) self->servicesAppeared(services, true);
  });
  // If the watch can't be set up, neither the level check nor the wake observer is started.
  if (!match.portCreated) return;
  if (match.status != 0) {
    logger_.error(QStringLiteral("Could not watch peripherals: %1").arg(match.status));
    return;
  }
  matchIterator_ = std::move(match.token);
  // Runs before the timer starts, so the levels found now are on record as the baseline when the
  // first check comes.
  servicesAppeared(match.present, false);
  timer_.start(checkInterval, checkInterval, [this] { checkLevels(); });
  wakeObserver_ = power_->observeDidWake([self] {
    if (self) self->alerts_.didWake(self->clock_.now());
  });
}

void MagicPeripheralMonitor::stop() {
  timer_.stop();
  wakeObserver_.cancel();
  matchIterator_.cancel();
  onEvent_ = nullptr;
}

void MagicPeripheralMonitor::servicesAppeared(const std::vector<platform::RegistryServicePtr>& services,
                                              bool announce) {
  for (const auto& service : services) {
    if (!service) continue;
    if (announce) {
      readAfterConnect(service, readDelays);
    } else if (auto r = reading(*service)) {
      alerts_.baseline(r->id, r->level);
    }
  }
}

// Takes one delay per attempt and passes the rest on. With {2.0, 3.0} the first look comes 2 s
// after the connect and the second 3 s after that, about 5 s in all; an empty list ends the
// attempts.
void MagicPeripheralMonitor::readAfterConnect(platform::RegistryServicePtr service, std::vector<double> delays) {
  if (delays.empty()) {
    logger_.debug(QStringLiteral("Connected peripheral reported no battery level"));
    return;
  }
  const double d = delays.front();
  delays.erase(delays.begin());
  QPointer<MagicPeripheralMonitor> self = this;
  pendingLooks_.schedule(d, [self, service, delays] {
    // stop() clears onEvent_, which also ends looks that are still pending.
    if (!self || !self->onEvent_) return;
    if (auto r = reading(*service)) {
      if (auto reason = self->alerts_.connected(r->id, r->level, self->clock_.now()))
        self->onEvent_(OverlayEvent::Peripheral{PeripheralBattery{r->name, r->kind, r->level, *reason}});
      // One successful reading ends the attempts, even when alerts_ found no reason to announce
      // it.
      return;
    }
    self->readAfterConnect(service, delays);
  });
}

void MagicPeripheralMonitor::checkLevels() {
  const auto services = registry_->matchingServices(serviceClass);
  if (!services) return;
  for (const auto& service : *services) {
    if (!service) continue;
    auto r = reading(*service);
    // record() stands before the onEvent_ test so that the level is noted whether or not a
    // callback is set.
    if (r && alerts_.tracker.record(r->id, r->level) && onEvent_)
      onEvent_(OverlayEvent::Peripheral{PeripheralBattery{r->name, r->kind, r->level, PeripheralBattery::Reason::low}});
  }
}

}  // namespace zazur
