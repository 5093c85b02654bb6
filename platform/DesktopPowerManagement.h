#pragma once
// Power on this desktop, each part from the desktop's own service where it
// is on the bus, over the in-memory bookkeeping of the simulated twin:
// - battery and adapter from UPower's display device and OnBattery (the
//   power-supply folder reader stays until UPower answers);
// - low-power mode while power-profiles-daemon's profile is "power-saver";
// - the did-wake notification when logind reports the end of a sleep;
// - an assertion held as an org.freedesktop.ScreenSaver inhibition (its
//   cookie released with the assertion).
// Every call is asynchronous; changes are gathered and delivered once per
// turn of the event loop, on the main thread.

#include "platform/PowerManagement.h"

#include <QDBusConnection>
#include <QObject>

#include <map>
#include <set>

class QDBusMessage;

namespace zazur::platform {

class DesktopPowerManagement final : public QObject, public PowerManagement {
  Q_OBJECT
 public:
  static inline const QString upowerService = QStringLiteral("org.freedesktop.UPower");
  static inline const QString profilesService = QStringLiteral("net.hadess.PowerProfiles");
  static inline const QString newProfilesService = QStringLiteral("org.freedesktop.UPower.PowerProfiles");

  // `twin` keeps the descriptions, observers and assertions; it may already
  // follow the power-supply folder.
  DesktopPowerManagement(QDBusConnection systemBus, QDBusConnection sessionBus,
                         std::shared_ptr<SimulatedPowerManagement> twin, QObject* parent = nullptr);
  ~DesktopPowerManagement() override;

  std::optional<QVariantList> powerSourceDescriptions() override { return twin_->powerSourceDescriptions(); }
  Subscription observePowerSources(std::function<void()> onChange) override {
    return twin_->observePowerSources(std::move(onChange));
  }
  bool isLowPowerModeEnabled() override { return twin_->isLowPowerModeEnabled(); }
  Subscription observePowerState(std::function<void()> onChange) override {
    return twin_->observePowerState(std::move(onChange));
  }
  Subscription observeDidWake(std::function<void()> onWake) override { return twin_->observeDidWake(std::move(onWake)); }
  std::optional<std::uint32_t> createAssertion(const QString& type, int level, const QString& name) override;
  void releaseAssertion(std::uint32_t id) override;

  // UPower answered: the descriptions come from it (tests).
  bool followsUPower() const { return followsUPower_; }
  // The screen saver's cookies of the held assertions (tests).
  std::map<std::uint32_t, std::uint32_t> inhibitCookies() const { return cookies_; }

 private slots:
  void upowerChanged(const QDBusMessage& message);
  void profilesChanged(const QDBusMessage& message);
  void prepareForSleep(bool starting);

 private:
  void refreshUPower();
  void readProfile(const QString& service, const QString& path);
  void applyProfile(const QString& profile);

  QDBusConnection system_, session_;
  std::shared_ptr<SimulatedPowerManagement> twin_;
  bool followsUPower_ = false;
  bool refreshPending_ = false;
  std::map<std::uint32_t, std::uint32_t> cookies_;  // assertion → cookie
  std::set<std::uint32_t> waiting_;                 // created, cookie not yet known
};

}  // namespace zazur::platform
