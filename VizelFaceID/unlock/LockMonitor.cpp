/*
 * Turns session, sleep and wake notifications into a few fields plus a change callback. The
 * constructor subscribes to whichever sources are present, the record methods store the event, and
 * changed() counts it and tells the listener. The cached lock flag follows notifications, while
 * isScreenActuallyLocked() asks the session afresh and does not touch that state.
 */
#include "VizelFaceID/unlock/LockMonitor.h"

namespace vizel {

LockMonitor::LockMonitor(Sources sources) : sources_(std::move(sources)) {
  if (sources_.session) {
    auto& center = sources_.session->distributedCenter();
    observers_ += center.observe(lockedNotification, [this](const auto&) { recordLock(true); });
    observers_ += center.observe(unlockedNotification, [this](const auto&) { recordLock(false); });
    observers_ += center.observe(screenSaverStoppedNotification, [this](const auto&) { recordScreenSaverStopped(); });
  }
  if (sources_.observeWillSleep) observers_ += sources_.observeWillSleep([this] { recordWillSleep(); });
  if (sources_.observeDidWake) observers_ += sources_.observeDidWake([this] { recordWake(); });
}

bool LockMonitor::isScreenActuallyLocked(const zazur::platform::Session& session) {
  const auto dictionary = session.currentSessionDictionary();
  if (!dictionary) return false;
  const auto it = dictionary->constFind(lockedKey);
  // A missing key or a value that is not a real boolean reads as unlocked, with no conversion from
  // numbers or strings.
  if (it == dictionary->constEnd() || it->typeId() != QMetaType::Bool) return false;
  return it->toBool();
}

bool LockMonitor::isScreenActuallyLocked() const {
  return sources_.session && isScreenActuallyLocked(*sources_.session);
}

void LockMonitor::recordLock(bool locked) {
  isScreenLocked_ = locked;
  lastEvent_ = locked ? LockEventKind::screenLocked : LockEventKind::screenUnlocked;
  changed();
}

// Reported as a wake, yet wakeEventCount_ and isSleeping_ stay as they were.
void LockMonitor::recordScreenSaverStopped() {
  lastEvent_ = LockEventKind::wake;
  changed();
}

void LockMonitor::recordWillSleep() {
  isSleeping_ = true;
  lastEvent_ = LockEventKind::willSleep;
  changed();
}

void LockMonitor::recordWake() {
  isSleeping_ = false;
  ++wakeEventCount_;
  lastEvent_ = LockEventKind::wake;
  changed();
}

void LockMonitor::changed() {
  // Counted before the callback, so the listener reads the new count.
  ++eventCount_;
  if (onChange_) onChange_();
}

}  // namespace vizel
