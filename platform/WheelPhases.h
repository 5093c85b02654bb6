#pragma once
// A mouse wheel's clicks carry no gesture phases (nor do X11's wheel events):
// these give a run of them the phases a trackpad scroll has, so the swipe
// recogniser can follow it. The first click of a run begins a gesture and
// changes it by its delta, each further click changes it, and a pause of
// `pauseMilliseconds` ends it. Deltas in lines (not precise) become points.

#include "platform/EventMonitors.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace zazur::platform {

class WheelPhases final : public QObject {
 public:
  static constexpr int pauseMilliseconds = 250;
  static constexpr double pointsPerLine = 16;

  // `deliver` gets every event with its phase; it says whether the event was
  // taken (a local monitor may take it).
  explicit WheelPhases(std::function<bool(const InputEvent&)> deliver, QObject* parent = nullptr);

  // An event without a phase; whether the changing event was taken.
  bool feed(InputEvent event);
  bool isInGesture() const { return inGesture_; }

 private:
  void end();

  std::function<bool(const InputEvent&)> deliver_;
  QTimer pause_;
  InputEvent last_;
  bool inGesture_ = false;
};

}  // namespace zazur::platform
