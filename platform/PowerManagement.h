#pragma once
// Power sources, low-power mode, the workspace's wake notification and
// power-management assertions. Notifications are delivered on the main
// thread. The simulated implementation holds the power-source descriptions
// (dictionaries with the keys "Type", "Current Capacity", "Max Capacity",
// "Is Charging", "Power Source State") and the held assertions.

#include "core/shell/Clock.h"
#include "core/shell/Subscription.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zazur::platform {

class PowerManagement {
 public:
  virtual ~PowerManagement() = default;
  // The description dictionary of every power source, in list order; nothing
  // when the power-sources information or its list is missing.
  virtual std::optional<QVariantList> powerSourceDescriptions() = 0;
  // The power-source change notification; an inactive token when the
  // notification source cannot be created.
  [[nodiscard]] virtual Subscription observePowerSources(std::function<void()> onChange) = 0;

  virtual bool isLowPowerModeEnabled() = 0;
  [[nodiscard]] virtual Subscription observePowerState(std::function<void()> onChange) = 0;

  // The workspace's did-wake notification.
  [[nodiscard]] virtual Subscription observeDidWake(std::function<void()> onWake) = 0;

  // Creates an assertion ("PreventUserIdleDisplaySleep", level 255 = on);
  // its identifier, or nothing when the creation fails.
  virtual std::optional<std::uint32_t> createAssertion(const QString& type, int level, const QString& name) = 0;
  virtual void releaseAssertion(std::uint32_t id) = 0;
};

class SimulatedPowerManagement final : public PowerManagement {
 public:
  struct Assertion {
    QString type;
    int level = 0;
    QString name;
  };

  SimulatedPowerManagement();
  std::optional<QVariantList> powerSourceDescriptions() override;
  Subscription observePowerSources(std::function<void()> onChange) override;
  bool isLowPowerModeEnabled() override { return lowPower_; }
  Subscription observePowerState(std::function<void()> onChange) override;
  Subscription observeDidWake(std::function<void()> onWake) override;
  std::optional<std::uint32_t> createAssertion(const QString& type, int level, const QString& name) override;
  void releaseAssertion(std::uint32_t id) override;

  // An internal battery description.
  static QVariantMap internalBattery(int current, int max, bool charging, bool onAC);
  // Replaces the descriptions (nothing = information missing) and notifies.
  void setPowerSources(std::optional<QVariantList> descriptions);
  // Replaces the internal battery with one at `percent` of 100 and notifies.
  void setBattery(int percent, bool charging, bool onAC);
  void setNotificationUnavailable(bool unavailable) { notificationUnavailable_ = unavailable; }
  void setLowPowerMode(bool enabled);  // posts the power-state notification
  void postPowerStateChanged();
  void wake();
  void setAssertionsFail(bool fail) { assertionsFail_ = fail; }
  const std::map<std::uint32_t, Assertion>& heldAssertions() const { return assertions_; }

  // The machine's own batteries and adapters under a power-supply folder
  // (/sys/class/power_supply): an internal battery description when one is
  // there, nothing otherwise.
  static std::optional<QVariantList> readPowerSupplies(const QString& root);
  // Follows the power-supply folder: read now and every `interval` seconds,
  // notifying when the descriptions change.
  void followPowerSupplies(const QString& root, Clock& clock, double interval = 5.0);
  // Stops following the power-supply folder (a better source took over).
  void stopFollowingPowerSupplies() { supplyPoll_.cancel(); }
  int assertionsCreated() const { return created_; }

 private:
  using Observers = std::map<int, std::function<void()>>;
  Subscription add(Observers& list, std::function<void()> fn);
  static void notify(const Observers& list);

  std::optional<QVariantList> sources_;
  bool notificationUnavailable_ = false;
  bool lowPower_ = false;
  bool assertionsFail_ = false;
  Observers powerObservers_, stateObservers_, wakeObservers_;
  int nextObserver_ = 0;
  std::map<std::uint32_t, Assertion> assertions_;
  std::uint32_t nextAssertion_ = 100;
  int created_ = 0;
  Subscription supplyPoll_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
