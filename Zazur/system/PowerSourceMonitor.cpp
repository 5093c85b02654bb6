/*
 * Turns power callbacks into overlay events by comparing each fresh reading with the one kept from
 * before. Both monitors take that baseline in start before they register for changes, so the state
 * found there raises no event. Stopping cancels the registration, and a later start takes a new
 * baseline.
 */
#include "Zazur/system/PowerSourceMonitor.h"

#include "Zazur/system/PropertyValues.h"

#include <QMetaType>
#include <QVariantMap>

namespace zazur {


PowerSourceMonitor::PowerSourceMonitor(std::shared_ptr<platform::PowerManagement> power) : power_(std::move(power)) {}

std::optional<PowerStatus> PowerSourceMonitor::readStatus(platform::PowerManagement& power) {
  const auto sources = power.powerSourceDescriptions();
  if (!sources) return std::nullopt;
  for (const auto& entry : *sources) {
    const QVariantMap d = entry.toMap();
    if (!property::isText(d.value(QStringLiteral("Type")), QLatin1String("InternalBattery"))) continue;
    const auto current = property::integer(d.value(QStringLiteral("Current Capacity")));
    const auto max = property::integer(d.value(QStringLiteral("Max Capacity")));
    if (!current || !max || *max <= 0) continue;
    const QVariant charging = d.value(QStringLiteral("Is Charging"));
    const QVariant state = d.value(QStringLiteral("Power Source State"));
    PowerStatus status;
    // Multiplying before the integer division keeps the fraction until the end: 2 of 3 gives 200 /
    // 3 = 66, where dividing first would give 0. The check for a positive maximum above rules out
    // division by zero.
    status.percentage = int(*current * 100 / *max);
    status.isCharging = charging.typeId() == QMetaType::Bool && charging.toBool();
    status.isPluggedIn = property::isText(state, QLatin1String("AC Power"));
    return status;
  }
  return std::nullopt;
}

void PowerSourceMonitor::start(Callback onEvent) {
  onEvent_ = std::move(onEvent);
  if (auto status = readStatus(*power_))
    lastPluggedIn_ = status->isPluggedIn;
  else
    lastPluggedIn_.reset();
  runLoopSource_ = power_->observePowerSources([this] { sourcesChanged(); });
}

void PowerSourceMonitor::sourcesChanged() {
  const auto status = readStatus(*power_);
  // A failed reading keeps the last known adapter state, so a change that spans the gap is still
  // reported by the next good one. Without a baseline, the first good reading just sets it.
  if (!status) return;
  if (lastPluggedIn_ && *lastPluggedIn_ != status->isPluggedIn && onEvent_) onEvent_(OverlayEvent::Battery{*status});
  lastPluggedIn_ = status->isPluggedIn;
}

void PowerSourceMonitor::stop() {
  runLoopSource_.cancel();
  onEvent_ = nullptr;
}

LowPowerModeMonitor::LowPowerModeMonitor(std::shared_ptr<platform::PowerManagement> power) : power_(std::move(power)) {}

void LowPowerModeMonitor::start(Callback onEvent) {
  isEnabled_ = power_->isLowPowerModeEnabled();
  token_ = power_->observePowerState([this, onEvent = std::move(onEvent)] {
    const bool enabled = power_->isLowPowerModeEnabled();
    if (enabled == isEnabled_) return;
    // Stored before the callback, so isEnabled already agrees with the event being delivered.
    isEnabled_ = enabled;
    if (onEvent) onEvent(OverlayEvent::LowPower{enabled});
  });
}

void LowPowerModeMonitor::stop() { token_.cancel(); }

}  // namespace zazur
