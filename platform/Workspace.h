#pragma once
// The workspace: bringing the application to the front and opening URLs.
// (Its wake notification comes with the power services.)

#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace zazur::platform {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Activates the application even when another application is active.
  virtual void activateIgnoringOtherApps() = 0;
  // Opens a URL with its handler; false when there is none.
  virtual bool open(const QUrl& url) = 0;
};

// Records what is asked of it.
class SimulatedWorkspace final : public Workspace {
 public:
  void activateIgnoringOtherApps() override { ++activations; }
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }

  int activations = 0;
  std::vector<QUrl> opened;
};

// The desktop: web and mail links open in the user's handlers; other schemes
// (the macOS settings panes) have none here and are logged.
class DesktopWorkspace final : public Workspace {
 public:
  void activateIgnoringOtherApps() override;
  bool open(const QUrl& url) override;
};

}  // namespace zazur::platform
