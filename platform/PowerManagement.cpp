/*
 * Holds power sources, low-power mode and assertions in memory and calls the matching observers
 * synchronously whenever a setter changes or posts something. The three observer lists share one
 * id counter and one way of subscribing, in which the token removes the entry. The power sources
 * can also come from a power-supply folder, polled on a clock and passed through the same setter,
 * so observers see no difference between the two origins.
 */
#include "platform/PowerManagement.h"

#include <QDir>
#include <QFile>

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
  // The list is a member of this object, so the raw pointer is valid exactly as long as `alive`
  // can be locked.
  Observers* target = &list;
  return Subscription([alive, target, id] {
    if (alive.lock()) target->erase(id);
  });
}

void SimulatedPowerManagement::notify(const Observers& list) {
  // Observers may subscribe or cancel while being called; the copy keeps the loop valid, though
  // one cancelled during the round may still be called.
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
  // Stored before notifying, because observers usually read the descriptions back from their
  // callback.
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

namespace {
QString readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // These files end in a newline, so trimming is what lets the exact comparisons and toInt() work.
  // A file that can't be opened reads as empty text, which matches no type or status.
  return QString::fromUtf8(f.read(256)).trimmed();
}
}  // namespace

std::optional<QVariantList> SimulatedPowerManagement::readPowerSupplies(const QString& root) {
  const QDir dir(root);
  if (!dir.exists()) return std::nullopt;
  bool onAC = false;
  std::optional<QVariantMap> battery;
  // Sorted by name so that the choice is stable: of BAT0 and BAT1, the first with a usable
  // capacity wins. The loop goes on after finding it, since an adapter that sorts later still
  // decides the power state.
  for (const auto& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString path = dir.filePath(name);
    const QString type = readText(path + QStringLiteral("/type"));
    if (type == QLatin1String("Mains") || type == QLatin1String("USB")) {
      if (readText(path + QStringLiteral("/online")) == QLatin1String("1")) onAC = true;
      continue;
    }
    // Batteries of connected devices (a mouse, a headset) say scope "Device".
    if (type != QLatin1String("Battery") || readText(path + QStringLiteral("/scope")) == QLatin1String("Device") ||
        battery)
      continue;
    bool ok = false;
    const int capacity = readText(path + QStringLiteral("/capacity")).toInt(&ok);
    if (!ok || capacity < 0) continue;
    const QString status = readText(path + QStringLiteral("/status"));
    battery = internalBattery(capacity, 100, status == QLatin1String("Charging"), false);
    // A charging or full battery counts as external power even when no adapter reports itself
    // online.
    if (status == QLatin1String("Charging") || status == QLatin1String("Full")) onAC = true;
  }
  // An existing folder without a battery gives an empty list, unlike a missing folder, which gives
  // nothing at all.
  if (!battery) return QVariantList{};
  battery->insert(QStringLiteral("Power Source State"),
                  onAC ? QStringLiteral("AC Power") : QStringLiteral("Battery Power"));
  return QVariantList{*battery};
}

void SimulatedPowerManagement::followPowerSupplies(const QString& root, Clock& clock, double interval) {
  // The first read is stored without notifying; only later differences reach the observers.
  sources_ = readPowerSupplies(root);
  std::weak_ptr<bool> alive = alive_;
  supplyPoll_ = clock.scheduleRepeating(interval, interval, [this, alive, root] {
    if (!alive.lock()) return;
    auto next = readPowerSupplies(root);
    // Unchanged readings stay silent. Descriptions set by hand while following are replaced at the
    // next poll if they differ from the folder's.
    if (next != sources_) setPowerSources(std::move(next));
  });
}

}  // namespace zazur::platform
