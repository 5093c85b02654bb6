/*
 * Follows two system bus services and copies their device state into in-memory twins, which answer
 * the queries. Each class subscribes to change signals first and then asks for the current
 * devices, so a device that appears in between is not lost. The start-up answer and the later
 * signals run through the same code (apply for BlueZ, read for UPower), which accepts the same
 * device twice. Both classes key their devices by D-Bus object path, and removal signals look them
 * up by that path.
 */
#include "platform/DesktopDevices.h"

#include "platform/DBusCalls.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <cmath>

namespace zazur::platform {

namespace {
const QString kDevice1 = QStringLiteral("org.bluez.Device1");
const QString kBattery1 = QStringLiteral("org.bluez.Battery1");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kUPowerDevice = QStringLiteral("org.freedesktop.UPower.Device");

// a{sa{sv}}: the interfaces of one object with their properties.
std::map<QString, QVariantMap> interfaces(const QDBusArgument& arg) {
  std::map<QString, QVariantMap> out;
  // Reading advances through the argument, so each begin needs its matching end before the caller
  // can go on with what follows.
  arg.beginMap();
  while (!arg.atEnd()) {
    QString name;
    QVariantMap values;
    arg.beginMapEntry();
    arg >> name >> values;
    arg.endMapEntry();
    // Values that are themselves containers come out still marshalled, so each one is unwrapped
    // before it is stored.
    for (auto it = values.begin(); it != values.end(); ++it) it.value() = dbus::plain(it.value());
    out[name] = values;
  }
  arg.endMap();
  return out;
}

QString pathOf(const QVariant& v) {
  // The path can arrive already converted or still marshalled; the cast below covers the second
  // form.
  if (v.userType() == qMetaTypeId<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
  return qdbus_cast<QDBusObjectPath>(v).path();
}
}  // namespace

// ---- BlueZ -------------------------------------------------------------

BluezBluetooth::BluezBluetooth(QDBusConnection systemBus, QObject* parent) : QObject(parent), bus_(std::move(systemBus)) {
  if (!bus_.isConnected()) return;
  bus_.connect(service, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), this,
               SLOT(interfacesAdded(QDBusMessage)));
  bus_.connect(service, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
               SLOT(interfacesRemoved(QDBusMessage)));
  // The empty path matches every object, because each device emits this signal from its own path.
  bus_.connect(service, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(propertiesChanged(QDBusMessage)));
  auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/"), kObjectManager,
                                             QStringLiteral("GetManagedObjects"));
  dbus::callAsync(bus_, call, this, [this](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    // The answer maps object paths to interface maps. interfaces consumes exactly the inner map,
    // which leaves the argument at the end of the current entry.
    arg.beginMap();
    while (!arg.atEnd()) {
      QDBusObjectPath path;
      arg.beginMapEntry();
      arg >> path;
      const auto ifaces = interfaces(arg);
      arg.endMapEntry();
      // The map is sorted by name, so Battery1 comes before Device1 and the level of a device not
      // yet known waits in pending_ until its Device1 values arrive.
      for (const auto& [name, values] : ifaces) apply(path.path(), name, values);
    }
    arg.endMap();
  });
}

void BluezBluetooth::interfacesAdded(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.size() < 2) return;
  const QString path = pathOf(args[0]);
  for (const auto& [name, values] : interfaces(args[1].value<QDBusArgument>())) apply(path, name, values);
}

void BluezBluetooth::interfacesRemoved(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.size() < 2) return;
  const QString path = pathOf(args[0]);
  const QStringList removed = args[1].toStringList();
  const auto it = devices_.find(path);
  if (it == devices_.end()) {
    // Nothing was listed for this path, so only the values collected for it have to go.
    if (removed.contains(kDevice1)) pending_.erase(path);
    return;
  }
  if (removed.contains(kDevice1)) {
    // The twin is told of the disconnection while it still has the device, and the map entry goes
    // last because it supplies the pointer for both calls.
    if (it->second->isConnected()) twin_.disconnect(it->second);
    twin_.removeDevice(it->second);
    devices_.erase(it);
  } else if (removed.contains(kBattery1)) {
    // Losing only the battery interface keeps the device listed and connected, just without a
    // level.
    it->second->removeProperty(QString::fromLatin1(batteryKey));
  }
}

void BluezBluetooth::propertiesChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.size() < 2 || !message.path().startsWith(QLatin1String("/org/bluez/"))) return;
  apply(message.path(), args[0].toString(), dbus::plain(args[1]).toMap());
}

