/*
 * Calls a frame callback about every 16 ms until it returns false; kick starts it again.
 */
#include "core/shell/FrameTicker.h"

namespace zazur {

FrameTicker::FrameTicker(QObject* parent, Clock& clock, std::function<bool(double)> frame)
    : QObject(parent), clock_(&clock), frame_(std::move(frame)) {
  timer_.setInterval(16);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!frame_(clock_->uptime())) timer_.stop();
  });
}

void FrameTicker::kick() {
  // Calling start on a running timer would restart its interval and postpone the next frame.
  if (!timer_.isActive()) timer_.start();
}

}  // namespace zazur
