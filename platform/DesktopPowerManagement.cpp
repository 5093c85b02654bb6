/*
 * Feeds battery, power profile and wake-up news from D-Bus into the twin, which holds the state
 * and tells the observers. Signals from UPower only trigger a fresh reading, while profile signals
 * carry the new value themselves. Assertions go the other way: the twin creates the id, then the
 * screen saver is asked for an inhibition whose cookie arrives later. An id is in waiting_ until
 * that answer and in cookies_ after it, which lets a release at either moment undo the inhibition.
 */
#include "platform/DesktopPowerManagement.h"

#include "platform/DBusCalls.h"

#include <QDBusMessage>

#include <cmath>

namespace zazur::platform {

namespace {
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kDevice = QStringLiteral("org.freedesktop.UPower.Device");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kProfilesPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString kNewProfilesPath = QStringLiteral("/org/freedesktop/UPower/PowerProfiles");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// UPower's own numbers for a device's Type and State. Any other state, full included, counts as
// not charging.
constexpr unsigned kBatteryType = 2;
constexpr unsigned kCharging = 1;
}  // namespace

DesktopPowerManagement::DesktopPowerManagement(QDBusConnection systemBus, QDBusConnection sessionBus,
                                               std::shared_ptr<SimulatedPowerManagement> twin, QObject* parent)
    : QObject(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)), twin_(std::move(twin)) {
  // Without a system bus the twin keeps its own readings; assertions still work, as they use the
  // session bus.
  if (!system_.isConnected()) return;
  system_.connect(upowerService, kUPowerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(upowerChanged(QDBusMessage)));
  system_.connect(upowerService, kDisplayDevice, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(upowerChanged(QDBusMessage)));
  // Read after subscribing, so a change between the two steps still brings a signal.
  refreshUPower();
  system_.connect(profilesService, kProfilesPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(profilesChanged(QDBusMessage)));
  system_.connect(newProfilesService, kNewProfilesPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(profilesChanged(QDBusMessage)));
  // The daemon may be on the bus under its older or its newer name, so both are asked; an invalid
  // answer changes nothing.
  readProfile(profilesService, kProfilesPath);
  readProfile(newProfilesService, kNewProfilesPath);
  system_.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
}

DesktopPowerManagement::~DesktopPowerManagement() {
  // Inhibitions end with the process anyway; release them in order.
  for (const auto& [id, cookie] : cookies_) {
    auto call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("UnInhibit"));
    call << cookie;
    // NoBlock sends the call without waiting for an answer, so a hung screen saver cannot delay
    // the shutdown.
    session_.call(call, QDBus::NoBlock);
  }
}

// Several properties change together: one reading for all of them.
void DesktopPowerManagement::upowerChanged(const QDBusMessage&) {
  if (refreshPending_) return;
  refreshPending_ = true;
  // Queued, so signals already being handled in this turn find refreshPending_ set and add no
  // reading of their own.
  QMetaObject::invokeMethod(this, [this] { refreshUPower(); }, Qt::QueuedConnection);
}

void DesktopPowerManagement::refreshUPower() {
  // Cleared before the calls go out: a change that arrives while the answers are awaited then
  // queues another reading.
  refreshPending_ = false;
  dbus::getProperty(system_, upowerService, kUPowerPath, upowerService, QStringLiteral("OnBattery"), this,
                    [this](const QVariant& onBattery) {
                      if (!onBattery.isValid()) return;  // no UPower: the folder reader stays
                      dbus::getAllProperties(
                          system_, upowerService, kDisplayDevice, kDevice, this,
                          [this, onAC = !onBattery.toBool()](const QVariantMap& device) {
                            // The folder reader is stopped once, at the first device answer, so
                            // that two sources do not overwrite each other's descriptions.
                            if (!followsUPower_) {
                              followsUPower_ = true;
                              twin_->stopFollowingPowerSupplies();
                            }
                            QVariantList sources;
                            // A machine without a battery ends up with an empty list, which is a
                            // valid answer and not the same as no value.
                            if (device.value(QStringLiteral("IsPresent")).toBool() &&
                                device.value(QStringLiteral("Type")).toUInt() == kBatteryType) {
                              // Clamped before rounding: 79.6 gives 80, and 120 gives 100.
                              const int percent = int(std::lround(
                                  std::clamp(device.value(QStringLiteral("Percentage")).toDouble(), 0.0, 100.0)));
                              const bool charging = device.value(QStringLiteral("State")).toUInt() == kCharging;
                              sources << SimulatedPowerManagement::internalBattery(percent, 100, charging, onAC);
                            }
                            // An unchanged reading is not set again. An empty list still differs
                            // from no value, so a first empty answer does get through.
                            if (twin_->powerSourceDescriptions() != std::optional(sources))
                              twin_->setPowerSources(sources);
                          });
                    });
}

// The service name serves as the interface name too, since the daemon uses one name for both.
void DesktopPowerManagement::readProfile(const QString& service, const QString& path) {
  dbus::getProperty(system_, service, path, service, QStringLiteral("ActiveProfile"), this, [this](const QVariant& v) {
    if (v.isValid()) applyProfile(v.toString());
  });
}

void DesktopPowerManagement::profilesChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  // The signal carries the interface, the changed values and the invalidated names; the second is
  // the one needed here.
  if (args.size() < 2) return;
  const QVariantMap changed = dbus::plain(args[1]).toMap();
  if (const auto it = changed.find(QStringLiteral("ActiveProfile")); it != changed.end())
    applyProfile(it.value().toString());
}

void DesktopPowerManagement::applyProfile(const QString& profile) {
  // Every other profile, such as balanced or performance, means low-power mode is off.
  const bool saving = profile == QLatin1String("power-saver");
  if (saving != twin_->isLowPowerModeEnabled()) twin_->setLowPowerMode(saving);
}

void DesktopPowerManagement::prepareForSleep(bool starting) {
  // logind sends true before the sleep and false after it; only the latter is a wake-up.
  if (!starting) twin_->wake();
}

std::optional<std::uint32_t> DesktopPowerManagement::createAssertion(const QString& type, int level,
                                                                     const QString& name) {
  const auto id = twin_->createAssertion(type, level, name);
  // The caller gets the twin's id whether or not the screen saver can be asked, so a missing
  // session bus does not fail the assertion.
  if (!id || !session_.isConnected()) return id;
  waiting_.insert(*id);
  auto call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("Inhibit"));
  call << QStringLiteral("Zazur") << name;
  dbus::callAsync(session_, call, this, [this, id = *id](const QDBusMessage& reply) {
    // Erased before the error check, so a failed call leaves no id waiting. If assertion 7 is
    // released before cookie 42 arrives, nothing is erased here, held is false and 42 is given
    // back below.
    const bool held = waiting_.erase(id) > 0;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    const std::uint32_t cookie = reply.arguments().first().toUInt();
    if (held) {
      cookies_[id] = cookie;
      return;
    }
    // Released before the answer came: give it back at once.
    auto release = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("UnInhibit"));
    release << cookie;
    dbus::callAsync(session_, release, this);
  });
  return id;
}

// Works at any stage: an id still waiting is dropped for the reply handler to notice, and one with
// a cookie is released here.
void DesktopPowerManagement::releaseAssertion(std::uint32_t id) {
  twin_->releaseAssertion(id);
  waiting_.erase(id);
  const auto it = cookies_.find(id);
  if (it == cookies_.end()) return;
  auto call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("UnInhibit"));
  call << it->second;
  // Erased once the cookie is in the call, so the destructor does not release it a second time.
  cookies_.erase(it);
  dbus::callAsync(session_, call, this);
}

}  // namespace zazur::platform
