#pragma once
// Removes, at every start, what an older face-unlock feature left behind: its
// two keychain items and its five user-defaults keys. Records nothing; once
// the old data is gone it does nothing visible. The keychain items go
// asynchronously; the keys at once.

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace zazur {

class LegacyFaceIDCleanup {
 public:
  LegacyFaceIDCleanup() = delete;
  static void run(platform::UserDefaults& defaults, platform::Keychain& keychain);
};

}  // namespace zazur
