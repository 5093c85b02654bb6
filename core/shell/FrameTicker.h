#pragma once
// Repaints a view about 60 times a second while one of its animations runs.
// Time comes from the view's Clock, so a manual clock freezes or jumps the
// animations in tests and snapshots.

#include "core/shell/Clock.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace zazur {

class FrameTicker : public QObject {
 public:
  // `frame` runs on every tick and answers whether anything still animates.
  FrameTicker(QObject* parent, Clock& clock, std::function<bool(double now)> frame);
  void kick();  // starts ticking (no-op while ticking)
  double now() const { return clock_->uptime(); }
  Clock& clock() const { return *clock_; }
  bool isTicking() const { return timer_.isActive(); }

 private:
  Clock* clock_;
  std::function<bool(double)> frame_;
  QTimer timer_;
};

}  // namespace zazur
