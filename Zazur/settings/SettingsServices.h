#pragma once
// What the settings window's panes work with: the settings store and the
// services some panes configure or show. Absent services are handed on as
// absent; each pane decides what to show without them.
//
// Views built by other features are hosted through factories, each called
// with the parent the view goes into:
//  - aiUsagePane: the content of the "Consumo de IA" pane (empty without it);
//  - pairingView: the pairing-code view in the iPhone pane's "iPhones"
//    section (left out without it);
//  - portalEffectPicker: the effect picker in the iPhone pane's "Efeito"
//    section; it binds the store's portalStyle itself and reads the save
//    folder from catchSaveFolder; the pane disables it while effects are off.

#include "core/nowplaying/PlayerTypes.h"
#include "core/shell/Clock.h"
#include "core/shell/Subscription.h"

#include <QImage>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zazur {

namespace platform {
class LoginItemService;
class Screens;
class Workspace;
}  // namespace platform

class AccessibilityPermission;
class AppUpdater;
class CatchPairingCode;
class CatchReceiver;
class SettingsStore;

using SettingsViewFactory = std::function<QWidget*(QWidget* parent)>;

// The face-unlock host as the Face ID pane sees it. Absent functions read as
// false (not set up) and do nothing.
struct FaceIDHost {
  std::function<bool()> isSetUp;
  std::function<bool()> isEnabled;
  std::function<bool()> isSessionUnlocked;
  std::function<void()> open;
  std::function<void()> unlockSession;
  // Whether the Mac has a camera (asked each time the sidebar is built); the
  // default looks for a video device.
  std::function<bool()> isCameraAvailable;
};

// One player's state in the equalizer engine.
struct EqualizerStatus {
  enum class Kind { off, neutral, waiting, active, unavailable };
  Kind kind = Kind::off;
  QString message;  // unavailable: why the chain cannot run
  bool operator==(const EqualizerStatus&) const = default;
};

// The equalizer engine's published status, read by the equalizer pane.
struct EqualizerStatusSource {
  // None: the player has no entry (reads as off).
  std::function<std::optional<EqualizerStatus>(MediaPlayer)> status;
  // Calls back on every change of the status map.
  std::function<Subscription(std::function<void()>)> observe;
};

// The user's picture and names from the desktop's account service.
struct AccountInfo {
  QImage picture;  // null when there is none
  QString fullName;
  QString shortName;
  // The full name, or the short name when the full name is empty.
  QString displayName() const { return fullName.isEmpty() ? shortName : fullName; }
};

struct SettingsServices {
  SettingsStore* settings = nullptr;
  AccessibilityPermission* accessibility = nullptr;
  platform::Workspace* workspace = nullptr;
  platform::LoginItemService* loginItems = nullptr;
  AppUpdater* updater = nullptr;
  CatchReceiver* catchReceiver = nullptr;
  // The iPhone pane says while the pairing code waits for the keyring.
  CatchPairingCode* pairingCode = nullptr;
  platform::Screens* screens = nullptr;
  Clock* clock = &Clock::system();

  FaceIDHost faceID;
  EqualizerStatusSource equalizerStatus;
  SettingsViewFactory aiUsagePane;
  SettingsViewFactory pairingView;
  SettingsViewFactory portalEffectPicker;

  // The account shown in the general pane (default: AccountPicture).
  std::function<AccountInfo()> account;
  // The folder choice of the iPhone pane: a folder or none when cancelled
  // (default: a modal folder dialog).
  std::function<std::optional<QString>(const QString& start)> chooseFolder;
  // A value of the information dictionary (default: AppInfo's).
  std::function<QJsonValue(const QString& key)> infoValue;
  // "Novidades…" and "Sobre o Zazur", reachable here too (a desktop without
  // a tray shows no status menu); none leaves the entry out.
  std::function<void()> showChanges;
  std::function<void()> showAbout;
};

}  // namespace zazur
