/*
 * Opens the keyboard input, filters its reports down to Space presses and posts each one as a
 * queued call to the thread of `context_`. start() and stop() are idempotent through `running_`,
 * and the destructor stops listening.
 */
#include "VizelFaceID/unlock/SpaceKeyMonitor.h"

#include <QMetaObject>
#include <QPointer>

namespace vizel {

using zazur::platform::InputMonitoringAccess;

const zazur::Logger& SpaceKeyMonitor::log() {
  static const zazur::Logger l("inputmonitoring", "com.orvel.vizel");
  return l;
}

SpaceKeyMonitor::SpaceKeyMonitor(std::shared_ptr<zazur::platform::KeyboardInput> input)
    : input_(std::move(input)), context_(std::make_unique<QObject>()) {}

SpaceKeyMonitor::~SpaceKeyMonitor() { stop(); }

void SpaceKeyMonitor::start() {
  if (running_ || !input_) return;
  QPointer<QObject> context = context_.get();
  const bool opened = input_->open([this, context](int usagePage, int usage, int value) {
    // In the USB HID tables, page 7 with usage 0x2C is the Space bar. Reports with a value other
    // than 1 are dropped, so one press gives one action.
    if (usagePage != 7 || usage != 0x2C || value != 1 || !context) return;
    QMetaObject::invokeMethod(
        context.data(),
        [this] {
          if (onSpaceKeyDown) onSpaceKeyDown();
        },
        Qt::QueuedConnection);
  });
  if (!opened) {
    log().error(QStringLiteral("keyboard open FAILED — space key won't be seen"));
    return;
  }
  // Set only after a successful open, so a failed start can be repeated and stop() won't close
  // what never opened.
  running_ = true;
  log().info(QStringLiteral("listening for space on the lock screen"));
}

void SpaceKeyMonitor::stop() {
  if (!running_) return;
  input_->close();
  running_ = false;
}

InputMonitoringAccess SpaceKeyMonitor::inputMonitoringAccess() const {
  const auto access = input_ ? input_->access() : InputMonitoringAccess::notDetermined;
  log().info(QStringLiteral("checkAccess -> %1").arg(rawName(access)));
  return access;
}

bool SpaceKeyMonitor::requestInputMonitoringAccess() {
  const bool granted = input_ && input_->requestAccess();
  log().info(QStringLiteral("requestAccess -> %1").arg(granted ? 1 : 0));
  return granted;
}

}  // namespace vizel
