#pragma once
// The entries of the status item's menu, decided from the current state each
// time the menu opens.

#include "core/portal/PortalStyle.h"

#include <QString>

#include <optional>
#include <vector>

namespace zazur {

enum class StatusMenuAction {
  none,
  requestAccessibility,
  showSettings,
  playPortalEffect,
  openFaceID,
  unlockFaceIDSession,
  showChanges,
  checkForUpdates,
  showAbout,
  quit,
  lockScreen,
};

struct StatusMenuItem {
  QString title;
  QString key;     // with the Command modifier; empty for none
  QString symbol;  // system symbol; empty for none
  StatusMenuAction action = StatusMenuAction::none;
  bool enabled = true;
  bool isSeparator = false;
  bool operator==(const StatusMenuItem&) const = default;

  static StatusMenuItem separator() { return {{}, {}, {}, StatusMenuAction::none, false, true}; }
};

// The face-unlock module's state, when a camera is available.
struct FaceIDMenuState {
  bool isSetUp = false;
  bool isEnabled = false;
  bool isSessionUnlocked = false;
};

struct StatusMenuState {
  QString version;
  bool replaceSystemHUD = false;
  bool replaceBrightnessHUD = false;
  bool accessibilityGranted = false;
  bool portalEffectsOn = false;
  // Whether this build can play the portal demo; the entry stays hidden until
  // it can.
  bool portalDemoAvailable = false;
  PortalStyle portalStyle = PortalStyle::portal;
  std::optional<FaceIDMenuState> faceID;  // none: no camera (or no module)
  bool hasUpdater = false;
  std::optional<QString> readyToInstallVersion;
  // The simulated lock screen can be locked from the menu.
  bool canLockScreen = false;
};

// The portal styles as the menu names them ("Buraco negro"…).
QString portalStyleMenuName(PortalStyle style);

std::vector<StatusMenuItem> statusMenuItems(const StatusMenuState& state);

}  // namespace zazur
