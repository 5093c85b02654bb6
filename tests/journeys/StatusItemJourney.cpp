// The status item on this desktop: a tray (a StatusNotifierItem host) that
// starts after Zazur still gets Zazur's icon and menu; without any tray the
// menu's "Novidades…" and "Sobre o Zazur" are reached from the settings
// window, and the onboarding does not point to an icon that is not there.

#include "OpenSettings.h"
#include "Rig.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// A tray as a panel runs it: the StatusNotifierWatcher with one host.
class Watcher : public QObject {
  Q_OBJECT
 public:
  QStringList items;
};

class WatcherAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
 public:
  explicit WatcherAdaptor(Watcher* watcher) : QDBusAbstractAdaptor(watcher), watcher_(watcher) {}
  QStringList registeredItems() const { return watcher_->items; }
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    // An item registers by its bus name or by its object path.
    const QString item = service.startsWith(QLatin1Char('/')) ? message.service() + service : service;
    watcher_->items << item;
    emit StatusNotifierItemRegistered(item);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierItemUnregistered(const QString& item);
  void StatusNotifierHostRegistered();

 private:
  Watcher* watcher_;
};

// The labels of a dbusmenu layout, depth first.
void collectLabels(const QDBusArgument& argument, QStringList& labels) {
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  if (properties.contains(QStringLiteral("label"))) labels << properties.value(QStringLiteral("label")).toString();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    collectLabels(child.variant().value<QDBusArgument>(), labels);
  }
  argument.endArray();
  argument.endStructure();
}

}  // namespace

TEST(StatusItem, ATrayThatStartsAfterZazurGetsTheIconAndItsMenu) {
  Rig rig({.windowManager = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";

  // The panel comes up later, as one started after the session does.
  QDBusConnection bus = QDBusConnection::connectToBus(rig.busAddress(), QStringLiteral("journey-tray"));
  Watcher watcher;
  new WatcherAdaptor(&watcher);
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAdaptors));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
  bus.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                      QStringLiteral("org.kde.StatusNotifierWatcher"),
                                      QStringLiteral("StatusNotifierHostRegistered")));

  ASSERT_TRUE(rig.waitFor([&] { return !watcher.items.isEmpty(); }, QStringLiteral("Zazur's item registered")))
      << "the tray that started late never got Zazur's item";
  const QString item = watcher.items.first();
  const QString service = item.section(QLatin1Char('/'), 0, 0);
  const QString path = item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1)
                                                       : QStringLiteral("/StatusNotifierItem");

  // The item has an icon and a menu with the entries of the status menu.
  auto get = [&](const QString& interface, const QString& objectPath, const QString& name) {
    auto call = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
  };
  EXPECT_TRUE(rig.waitFor(
      [&] {
        const QVariant pixmaps = get(QStringLiteral("org.kde.StatusNotifierItem"), path, QStringLiteral("IconPixmap"));
        const QVariant name = get(QStringLiteral("org.kde.StatusNotifierItem"), path, QStringLiteral("IconName"));
        return (pixmaps.isValid() && pixmaps.value<QDBusArgument>().currentType() == QDBusArgument::ArrayType &&
                !pixmaps.value<QDBusArgument>().atEnd()) ||
               !name.toString().isEmpty();
      },
      QStringLiteral("the item has an icon")));
  const QString menu =
      get(QStringLiteral("org.kde.StatusNotifierItem"), path, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
  ASSERT_FALSE(menu.isEmpty()) << "the item has no menu";
  QStringList labels;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        auto about = QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                    QStringLiteral("AboutToShow"));
        about << 0;
        bus.call(about, QDBus::Block, 10000);
        auto layout = QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                     QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.call(layout, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return false;
        labels.clear();
        collectLabels(reply.arguments().at(1).value<QDBusArgument>(), labels);
        return labels.contains(QStringLiteral("Sobre o Zazur"));
      },
      QStringLiteral("the menu lists its entries")))
      << "menu labels: " << labels.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(labels.filter(QStringLiteral("Novidades")).size() == 1) << labels.join(QStringLiteral(" | ")).toStdString();
  bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  QDBusConnection::disconnectFromBus(QStringLiteral("journey-tray"));
}

// Without any tray: the settings window (a second start opens it) has the
// status menu's "Novidades…" and "Sobre o Zazur" in its "Atualizações" pane.
TEST(StatusItem, WithoutATrayNovidadesAndSobreAreInTheSettings) {
  Rig rig({.windowManager = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const auto settings = startAndOpenSettings(rig);
  ASSERT_TRUE(settings);
  const QPoint origin = settings->geometry.topLeft();

  // The sidebar's last row, "Atualizações": the pane's title changes.
  const QRect title(origin + QPoint(270, 15), QSize(400, 45));
  const QImage general = drawnAndSettled(rig, title);
  ASSERT_TRUE(clickUntil(
      rig, origin + QPoint(93, 461), [&] { return rig.display().screenshot(title) != general; },
      QStringLiteral("the Atualizações pane shows")));
  rig.screenshot(QStringLiteral("updates-pane"), settings->geometry);

  rig.display().click(origin + QPoint(330, 182));
  EXPECT_TRUE(rig.waitForWindow(QStringLiteral("Novidades"))) << "\"Novidades…\" opened nothing";
  rig.screenshot(QStringLiteral("novidades"));
  // "Continuar" (its default button) closes the notes.
  rig.display().key(0xff0d);
  ASSERT_TRUE(rig.waitFor([&] { return !rig.display().window(QStringLiteral("Novidades")); },
                          QStringLiteral("the notes closed")));
  // The window takes clicks again once the notes' modality has ended, which
  // a busy machine may finish after the notes are gone: the click is
  // repeated until the window shows.
  int turns = 0;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        if (turns++ % 60 == 0) rig.display().click(origin + QPoint(330, 223));
        return rig.display().window(QStringLiteral("Sobre o Zazur")).has_value();
      },
      QStringLiteral("window \"Sobre o Zazur\"")))
      << "\"Sobre o Zazur\" opened nothing";
  rig.screenshot(QStringLiteral("sobre"));
}

#include "StatusItemJourney.moc"
