/*
 * Turns wheel clicks into began, changed and ended events for one callback; each click restarts a
 * single-shot timer, whose timeout closes the run.
 */
#include "platform/WheelPhases.h"

namespace zazur::platform {

WheelPhases::WheelPhases(std::function<bool(const InputEvent&)> deliver, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)) {
  pause_.setSingleShot(true);
  pause_.setInterval(pauseMilliseconds);
  connect(&pause_, &QTimer::timeout, this, [this] { end(); });
}

bool WheelPhases::feed(InputEvent event) {
  if (!event.hasPreciseScrollingDeltas) {
    // A click of 3 lines becomes 48 points.
    event.scrollingDeltaX *= pointsPerLine;
    event.scrollingDeltaY *= pointsPerLine;
  }
  if (!inGesture_) {
    inGesture_ = true;
    InputEvent began = event;
    began.phase = InputEvent::phaseBegan;
    // The opening event carries no delta, so the first click's movement counts once, in the
    // changed event.
    began.scrollingDeltaX = began.scrollingDeltaY = 0;
    deliver_(began);
  }
  event.phase = InputEvent::phaseChanged;
  last_ = event;
  pause_.start();
  return deliver_(event);
}

void WheelPhases::end() {
  if (!inGesture_) return;
  inGesture_ = false;
  InputEvent ended = last_;
  ended.phase = InputEvent::phaseEnded;
  ended.scrollingDeltaX = ended.scrollingDeltaY = 0;
  deliver_(ended);
}

}  // namespace zazur::platform
