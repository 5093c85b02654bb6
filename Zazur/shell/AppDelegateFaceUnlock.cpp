// The delegate's face-unlock step: the module's host over this desktop (the
// session's lock events, the keyboards for Space, the camera, the keychain,
// the simulated lock screen as the only place keystrokes go), its notch-busy
// reaction, and the status menu's and settings window's entries.

#include "Zazur/shell/AppDelegate.h"
#include "Zazur/shell/FaceSettingsSymbols.h"

#include "VizelFaceID/host/VizelFaceID.h"
#include "platform/KeyboardInput.h"
#include "platform/LockScreenKeystrokePoster.h"
#include "platform/LogindSleepSignals.h"
#include "platform/QtCameraCapture.h"

#include <QPointer>

namespace zazur {

// 11. The face-unlock host: the notch-busy callback, then start.
void AppDelegate::startFaceUnlock() {
  installFaceSettingsSymbols();
  faceUnlockSettings_ = std::make_unique<vizel::VizelSettings>(*system_.defaults);
  vizel::FaceUnlockPlatform p;
  p.clock = &options_.clock;
  p.settings = faceUnlockSettings_.get();
  p.keychain = system_.keychain;
  p.ownerAuthentication = system_.ownerAuthentication;
  p.session = system_.session;
  p.screens = system_.screens;
  p.cameras = platform::makeCameraSystem();
  p.keyboard = std::make_shared<platform::EvdevKeyboardInput>();
  // Keys go only into the simulated lock screen; without one nothing is
  // trusted and nothing is typed.
  auto* lockScreen = system_.lockScreen.get();
  p.poster = std::make_shared<platform::LockScreenKeystrokePoster>(lockScreen);
  p.trust = std::make_shared<platform::LockScreenAccessibilityTrust>(lockScreen);
  // Typing into our own lock screen needs no grant: the setup's permission
  // step reads as granted.
  p.typingGrant = std::make_shared<platform::LockScreenTypingGrant>(lockScreen);
  p.lockScreenSpace = makeLockScreenSpace();
  auto sleep = std::make_shared<platform::LogindSleepSignals>();
  p.observeWillSleep = [sleep](std::function<void()> fn) { return sleep->observeWillSleep(std::move(fn)); };
  if (auto power = system_.power)
    p.observeDidWake = [power](std::function<void()> fn) { return power->observeDidWake(std::move(fn)); };
  faceID_ = std::make_unique<vizel::VizelFaceID>(std::move(p));
  faceID_->onNotchBusyChanged = [self = QPointer<AppDelegate>(this)](bool busy) {
    if (self && self->notchWindow_) self->notchWindow_->setSuppressed(busy);
  };
  faceID_->start();

  auto* host = faceID_.get();
  settingsHosts.faceID = {[host] { return host->isSetUp(); }, [host] { return host->isEnabled(); },
                          [host] { return host->isSessionUnlocked(); }, [host] { host->open(); },
                          [host] { host->unlockSession(); }, [host] { return host->isCameraAvailable(); }};
}

void AppDelegate::connectFaceUnlockMenu() {
  if (!faceID_ || !statusItem_) return;
  auto* host = faceID_.get();
  statusItem_->faceIDState = [host]() -> std::optional<FaceIDMenuState> {
    if (!host->isCameraAvailable()) return std::nullopt;
    return FaceIDMenuState{host->isSetUp(), host->isEnabled(), host->isSessionUnlocked()};
  };
  statusItem_->openFaceIDHandler = [host] { host->open(); };
  statusItem_->unlockFaceIDSessionHandler = [host] { host->unlockSession(); };
}

}  // namespace zazur
