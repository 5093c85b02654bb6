#include "platform/PowerManagement.h"

namespace zazur::platform {

SimulatedPowerManagement::SimulatedPowerManagement() {
  sources_ = QVariantList{internalBattery(80, 100, false, false)};
}

QVariantMap SimulatedPowerManagement::internalBattery(int current, int max, bool charging, bool onAC) {
  return QVariantMap{{QStringLiteral("Type"), QStringLiteral("InternalBattery")},
                     {QStringLiteral("Current Capacity"), current},
                     {QStringLiteral("Max Capacity"), max},
                     {QStringLiteral("Is Charging"), charging},
                     {QStringLiteral("Power Source State"),
                      onAC ? QStringLiteral("AC Power") : QStringLiteral("Battery Power")}};
}

std::optional<QVariantList> SimulatedPowerManagement::powerSourceDescriptions() { return sources_; }

Subscription SimulatedPowerManagement::add(Observers& list, std::function<void()> fn) {
  const int id = nextObserver_++;
  list[id] = std::move(fn);
  std::weak_ptr<bool> alive = alive_;
  Observers* target = &list;
  return Subscription([alive, target, id] {
    if (alive.lock()) target->erase(id);
  });
}

void SimulatedPowerManagement::notify(const Observers& list) {
  const auto copy = list;
  for (auto& [id, fn] : copy) fn();
}

Subscription SimulatedPowerManagement::observePowerSources(std::function<void()> onChange) {
  if (notificationUnavailable_) return Subscription();
  return add(powerObservers_, std::move(onChange));
}

Subscription SimulatedPowerManagement::observePowerState(std::function<void()> onChange) {
  return add(stateObservers_, std::move(onChange));
}

Subscription SimulatedPowerManagement::observeDidWake(std::function<void()> onWake) {
  return add(wakeObservers_, std::move(onWake));
}

std::optional<std::uint32_t> SimulatedPowerManagement::createAssertion(const QString& type, int level,
                                                                       const QString& name) {
  if (assertionsFail_) return std::nullopt;
  const auto id = nextAssertion_++;
  assertions_[id] = Assertion{type, level, name};
  ++created_;
  return id;
}

void SimulatedPowerManagement::releaseAssertion(std::uint32_t id) { assertions_.erase(id); }

void SimulatedPowerManagement::setPowerSources(std::optional<QVariantList> descriptions) {
  sources_ = std::move(descriptions);
  notify(powerObservers_);
}

void SimulatedPowerManagement::setBattery(int percent, bool charging, bool onAC) {
  setPowerSources(QVariantList{internalBattery(percent, 100, charging, onAC)});
}

void SimulatedPowerManagement::setLowPowerMode(bool enabled) {
  lowPower_ = enabled;
  postPowerStateChanged();
}

void SimulatedPowerManagement::postPowerStateChanged() { notify(stateObservers_); }

void SimulatedPowerManagement::wake() { notify(wakeObservers_); }

}  // namespace zazur::platform
