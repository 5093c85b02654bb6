#include "platform/System.h"

#include "core/shell/Paths.h"
#include "platform/SecretServiceKeychain.h"

#include <QCoreApplication>

namespace zazur::platform {

namespace {
// The stand-ins of the monitors' services. The application's built-in
// display follows a writable backlight device when this machine has one.
void addSimulatedMonitors(System& s, bool useBacklight) {
  std::optional<BacklightDevice> backlight;
  if (useBacklight) backlight = BacklightDevice::findWritable();
  if (backlight)
    s.displayServices = SimulatedDisplayServices::withBacklight(*backlight);
  else
    s.displayServices = std::make_shared<SimulatedDisplayServices>();
  s.eventTaps = std::make_shared<SimulatedEventTaps>();
  s.power = std::make_shared<SimulatedPowerManagement>();
  s.session = std::make_shared<SimulatedSession>();
  s.sounds = std::make_shared<SimulatedSystemSounds>();
  s.bluetooth = std::make_shared<SimulatedBluetooth>();
  s.peripherals = std::make_shared<SimulatedPeripheralRegistry>();
  s.coreAudio = std::make_shared<SimulatedCoreAudio>();
  s.eventMonitors = std::make_shared<SimulatedEventMonitors>();
}
}  // namespace

System System::simulated() {
  System s;
  s.defaults = std::make_shared<FileUserDefaults>(Paths::userDefaultsFile());
  // The desktop's Secret Service where the session offers one.
  s.keychain = makeApplicationKeychain();
  s.serviceDirectory = InProcessServiceDirectory::shared();
  s.receivedItemActions = std::make_shared<DesktopReceivedItemActions>();
  s.loginItem = std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultEntryPath(),
                                                        QCoreApplication::applicationFilePath());
  s.screens = std::make_shared<SimulatedScreens>();
  addSimulatedMonitors(s, true);
  return s;
}

System System::inMemory() {
  System s;
  s.defaults = std::make_shared<InMemoryUserDefaults>();
  s.keychain = std::make_shared<InMemoryKeychain>();
  s.serviceDirectory = std::make_shared<InProcessServiceDirectory>();
  s.receivedItemActions = std::make_shared<SimulatedReceivedItemActions>();
  s.loginItem = std::make_shared<SimulatedLoginItem>();
  s.screens = std::make_shared<SimulatedScreens>();
  addSimulatedMonitors(s, false);
  return s;
}

}  // namespace zazur::platform
