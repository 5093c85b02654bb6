#pragma once
// The platform services the application uses, gathered in one object that the
// application delegate receives at construction. Each member is an interface
// with a simulated implementation; a test builds a System with only the
// pieces it needs. Later subsystems add their interfaces here.

#include "platform/Keychain.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"

#include <memory>

namespace zazur::platform {

struct System {
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<Keychain> keychain;
  std::shared_ptr<LoginItemService> loginItem;

  // The simulated system used by the application on this machine.
  static System simulated();
  // An all-in-memory system for tests.
  static System inMemory();
};

}  // namespace zazur::platform
