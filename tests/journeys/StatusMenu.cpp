/*
 * Lets a journey click an entry of a status menu without a panel on screen, by speaking the host's
 * side of the tray protocol over D-Bus. `host` must succeed first: the item list is filled only by
 * the slot it exports on the bus. `clickMenuEntry` then takes an item's bus name from that list,
 * asks the item for its menu's path, reads the layout into a tree and sends the click to the id
 * found there.
 */
#include "StatusMenu.h"

#include <QDBusArgument>
#include <QDBusReply>
#include <QDBusVariant>

#include <optional>
#include <vector>

namespace zazur::journey {

namespace {

// One entry of a menu as the dbusmenu protocol lays it out.
struct MenuEntry {
  int id = 0;
  QVariantMap properties;
  std::vector<MenuEntry> children;
};

// The reads follow the wire order: id, properties, then an array of children, each a variant
// wrapping another such structure, hence the recursion.
void readEntry(const QDBusArgument& arg, MenuEntry& entry) {
  arg.beginStructure();
  arg >> entry.id >> entry.properties;
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    MenuEntry c;
    readEntry(child.variant().value<QDBusArgument>(), c);
    entry.children.push_back(std::move(c));
  }
  arg.endArray();
  arg.endStructure();
}

// Parents are tried before their children. With underscores removed, "_Sair do Zazur" matches
// "Sair do Zazur"; an entry without a label counts as an empty one.
std::optional<int> findEntry(const MenuEntry& entry, const QString& labelStart) {
  if (entry.properties.value(QStringLiteral("label")).toString().remove(u'_').startsWith(labelStart)) return entry.id;
  for (const auto& c : entry.children)
    if (auto id = findEntry(c, labelStart)) return id;
  return std::nullopt;
}

}  // namespace

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
  // An item may give its object path instead of a bus name.
  items_ << (service.startsWith(u'/') ? message.service() : service);
}

TrayHost::TrayHost(Rig& rig)
    : rig_(rig), bus_(QDBusConnection::connectToBus(rig.busAddress(), QStringLiteral("journey-tray"))) {}

// `bus_` still refers to the connection here, so it closes only once that member is destroyed too.
TrayHost::~TrayHost() { QDBusConnection::disconnectFromBus(QStringLiteral("journey-tray")); }

bool TrayHost::host() {
  // The object goes first, so that whoever sees the name appear finds the watcher behind it; if
  // that fails, the name is not requested.
  return bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                 QDBusConnection::ExportAllSignals) &&
         bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

bool TrayHost::clickMenuEntry(const QString& labelStart) {
  if (!rig_.waitFor([&] { return !watcher_.items().isEmpty(); }, QStringLiteral("the status item registered")))
    return false;
  // The latest registration: a Zazur started again registers anew.
  const QString item = watcher_.items().constLast();
  // Plain method calls: a QDBusInterface would introspect the item and keep
  // its meta-objects for the life of the connection (a leak to the checker).
  const auto call = [this, &item](const QString& path, const QString& interface, const QString& method,
                                  const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(item, path, interface, method);
    message.setArguments(arguments);
    return bus_.call(message);
  };
  const QDBusReply<QDBusVariant> menuPath =
      call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
           QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
  if (!menuPath.isValid()) return false;
  const QString path = menuPath.value().variant().value<QDBusObjectPath>().path();
  const QString dbusMenu = QStringLiteral("com.canonical.dbusmenu");
  std::optional<int> entry;
  const bool found = rig_.waitFor(
      [&] {
        call(path, dbusMenu, QStringLiteral("AboutToShow"), {0});
        // Parent 0 is the root, depth -1 the whole tree, and an empty list asks for all
        // properties. The reply carries a revision before the layout.
        const QDBusMessage layout = call(path, dbusMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) return false;
        // A fresh tree for each try, since `readEntry` appends children.
        MenuEntry root;
        readEntry(layout.arguments().at(1).value<QDBusArgument>(), root);
        entry = findEntry(root, labelStart);
        return entry.has_value();
      },
      QStringLiteral("the status menu has \"%1…\"").arg(labelStart));
  if (!found) return false;
  // The arguments must go out as int, string, variant and unsigned int, hence the wrapped 0 and
  // `0u`.
  const QDBusMessage reply = call(path, dbusMenu, QStringLiteral("Event"),
                                  {*entry, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace zazur::journey
