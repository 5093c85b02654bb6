#include "platform/StatusBar.h"

#include "core/shell/Log.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace zazur::platform {

namespace {

const Logger& log() {
  static const Logger logger("StatusItem");
  return logger;
}

class TrayStatusItem final : public StatusItem {
 public:
  TrayStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      log().notice(QStringLiteral("This desktop has no system tray; the status item is not shown"));
      return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>();
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { rebuild(); });
    tray_->setContextMenu(menu_.get());
    // A left click opens the same menu, as a status item does.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](auto reason) {
      if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    tray_->setToolTip(QStringLiteral("Zazur"));
  }
  ~TrayStatusItem() override {
    if (tray_) tray_->hide();
  }

  void setImage(const QIcon& image) override {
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
  void setMenuProvider(std::function<std::vector<StatusMenuEntry>()> provider) override {
    provider_ = std::move(provider);
  }

 private:
  void rebuild() {
    if (provider_) fillMenu(*menu_, provider_());
    else menu_->clear();
  }

  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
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
