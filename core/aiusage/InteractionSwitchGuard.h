#pragma once
// Runs a body with an on/off switch turned off (the keychain's permission to
// show dialogs) and restores the earlier value afterwards, also when the body
// throws. Callers are serialised; a nested call on the same thread (a keychain
// read inside a keychain read) runs its body directly under the outer call's
// switch instead of deadlocking, and only the outermost call restores.

#include <functional>
#include <mutex>
#include <utility>

namespace zazur {

class InteractionSwitchGuard {
 public:
  InteractionSwitchGuard(std::function<bool()> get, std::function<void(bool)> set)
      : get_(std::move(get)), set_(std::move(set)) {}
  InteractionSwitchGuard(const InteractionSwitchGuard&) = delete;
  InteractionSwitchGuard& operator=(const InteractionSwitchGuard&) = delete;

  template <class Body>
  decltype(auto) withInteractionOff(Body&& body) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    struct Restore {
      InteractionSwitchGuard& guard;
      bool active = false;
      bool saved = false;
      ~Restore() {
        if (active) guard.set_(saved);
        --guard.depth_;
      }
    } restore{*this};
    ++depth_;
    if (depth_ == 1) {
      restore.saved = get_();
      set_(false);
      restore.active = true;
    }
    return std::forward<Body>(body)();
  }

 private:
  std::function<bool()> get_;
  std::function<void(bool)> set_;
  std::recursive_mutex mutex_;
  int depth_ = 0;  // guarded by mutex_
};

}  // namespace zazur
