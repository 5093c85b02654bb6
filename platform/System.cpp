#include "platform/System.h"

#include "core/shell/Paths.h"

namespace zazur::platform {

System System::simulated() {
  System s;
  s.defaults = std::make_shared<FileUserDefaults>(Paths::userDefaultsFile());
  s.keychain = std::make_shared<InMemoryKeychain>();
  s.screens = std::make_shared<SimulatedScreens>();
  return s;
}

System System::inMemory() {
  System s;
  s.defaults = std::make_shared<InMemoryUserDefaults>();
  s.keychain = std::make_shared<InMemoryKeychain>();
  s.screens = std::make_shared<SimulatedScreens>();
  return s;
}

}  // namespace zazur::platform