// Merges one interface's values into the state of a path. A path has its values collected in
// pending_ until Paired is true, then moves to devices_, where later values update the listed
// device. Values may be partial: a key that is absent means unchanged, not false or empty.
void BluezBluetooth::apply(const QString& path, const QString& interface, const QVariantMap& values) {
  if (interface == kBattery1) {
    if (auto it = devices_.find(path); it != devices_.end() && values.contains(QStringLiteral("Percentage")))
      it->second->setProperty(QString::fromLatin1(batteryKey), values.value(QStringLiteral("Percentage")).toInt());
    else if (values.contains(QStringLiteral("Percentage")))
      pending_[path].insert(QStringLiteral("_battery"), values.value(QStringLiteral("Percentage")));
    return;
  }
  if (interface != kDevice1) return;
  auto it = devices_.find(path);
  if (it == devices_.end()) {
    // Only paired devices are listed; keep what is known until it pairs.
    QVariantMap& known = pending_[path];
    // New values overwrite older ones and the rest stay, so an alias received earlier is still
    // there when a later signal brings only Paired.
    for (auto v = values.begin(); v != values.end(); ++v) known.insert(v.key(), v.value());
    if (!known.value(QStringLiteral("Paired")).toBool()) return;
    const QString name = known.value(QStringLiteral("Alias"), known.value(QStringLiteral("Name"))).toString();
    // Bits 8 to 12 of the class hold the major device class: 0x240404 shifted by 8 is 0x2404, and
    // masked with 0x1f gives 4, audio/video. A missing class gives 0.
    const int major = int((known.value(QStringLiteral("Class")).toUInt() >> 8) & 0x1f);
    auto device = twin_.addDevice(name.isEmpty() ? std::nullopt : std::optional(name),
                                  known.contains(QStringLiteral("Address"))
                                      ? std::optional(known.value(QStringLiteral("Address")).toString())
                                      : std::nullopt,
                                  major);
    // This key is the code's own marker for a level that arrived before the device was listed.
    if (known.contains(QStringLiteral("_battery")))
      device->setProperty(QString::fromLatin1(batteryKey), known.value(QStringLiteral("_battery")).toInt());
    it = devices_.emplace(path, device).first;
    // known refers into pending_, so the connection state must be read before the erase below.
    const bool connected = known.value(QStringLiteral("Connected")).toBool();
    pending_.erase(path);
    // Connecting comes last, when the device already has its level and its entry in devices_.
    if (connected) twin_.connect(device);
    return;
  }
  auto& device = it->second;
  if (values.contains(QStringLiteral("Alias"))) device->setName(values.value(QStringLiteral("Alias")).toString());
  // A device that is no longer paired leaves the list. device refers into the erased entry, so
  // nothing may use it after the erase.
  if (values.contains(QStringLiteral("Paired")) && !values.value(QStringLiteral("Paired")).toBool()) {
    if (device->isConnected()) twin_.disconnect(device);
    twin_.removeDevice(device);
    devices_.erase(it);
    return;
  }
  if (values.contains(QStringLiteral("Connected"))) {
    const bool connected = values.value(QStringLiteral("Connected")).toBool();
    // Comparing with the twin's state keeps a repeated value from connecting or disconnecting
    // twice.
    if (connected && !device->isConnected()) twin_.connect(device);
    if (!connected && device->isConnected()) twin_.disconnect(device);
  }
}

// ---- UPower peripherals ------------------------------------------------

namespace {
// UPower's device types that are HID peripherals: mouse, keyboard, touchpad.
bool isPeripheral(unsigned type) { return type == 5 || type == 6 || type == 14; }
}  // namespace

UPowerPeripherals::UPowerPeripherals(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
  if (!bus_.isConnected()) return;
  bus_.connect(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceAdded"), this, SLOT(deviceAdded(QDBusMessage)));
  bus_.connect(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceRemoved"), this, SLOT(deviceRemoved(QDBusMessage)));
  // Level changes come from each device's own path, so the path is left open and the slot filters
  // by interface and known path.
  bus_.connect(kUPower, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(devicePropertiesChanged(QDBusMessage)));
  auto call = QDBusMessage::createMethodCall(kUPower, kUPowerPath, kUPower, QStringLiteral("EnumerateDevices"));
  dbus::callAsync(bus_, call, this, [this](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    // The answer holds only paths, so each device needs its own asynchronous read.
    for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first())) read(p.path());
  });
}

// Fetches all properties of one device and attaches or refreshes its service once the answer
// arrives. A failed call gives an empty map and changes nothing.
void UPowerPeripherals::read(const QString& path) {
  dbus::getAllProperties(bus_, kUPower, path, kUPowerDevice, this, [this, path](const QVariantMap& device) {
    if (device.isEmpty() || !isPeripheral(device.value(QStringLiteral("Type")).toUInt())) return;
    const QString model = device.value(QStringLiteral("Model")).toString();
    // Without a model there is no product name to list, so the device is skipped.
    if (model.isEmpty()) return;
    // UPower reports the level as a floating-point number; 79.6 is rounded to 80.
    QVariantMap properties = SimulatedPeripheralRegistry::peripheral(
        model, int(std::lround(device.value(QStringLiteral("Percentage")).toDouble())),
        device.value(QStringLiteral("Serial")).toString());
    properties.insert(QStringLiteral("SerialNumber"), device.value(QStringLiteral("Serial")).toString());
    // A device can be read twice, once from the enumeration and once from DeviceAdded. The lookup
    // happens when the answer arrives, so the second answer updates the service instead of
    // attaching another.
    if (auto it = services_.find(path); it != services_.end()) {
      for (auto v = properties.begin(); v != properties.end(); ++v) it->second->setProperty(v.key(), v.value());
      return;
    }
    services_[path] = twin_.attach(properties);
  });
}

void UPowerPeripherals::deviceAdded(const QDBusMessage& message) {
  if (!message.arguments().isEmpty()) read(pathOf(message.arguments().first()));
}

void UPowerPeripherals::deviceRemoved(const QDBusMessage& message) {
  if (message.arguments().isEmpty()) return;
  const auto it = services_.find(pathOf(message.arguments().first()));
  // Devices that read skipped, such as a laptop battery, have no entry here.
  if (it == services_.end()) return;
  twin_.detach(it->second);
  services_.erase(it);
}

void UPowerPeripherals::devicePropertiesChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  // The first argument names the interface whose properties changed; changes on others are
  // ignored.
  if (args.size() < 2 || args[0].toString() != kUPowerDevice) return;
  const QVariantMap changed = dbus::plain(args[1]).toMap();
  const auto it = services_.find(message.path());
  if (it == services_.end()) return;
  // The signal carries only what changed, so without a new percentage the stored level stays.
  if (changed.contains(QStringLiteral("Percentage")))
    it->second->setProperty(QStringLiteral("BatteryPercent"),
                            int(std::lround(changed.value(QStringLiteral("Percentage")).toDouble())));
}

}  // namespace zazur::platform
