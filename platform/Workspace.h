#pragma once
// The workspace: bringing the application to the front, opening URLs, and
// the did-wake notification after the machine sleeps.

#include "core/shell/Subscription.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace zazur::platform {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Activates the application even when another application is active.
  virtual void activateIgnoringOtherApps() = 0;
  // Opens a URL with its handler; false when there is none.
  virtual bool open(const QUrl& url) = 0;
  // Each wake of the machine, on the GUI thread.
  [[nodiscard]] virtual Subscription observeDidWake(std::function<void()> fn) = 0;
};

// Shared observer list for the wake notification.
class WakeObservers {
 public:
  Subscription add(std::function<void()> fn);
  void notify();

 private:
  struct Entry {
    std::function<void()> fn;
    bool active = true;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
};

// Records what is asked of it; tests post wakes themselves.
class SimulatedWorkspace final : public Workspace {
 public:
  void activateIgnoringOtherApps() override { ++activations; }
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
  Subscription observeDidWake(std::function<void()> fn) override { return wake_.add(std::move(fn)); }
  void simulateWake() { wake_.notify(); }

  int activations = 0;
  std::vector<QUrl> opened;

 private:
  WakeObservers wake_;
};

// The desktop: web and mail links open in the user's handlers; other schemes
// (the macOS settings panes) have none here and are logged. Wakes come from
// the login manager's sleep signal on the system bus when there is one.
class DesktopWorkspace final : public QObject, public Workspace {
  Q_OBJECT
 public:
  DesktopWorkspace();
  void activateIgnoringOtherApps() override;
  bool open(const QUrl& url) override;
  Subscription observeDidWake(std::function<void()> fn) override { return wake_.add(std::move(fn)); }

 private slots:
  void prepareForSleep(bool sleeping);

 private:
  WakeObservers wake_;
};

}  // namespace zazur::platform
