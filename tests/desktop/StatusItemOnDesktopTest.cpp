// The status item in a desktop tray that hosts status items over D-Bus (a
// StatusNotifierWatcher with a host, the menu over dbusmenu): opened as the
// tray opens it, and gone without a trace when its owner lets it go, as at
// quit.

#include "platform/StatusBar.h"

#include "OnDisplay.h"
#include "support/MockDBusService.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMenu>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

// Qt's hooks for tools that follow its objects (qhooks_p.h): called as each
// QObject is made and as it goes.
extern quintptr qtHookData[];
constexpr int addQObjectHook = 3, removeQObjectHook = 4;

using namespace zazur;

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The tray: the watcher with a host, taking the items that register.
class TrayWatcher : public test::MockDBusService {
 public:
  explicit TrayWatcher(const QString& address)
      : MockDBusService(address, QStringLiteral("test-tray-watcher"), {kWatcher}) {
    setProperty(kWatcherPath, kWatcher, QStringLiteral("IsStatusNotifierHostRegistered"), true);
    setProperty(kWatcherPath, kWatcher, QStringLiteral("ProtocolVersion"), 0);
    handle(kWatcherPath, kWatcher, QStringLiteral("RegisterStatusNotifierItem"), [this](const QVariantList& args) {
      QMutexLocker lock(&itemsLock_);
      items_ << args.value(0).toString();
      return QVariantList{};
    });
  }
  QStringList items() {
    QMutexLocker lock(&itemsLock_);
    return items_;
  }
  // Opens the item's menu as the tray does before showing it.
  void openMenu(const QString& item) {
    auto call = QDBusMessage::createMethodCall(item, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                               QStringLiteral("AboutToShow"));
    call << 0;
    bus().asyncCall(call);
  }
  // Qt reads the watcher's properties through its introspection.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("Introspect")) return MockDBusService::handleMessage(message, connection);
    connection.send(message.createReply(QStringLiteral(
        "<node><interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "</interface></node>")));
    return true;
  }

 private:
  QMutex itemsLock_;
  QStringList items_;
};

// The objects made on the GUI thread while it lives that are still there.
class LiveObjects {
 public:
  LiveObjects() {
    current_ = this;
    previousAdd_ = qtHookData[addQObjectHook];
    previousRemove_ = qtHookData[removeQObjectHook];
    qtHookData[addQObjectHook] = reinterpret_cast<quintptr>(&added);
    qtHookData[removeQObjectHook] = reinterpret_cast<quintptr>(&removed);
  }
  ~LiveObjects() {
    qtHookData[addQObjectHook] = previousAdd_;
    qtHookData[removeQObjectHook] = previousRemove_;
    current_ = nullptr;
  }
  LiveObjects(const LiveObjects&) = delete;
  LiveObjects& operator=(const LiveObjects&) = delete;

  std::size_t count() {
    QMutexLocker lock(&lock_);
    return live_.size();
  }

 private:
  using Hook = void (*)(QObject*);
  static void added(QObject* o) {
    if (!current_) return;
    if (QThread::currentThread() == qApp->thread()) {
      QMutexLocker lock(&current_->lock_);
      current_->live_.insert(o);
    }
    if (current_->previousAdd_) reinterpret_cast<Hook>(current_->previousAdd_)(o);
  }
  static void removed(QObject* o) {
    if (!current_) return;
    {
      QMutexLocker lock(&current_->lock_);
      current_->live_.erase(o);
    }
    if (current_->previousRemove_) reinterpret_cast<Hook>(current_->previousRemove_)(o);
  }

  static inline LiveObjects* current_ = nullptr;
  quintptr previousAdd_ = 0, previousRemove_ = 0;
  QMutex lock_;
  std::set<QObject*> live_;
};

QMenu* itemMenu() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(w)) return menu;
  return nullptr;
}

QIcon square() {
  QPixmap pm(16, 16);
  pm.fill(Qt::black);
  return QIcon(pm);
}

// An item in the tray, its menu opened once as the tray opens it.
std::unique_ptr<platform::StatusItem> shownItem(TrayWatcher& tray, platform::StatusBar& bar, bool& menuHasEntries,
                                                bool& menuIsTheTrays) {
  auto item = bar.makeSquareItem();
  item->setImage(square());
  const std::vector<platform::StatusMenuEntry> entries{
      {QStringLiteral("Ajustes…"), QStringLiteral(","), {}, square(), true, false, [] {}},
      platform::StatusMenuEntry::separator(),
      {QStringLiteral("Sair do Zazur"), QStringLiteral("q"), {}, square(), true, false, [] {}},
  };
  item->setMenuProvider([entries] { return entries; });
  const qsizetype registered = tray.items().size();
  if (!waitFor([&] { return item->isShownByDesktop() && tray.items().size() > registered; }, 15000)) return item;
  tray.openMenu(tray.items().constLast());
  menuHasEntries = waitFor([&] { return itemMenu() && itemMenu()->actions().size() == 3; }, 15000);
  menuIsTheTrays = itemMenu() && itemMenu()->platformMenu();
  return item;
}

}  // namespace

TEST(StatusItemOnDesktop, NothingItMadeOutlivesItAfterItsMenuWasOpened) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no private session bus (dbus-daemon)";
  TrayWatcher tray(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
  ASSERT_TRUE(tray.isRegistered());
  platform::TrayStatusBar bar;
  bool entries = false, trays = false;
  // The first item also makes what Qt keeps for the whole process (the
  // desktop tray's connection and the like).
  shownItem(tray, bar, entries, trays).reset();
  ASSERT_TRUE(entries) << "the menu never took its entries";
  ASSERT_TRUE(trays) << "the menu is not the desktop tray's (dbusmenu)";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  LiveObjects live;
  entries = trays = false;
  auto item = shownItem(tray, bar, entries, trays);
  ASSERT_TRUE(entries && trays);
  ASSERT_GT(live.count(), 0u);
  item.reset();
  EXPECT_TRUE(waitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return live.count() == 0;
  })) << live.count() << " objects made for the item outlive it";
  EXPECT_EQ(itemMenu(), nullptr) << "its menu outlives it";
}
