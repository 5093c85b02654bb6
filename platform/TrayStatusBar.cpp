#include "platform/StatusBar.h"

#include "core/shell/Log.h"
#include "platform/XcbMessages.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>

namespace zazur::platform {

namespace {

const Logger& log() {
  static const Logger logger("StatusItem");
  return logger;
}

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Runs its action when the watcher announces a host.
class HostSignal : public QObject {
  Q_OBJECT
 public:
  explicit HostSignal(std::function<void()> action) : action_(std::move(action)) {}
 public slots:
  void arrived() { action_(); }

 private:
  std::function<void()> action_;
};

// An XEmbed tray manager owns the screen's tray selection.
bool hasXEmbedTray() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  const xcb_atom_t selection = xcb::atom(c, "_NET_SYSTEM_TRAY_S0", true);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
  free(owner);
  return owned;
}

// The tray icon exists once the desktop has somewhere to show it: a
// status-item host (StatusNotifierItem over D-Bus) or an XEmbed tray. A host
// that appears later (a panel started after the session, or restarted) gets
// the icon then. Qt settles which kind of tray an icon uses when the first
// one is made, so none is made, nor asked about, before a host is there.
class TrayStatusItem final : public StatusItem {
 public:
  TrayStatusItem() {
    if (hasXEmbedTray()) {
      create();
      return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      log().notice(QStringLiteral("This desktop has no system tray; the status item is not shown"));
      return;
    }
    log().notice(QStringLiteral("No system tray yet; the status item waits for one"));
    watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, &context_, [this] { askForHost(); });
    hostSignal_ = std::make_unique<HostSignal>([this] { create(); });
    bus.connect(QString(), kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"), hostSignal_.get(),
                SLOT(arrived()));
    askForHost();
  }
  ~TrayStatusItem() override {
    if (tray_) tray_->hide();
    // The icon first: it shows the menu. The menu is emptied before it goes:
    // a desktop tray's menu mirrors each entry in an entry of its own, which
    // goes only when the entry leaves the menu, not with the menu.
    tray_.reset();
    if (menu_) menu_->clear();
  }

  void setImage(const QIcon& image) override {
    image_ = image;
    if (!tray_) return;
    // The image is a template (black with alpha): draw it in the tray's text
    // colour so it reads on dark and light panels alike.
    QIcon icon;
    const QSize base = image.actualSize(QSize(64, 64));
    for (int h : {16, 22, 24, 32, 48}) {
      const QSize size = base.scaled(QSize(h * 2, h), Qt::KeepAspectRatio);
      QPixmap pm = image.pixmap(size);
      if (image.isMask()) {
        QPainter p(&pm);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), menu_->palette().color(QPalette::WindowText));
      }
      icon.addPixmap(pm);
    }
    tray_->setIcon(icon);
  }
  void setVisible(bool visible) override {
    visible_ = visible;
    if (tray_) tray_->setVisible(visible);
  }
  bool isVisible() const override { return visible_; }
  bool isShownByDesktop() const override { return tray_ && visible_; }
  void setMenuProvider(std::function<std::vector<StatusMenuEntry>()> provider) override {
    provider_ = std::move(provider);
  }

 private:
  // Whether the watcher has a host now (asked without waiting for it).
  void askForHost() {
    if (tray_) return;
    auto call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Get"));
    call << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), &context_);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, &context_, [this](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      const QDBusMessage reply = w->reply();
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
          reply.arguments().first().value<QDBusVariant>().variant().toBool())
        create();
    });
  }

  void create() {
    if (tray_) return;
    // Both may be the sender of what called this.
    if (hostSignal_) hostSignal_.release()->deleteLater();
    if (watcher_) watcher_.release()->deleteLater();
    tray_ = std::make_unique<QSystemTrayIcon>();
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { rebuild(); });
    tray_->setContextMenu(menu_.get());
    // A left click opens the same menu, as a status item does.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](auto reason) {
      if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    tray_->setToolTip(QStringLiteral("Zazur"));
    if (!image_.isNull()) setImage(image_);
    tray_->setVisible(visible_);
    log().info(QStringLiteral("The status item is in the system tray"));
  }

  void rebuild() {
    if (provider_) fillMenu(*menu_, provider_());
    else menu_->clear();
  }

  QObject context_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::unique_ptr<HostSignal> hostSignal_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  QIcon image_;
  bool visible_ = true;
  std::function<std::vector<StatusMenuEntry>()> provider_;
};

}  // namespace

void fillMenu(QMenu& menu, const std::vector<StatusMenuEntry>& entries) {
  menu.clear();
  for (const auto& entry : entries) {
    if (entry.isSeparator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(entry.title);
    action->setEnabled(entry.enabled);
    if (!entry.image.isNull()) action->setIcon(entry.image);
    if (!entry.keyEquivalent.isEmpty())
      action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + entry.keyEquivalent.toUpper()));
    if (entry.action) QObject::connect(action, &QAction::triggered, action, entry.action);
  }
}

std::unique_ptr<StatusItem> TrayStatusBar::makeSquareItem() { return std::make_unique<TrayStatusItem>(); }

}  // namespace zazur::platform

#include "TrayStatusBar.moc"
