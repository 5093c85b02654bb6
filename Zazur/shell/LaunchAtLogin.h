#pragma once
// Mirrors the application's login item for the general settings pane and
// switches it on and off. It stores nothing itself: the desktop holds the
// login item.

#include "core/shell/Published.h"
#include "platform/LoginItem.h"

#include <QObject>

namespace zazur {

class LaunchAtLogin : public QObject {
  Q_OBJECT

 public:
  explicit LaunchAtLogin(platform::LoginItemService& service, QObject* parent = nullptr);

  // Registered and enabled.
  Published<bool> isEnabled{false};
  // Registered, but the user still has to approve it.
  Published<bool> needsApproval{false};

  // Registers or unregisters (a failure is logged), then refreshes, so the
  // flags show what the system really did.
  void setEnabled(bool enabled);
  // Re-reads the status into both flags (both are assigned every time).
  void refresh();

 private:
  platform::LoginItemService& service_;
};

}  // namespace zazur
