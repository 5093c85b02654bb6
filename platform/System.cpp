#include "platform/System.h"

#include "platform/phonelink/AvahiServiceDirectory.h"

#include "core/shell/AppVersion.h"
#include "core/shell/Paths.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/DesktopDevices.h"
#include "platform/DesktopPowerManagement.h"
#include "platform/DesktopScreens.h"
#include "platform/DesktopSession.h"
#include "platform/DesktopSystemSounds.h"
#include "platform/FeedUpdateFramework.h"
#include "platform/GeoClueLocationManager.h"
#include "platform/PlaceNamesGeocoder.h"
#include "platform/MprisNowPlayingFramework.h"
#include "platform/NetworkSession.h"
#include "platform/PulseAudio.h"
#include "platform/DesktopEventMonitors.h"
#include "platform/DesktopInputIdleTime.h"
#include "platform/DesktopSettingsPictures.h"
#include "platform/SimulatedNowPlayingFramework.h"
#include "platform/X11Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>

namespace zazur::platform {

namespace {
// The stand-ins of the monitors' services. The application's built-in
// display follows a writable backlight device when this machine has one.
void addSimulatedMonitors(System& s, bool followsMachine) {
  std::optional<BacklightDevice> backlight;
  if (followsMachine) backlight = BacklightDevice::findWritable();
  if (backlight)
    s.displayServices = SimulatedDisplayServices::withBacklight(*backlight);
  else {
    auto display = std::make_shared<SimulatedDisplayServices>();
    // Only the application moves a simulated level: nothing to watch.
    if (followsMachine) display->setChangesExternally(false);
    s.displayServices = display;
  }
  s.eventTaps = std::make_shared<SimulatedEventTaps>();
  auto power = std::make_shared<SimulatedPowerManagement>();
  // The application follows this machine's own battery and adapter.
  const QString supplies = QStringLiteral("/sys/class/power_supply");
  if (followsMachine && QDir(supplies).exists()) power->followPowerSupplies(supplies, Clock::system());
  s.power = power;
  s.session = std::make_shared<SimulatedSession>();
  // The desktop's own services where the buses have them; each part falls
  // back to the simulated twin's reading without a word.
  if (followsMachine) {
    const auto system = QDBusConnection::systemBus(), session = QDBusConnection::sessionBus();
    if (system.isConnected() || session.isConnected()) {
      s.power = std::make_shared<DesktopPowerManagement>(system, session, power);
      s.session = std::make_shared<DesktopSession>(system, session);
    }
  }
  // The desktop's sound theme plays the named sounds where it is installed.
  if (followsMachine)
    s.sounds = std::make_shared<DesktopSystemSounds>();
  else
    s.sounds = std::make_shared<SimulatedSystemSounds>();
  s.bluetooth = std::make_shared<SimulatedBluetooth>();
  s.peripherals = std::make_shared<SimulatedPeripheralRegistry>();
  // Headsets from BlueZ, mice and keyboards from UPower, on the system bus.
  if (followsMachine && QDBusConnection::systemBus().isConnected()) {
    s.bluetooth = std::make_shared<BluezBluetooth>(QDBusConnection::systemBus());
    s.peripherals = std::make_shared<UPowerPeripherals>(QDBusConnection::systemBus());
  }
  s.coreAudio = std::make_shared<SimulatedCoreAudio>();
  s.audioTaps = std::make_shared<SimulatedAudioTaps>();
  s.eventMonitors = std::make_shared<SimulatedEventMonitors>();
  auto windowing = std::make_shared<SimulatedNotchWindowing>();
  // On an X display: its pointer motion and full-screen windows.
  if (followsMachine && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    windowing->useDesktop(X11Desktop::forThisDisplay());
  s.notchWindowing = windowing;
}

// The desktop's sound server, when one answers, backs the output devices,
// the volume and the audio taps; otherwise they stay simulated.
void addSoundServer(System& s) {
  if (auto pulse = PulseAudioSystem::connect()) {
    s.coreAudio = pulse;
    s.audioTaps = pulse;
  }
}

// On an X11 desktop the drags of other applications are noticed by drag
// strips at the watched screen areas.
void addDragStrips(System& s) {
  if (DesktopEventMonitors::isNeeded()) s.eventMonitors = std::make_shared<DesktopEventMonitors>(s.screens);
}

std::optional<int> versionOrder(const QString& a, const QString& b) {
  const auto x = AppVersion::parse(a), y = AppVersion::parse(b);
  if (!x || !y) return std::nullopt;
  return *x < *y ? -1 : (*x == *y ? 0 : 1);
}

// The feed-reading framework over the network, with its messages in a
// message box of its own.
void addDesktopShell(System& s) {
  s.statusBar = std::make_shared<TrayStatusBar>();
  s.workspace = std::make_shared<DesktopWorkspace>();
  // No system grants Accessibility here; the prompt stands for the user
  // switching it on.
  auto trust = std::make_shared<SimulatedAccessibilityTrust>();
  trust->grantsOnPrompt = true;
  s.accessibilityTrust = trust;
  // The device position from GeoClue; without a system bus nothing can
  // authorize a position, so the weather takes its denial path.
  if (QDBusConnection::systemBus().isConnected()) {
    s.location = std::make_shared<GeoClueLocationManager>(QDBusConnection::systemBus());
  } else {
    auto location = std::make_shared<SimulatedLocationManager>();
    location->answer = LocationAuthorization::restricted;
    s.location = location;
  }
  // Place names from the installed table of populated places.
  s.geocoder = std::make_shared<PlaceNamesGeocoder>();
  // The desktop's own picture settings and idle time where it has them.
  if (auto source = DesktopSettingsPictures::detect())
    s.desktopPictures = std::make_shared<DesktopSettingsPictures>(*source);
  else
    s.desktopPictures = std::make_shared<SimulatedDesktopPictures>();
  if (QDBusConnection::sessionBus().isConnected())
    s.idleTime = std::make_shared<DesktopInputIdleTime>(QDBusConnection::sessionBus(),
                                                        std::make_shared<SimulatedInputIdleTime>());
  else
    s.idleTime = std::make_shared<SimulatedInputIdleTime>();
  auto defaults = s.defaults;
  s.updateFramework = [defaults](const QVariant& feedURL, const QString& running) {
    return std::make_unique<FeedUpdateFramework>(
        feedURL.toString(), running, versionOrder, *defaults, Clock::system(),
        FeedUpdateFramework::networkFetcher(sharedNetworkSession()), [](const QString& title, const QString& text) {
          auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
          box->setAttribute(Qt::WA_DeleteOnClose);
          box->show();
        });
  };
}

// Simulated Music and Spotify (not running until something starts them),
// and the desktop's MPRIS players as the now-playing framework when there is
// a session bus.
void addNowPlaying(System& s, bool desktop) {
  auto applications = std::make_shared<SimulatedApplications>();
  s.applications = applications;
  s.scriptablePlayers = std::make_shared<SimulatedScriptablePlayers>(applications, Clock::system());
  s.scriptHost = s.scriptablePlayers;
  if (desktop && QDBusConnection::sessionBus().isConnected())
    s.nowPlayingFramework = std::make_shared<MprisNowPlayingFramework>(QDBusConnection::sessionBus());
  else
    s.nowPlayingFramework = std::make_shared<SimulatedNowPlayingFramework>(!desktop);
}

void addSimulatedShell(System& s) {
  s.statusBar = std::make_shared<SimulatedStatusBar>();
  s.workspace = std::make_shared<SimulatedWorkspace>();
  s.accessibilityTrust = std::make_shared<SimulatedAccessibilityTrust>();
  // Position requests stay unanswered unless a test answers them, so
  // nothing reaches a web service.
  auto location = std::make_shared<SimulatedLocationManager>();
  location->answersRequests = false;
  s.location = location;
  s.geocoder = std::make_shared<SimulatedGeocoder>();
  s.desktopPictures = std::make_shared<SimulatedDesktopPictures>();
  s.idleTime = std::make_shared<SimulatedInputIdleTime>();
}

}  // namespace

System System::simulated() {
  System s;
  s.defaults = std::make_shared<FileUserDefaults>(Paths::userDefaultsFile());
  // The desktop's Secret Service where the session offers one.
  s.keychain = makeApplicationKeychain();
  s.ownerAuthentication = std::make_shared<PasswordDialogOwnerAuthentication>();
  // Avahi where the system bus has it; the phone finds this machine at its
  // LAN address.
  s.serviceDirectory = makeLocalNetworkServiceDirectory();
  s.catchServer.advertisedHost = localNetworkAddress();
  s.receivedItemActions = std::make_shared<DesktopReceivedItemActions>();
  s.loginItem = std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultEntryPath(),
                                                        QCoreApplication::applicationFilePath());
  // This desktop's own screens wherever there is a GUI.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    s.screens = std::make_shared<DesktopScreens>();
  else
    s.screens = std::make_shared<SimulatedScreens>();
  addSimulatedMonitors(s, true);
  addSoundServer(s);
  addDragStrips(s);
  addDesktopShell(s);
  addNowPlaying(s, true);
  s.lockScreen = std::make_shared<SimulatedLockScreen>(SimulatedLockScreen::Dependencies{
      s.session, s.screens, s.desktopPictures, {}, true});
  // The simulated lock screen opens with this user's own password, checked
  // by the system (PAM) off the GUI thread.
  {
    SimulatedLockScreen* screen = s.lockScreen.get();
    screen->setPasswordCheck(SimulatedLockScreen::AsyncPasswordCheck(
        [screen](const QString& password, std::function<void(PasswordCheckResult)> done) {
          verifyOwnerPasswordAsync(password, screen, std::move(done));
        }));
  }
  // The application's lock state is the simulated lock screen's, which
  // follows the desktop's own lock.
  s.session = s.lockScreen->session();
  return s;
}

System System::inMemory() {
  System s;
  s.defaults = std::make_shared<InMemoryUserDefaults>();
  s.keychain = std::make_shared<InMemoryKeychain>();
  s.ownerAuthentication = std::make_shared<ScriptedOwnerAuthentication>();
  s.serviceDirectory = std::make_shared<InProcessServiceDirectory>();
  s.receivedItemActions = std::make_shared<SimulatedReceivedItemActions>();
  s.catchServer.address = QHostAddress::LocalHost;
  s.loginItem = std::make_shared<SimulatedLoginItem>();
  s.screens = std::make_shared<SimulatedScreens>();
  addSimulatedMonitors(s, false);
  addSimulatedShell(s);
  addNowPlaying(s, false);
  return s;
}

}  // namespace zazur::platform
