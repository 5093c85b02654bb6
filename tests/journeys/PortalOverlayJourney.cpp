// The portal effect on a real display, as a user plays it: "Tocar efeito do
// iPhone" from the status menu (reached the way a tray host reaches it, over
// the session bus), with a compositing manager running and without one. The
// screen is recorded while the effect plays; where the desktop should show
// through, it shows — never a black block — and the effect itself does show.

#include "Rig.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// A tray host as the desktop's panel is one: it owns the watcher name, takes
// the items that register and says a host is there.
class StatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    // An item may give its object path instead of a bus name.
    items_ << (service.startsWith(u'/') ? message.service() : service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString&);
  void StatusNotifierItemUnregistered(const QString&);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

// One entry of a menu as the dbusmenu protocol lays it out.
struct MenuEntry {
  int id = 0;
  QVariantMap properties;
  std::vector<MenuEntry> children;
};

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

std::optional<int> findEntry(const MenuEntry& entry, const QString& labelStart) {
  if (entry.properties.value(QStringLiteral("label")).toString().remove(u'_').startsWith(labelStart)) return entry.id;
  for (const auto& c : entry.children)
    if (auto id = findEntry(c, labelStart)) return id;
  return std::nullopt;
}

class PortalJourney {
 public:
  explicit PortalJourney(Rig& rig) : rig_(rig), bus_(QDBusConnection::connectToBus(rig.busAddress(), QStringLiteral("journey-tray"))) {}
  ~PortalJourney() { QDBusConnection::disconnectFromBus(QStringLiteral("journey-tray")); }

  bool hostTheTray() {
    return bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                   QDBusConnection::ExportAllSignals) &&
           bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  }

  // Opens the status menu as a tray host does and clicks the entry.
  bool clickMenuEntry(const QString& labelStart) {
    if (!rig_.waitFor([&] { return !watcher_.items().isEmpty(); }, QStringLiteral("the status item registered")))
      return false;
    const QString item = watcher_.items().constFirst();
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
          const QDBusMessage layout = call(path, dbusMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
          if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) return false;
          MenuEntry root;
          readEntry(layout.arguments().at(1).value<QDBusArgument>(), root);
          entry = findEntry(root, labelStart);
          return entry.has_value();
        },
        QStringLiteral("the status menu has \"%1…\"").arg(labelStart));
    if (!found) return false;
    const QDBusMessage reply = call(path, dbusMenu, QStringLiteral("Event"),
                                    {*entry, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    return reply.type() == QDBusMessage::ReplyMessage;
  }

 private:
  Rig& rig_;
  QDBusConnection bus_;
  StatusNotifierWatcher watcher_;
};

// A frame of the screen while the effect plays, judged everywhere below the
// notch: the effect and the card are colours, their shadows darken the
// desktop; near black is the black of clear pixels in an uncomposited window.
struct FrameJudgement {
  int samples = 0;
  int black = 0;
  int desktop = 0;
};

FrameJudgement judge(const QImage& frame) {
  FrameJudgement j;
  const int w = frame.width(), h = frame.height();
  for (int y = 60; y < h - 10; y += 12)
    for (int x = 6; x < w - 6; x += 12) {
      const QColor c = frame.pixelColor(x, y);
      ++j.samples;
      if (c.red() + c.green() + c.blue() < 45) ++j.black;
      if (sameColour(c, QColor::fromRgb(desktopColour), 20)) ++j.desktop;
    }
  return j;
}

void playsWithoutBlackBlocks(bool compositor) {
  Rig rig({.screen = {1920, 1080},
           .windowManager = true,
           .compositor = compositor,
           .defaults = {{QStringLiteral("portalStyle"), QStringLiteral("portal")}}});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  PortalJourney journey(rig);
  ASSERT_TRUE(journey.hostTheTray());
  rig.startZazur();
  ASSERT_TRUE(journey.clickMenuEntry(QStringLiteral("Tocar efeito do iPhone"))) << "no demo entry in the status menu";

  // Record the screen while the overlay is up.
  ASSERT_TRUE(rig.waitFor([&] { return rig.display().window(QStringLiteral("Zazur portal")).has_value(); },
                          QStringLiteral("the portal overlay appeared")));
  int frames = 0, effectFrames = 0, worst = 0;
  QImage worstFrame;
  rig.waitFor(
      [&] {
        const QImage frame = rig.display().screenshot();
        ++frames;
        const FrameJudgement j = judge(frame);
        if (j.black > worst) {
          worst = j.black;
          worstFrame = frame;
        }
        // The effect shows: the edge band differs from the desktop.
        bool lit = false;
        for (int y = 100; y < frame.height() - 100 && !lit; y += 20)
          lit = !sameColour(frame.pixelColor(frame.width() - 6, y), QColor::fromRgb(desktopColour), 30);
        effectFrames += lit;
        if (frames % 10 == 0) rig.screenshot(QStringLiteral("frame-%1").arg(frames));
        return !rig.display().window(QStringLiteral("Zazur portal")).has_value();
      },
      QStringLiteral("the portal overlay went"), 60'000);
  if (!worstFrame.isNull()) worstFrame.save(rig.outputDir() + QStringLiteral("/worst.png"));
  rig.note(QStringLiteral("%1 frames recorded, %2 with the effect, most black samples %3").arg(frames).arg(effectFrames).arg(worst));
  EXPECT_GE(frames, 5);
  EXPECT_GT(effectFrames, 0) << "the effect never showed on the screen's edge";
  // The card's own shadow is dark but never black; a block is hundreds of samples.
  EXPECT_LE(worst, 3) << "black where the desktop should show (see worst.png)";
  rig.screenshot(QStringLiteral("after"));
  // Once it is gone the desktop shows everywhere again.
  const FrameJudgement after = judge(rig.display().screenshot());
  EXPECT_GT(after.desktop, after.samples * 9 / 10);
}

}  // namespace

TEST(PortalOverlay, PlaysOverTheDesktopWithACompositor) { playsWithoutBlackBlocks(true); }
TEST(PortalOverlay, PlaysOverTheDesktopWithoutACompositor) { playsWithoutBlackBlocks(false); }

#include "PortalOverlayJourney.moc"
