/*
 * A repeating timer compares the display's level with the one from the poll before and reports
 * larger moves through the callback.
 */
#include "Zazur/system/BrightnessMonitor.h"

#include <cmath>

namespace zazur {

BrightnessMonitor::BrightnessMonitor(DisplayBrightness& display, Clock& clock) : display_(display), timer_(clock) {}

void BrightnessMonitor::start(Callback onEvent) {
  if (!display_.hasGetter()) {
    logger_.notice(QStringLiteral("DisplayServices unavailable; brightness overlay disabled"));
    return;
  }
  onEvent_ = std::move(onEvent);
  // A level only this application moves raises its events where it moves it.
  if (!display_.changesExternally()) return;
  timer_.start(0, pollInterval, [this] { poll(); });
}

void BrightnessMonitor::stop() { timer_.stop(); }

void BrightnessMonitor::poll() {
  const auto level = display_.current();
  if (!level) return;
  // The first successful poll has nothing to compare with and just sets the baseline.
  if (lastLevel_ && std::fabs(*level - *lastLevel_) >= threshold && onEvent_)
    onEvent_(OverlayEvent::Brightness{double(*level)});
  // Stored even when no event was raised, so a slow fade of 0.01 per poll stays silent.
  lastLevel_ = level;
}

}  // namespace zazur
