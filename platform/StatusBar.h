#pragma once
// The system status bar and its items. An item shows an image and opens a
// menu whose entries are asked for each time it is about to open.

#include <QIcon>
#include <QString>

class QMenu;

#include <functional>
#include <memory>
#include <vector>

namespace zazur::platform {

struct StatusMenuEntry {
  QString title;
  QString keyEquivalent;  // with the Command modifier; empty for none
  QString symbol;         // a system symbol name; empty for none
  QIcon image;            // the symbol drawn, when there is one
  bool enabled = true;
  bool isSeparator = false;
  std::function<void()> action;

  static StatusMenuEntry separator() { return {{}, {}, {}, {}, false, true, {}}; }
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual void setImage(const QIcon& image) = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() const = 0;
  // The desktop shows the item now (it has a tray, or a status-item host,
  // that took it); false on a desktop without one.
  virtual bool isShownByDesktop() const { return isVisible(); }
  // Called every time the menu is about to open; its entries replace the
  // menu's entries.
  virtual void setMenuProvider(std::function<std::vector<StatusMenuEntry>()> provider) = 0;
};

class StatusBar {
 public:
  virtual ~StatusBar() = default;
  // A new item of square length.
  virtual std::unique_ptr<StatusItem> makeSquareItem() = 0;
};

// An item kept in memory; tests open its menu and choose entries.
class SimulatedStatusItem final : public StatusItem {
 public:
  void setImage(const QIcon& image) override { this->image = image; }
  void setVisible(bool visible) override { visible_ = visible; }
  bool isVisible() const override { return visible_; }
  bool isShownByDesktop() const override { return visible_ && hasHost; }
  bool hasHost = true;  // the desktop has a tray
  void setMenuProvider(std::function<std::vector<StatusMenuEntry>()> provider) override {
    provider_ = std::move(provider);
  }
  // Rebuilds the menu as an opening does and returns its entries.
  std::vector<StatusMenuEntry> open() { return provider_ ? provider_() : std::vector<StatusMenuEntry>{}; }
  // Opens the menu and runs the entry with this title; false when absent.
  bool choose(const QString& title) {
    for (auto& e : open())
      if (!e.isSeparator && e.title == title && e.enabled && e.action) {
        e.action();
        return true;
      }
    return false;
  }

  QIcon image;

 private:
  bool visible_ = true;
  std::function<std::vector<StatusMenuEntry>()> provider_;
};

class SimulatedStatusBar final : public StatusBar {
 public:
  std::unique_ptr<StatusItem> makeSquareItem() override {
    auto item = std::make_unique<SimulatedStatusItem>();
    items.push_back(item.get());
    return item;
  }
  std::vector<SimulatedStatusItem*> items;
};

// Replaces the entries of a menu with these (the tray item's menu at each
// opening).
void fillMenu(QMenu& menu, const std::vector<StatusMenuEntry>& entries);

// The desktop's notification-area tray where there is one; elsewhere the item
// keeps its state and menu without showing, and says so once in the log.
class TrayStatusBar final : public StatusBar {
 public:
  std::unique_ptr<StatusItem> makeSquareItem() override;
};

}  // namespace zazur::platform
