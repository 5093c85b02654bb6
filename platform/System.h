#pragma once
// The platform services the application uses, gathered in one object that the
// application delegate receives at construction. Each member is an interface
// with a simulated implementation; a test builds a System with only the
// pieces it needs. Later subsystems add their interfaces here.

#include "platform/AccessibilityTrust.h"
#include "platform/Applications.h"
#include "platform/Bluetooth.h"
#include "platform/AudioTaps.h"
#include "platform/CoreAudio.h"
#include "platform/DesktopPictures.h"
#include "platform/DisplayServices.h"
#include "platform/EventMonitors.h"
#include "platform/EventTap.h"
#include "platform/InputIdleTime.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "platform/Geocoder.h"
#include "platform/LocationManager.h"
#include "platform/NotchWindowing.h"
#include "platform/NowPlayingFramework.h"
#include "platform/LoginItem.h"
#include "platform/PeripheralRegistry.h"
#include "platform/PowerManagement.h"
#include "platform/Screens.h"
#include "platform/ScriptHost.h"
#include "platform/Session.h"
#include "platform/SimulatedLockScreen.h"
#include "platform/SimulatedScriptablePlayers.h"
#include "platform/StatusBar.h"
#include "platform/UpdateFramework.h"
#include "platform/UserDefaults.h"
#include "platform/phonelink/ReceivedItemActions.h"
#include "platform/phonelink/CatchServer.h"
#include "platform/phonelink/ServiceDirectory.h"
#include "platform/Workspace.h"

#include <QVariant>

#include <functional>
#include <memory>

namespace zazur::platform {

struct System {
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<Keychain> keychain;
  // Owner confirmation before a secret is taken into memory: the PAM password
  // dialog in the application, a scripted fake (refusing) in memory.
  std::shared_ptr<OwnerAuthentication> ownerAuthentication;
  std::shared_ptr<LoginItemService> loginItem;
  // The application shell: status bar, workspace, permissions, idle time and
  // the update framework (made for a feed URL and the running version; empty
  // means the framework is not available).
  std::shared_ptr<StatusBar> statusBar;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<AccessibilityTrust> accessibilityTrust;
  std::shared_ptr<LocationManager> location;
  std::shared_ptr<Geocoder> geocoder;
  // The desktop picture of each screen (none set here) and the subject cut-out.
  std::shared_ptr<DesktopPictures> desktopPictures;
  std::shared_ptr<InputIdleTime> idleTime;
  std::function<std::unique_ptr<UpdateFramework>(const QVariant& feedURL, const QString& runningVersion)>
      updateFramework;
  std::shared_ptr<Screens> screens;
  // System monitors and media keys.
  std::shared_ptr<EventTaps> eventTaps;
  std::shared_ptr<DisplayServices> displayServices;
  std::shared_ptr<PowerManagement> power;
  std::shared_ptr<Session> session;
  std::shared_ptr<SystemSounds> sounds;
  std::shared_ptr<Bluetooth> bluetooth;
  std::shared_ptr<PeripheralRegistry> peripherals;
  std::shared_ptr<CoreAudio> coreAudio;
  // Process taps and aggregate devices; none where the system has no process taps.
  std::shared_ptr<AudioTaps> audioTaps;
  std::shared_ptr<EventMonitors> eventMonitors;
  // Phone link: service advertising and browsing, what received items do.
  std::shared_ptr<ServiceDirectory> serviceDirectory;
  std::shared_ptr<ReceivedItemActions> receivedItemActions;
  // How the phone-link listener binds (every interface here; loopback in tests).
  CatchServerOptions catchServer;
  std::shared_ptr<NotchWindowing> notchWindowing;
  // Now playing: the script host that reaches Music and Spotify, the other
  // applications, and the private now-playing framework. scriptablePlayers
  // is the simulated Music and Spotify behind scriptHost, when simulated.
  std::shared_ptr<ScriptHost> scriptHost;
  std::shared_ptr<Applications> applications;
  std::shared_ptr<NowPlayingFramework> nowPlayingFramework;
  std::shared_ptr<SimulatedScriptablePlayers> scriptablePlayers;
  // The lock screen of this machine: our stand-in for the system's login
  // interface, and the window server of the lock-screen spaces. None: the
  // spaces are off.
  std::shared_ptr<SimulatedLockScreen> lockScreen;

  // The simulated system used by the application on this machine.
  static System simulated();
  // An all-in-memory system for tests.
  static System inMemory();
};

}  // namespace zazur::platform
