#include "platform/System.h"

#include "core/shell/Paths.h"

#include <QCoreApplication>

namespace zazur::platform {

System System::simulated() {
  System s;
  s.defaults = std::make_shared<FileUserDefaults>(Paths::userDefaultsFile());
  s.keychain = std::make_shared<InMemoryKeychain>();
  s.loginItem = std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultEntryPath(),
                                                        QCoreApplication::applicationFilePath());
  return s;
}

System System::inMemory() {
  System s;
  s.defaults = std::make_shared<InMemoryUserDefaults>();
  s.keychain = std::make_shared<InMemoryKeychain>();
  s.loginItem = std::make_shared<SimulatedLoginItem>();
  return s;
}

}  // namespace zazur::platform
