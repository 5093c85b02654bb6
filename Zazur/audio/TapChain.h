#pragma once
// What the level meter's capture and the equalizer chains share: the
// description of the private aggregate device that wraps a tap and the real
// output, and taking such a chain down again.

#include "platform/AudioTaps.h"

#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zazur::TapChain {

// The real output is the main subdevice and clock; the tap starts with the
// device and is drift-compensated; the device is not published.
inline QVariantMap aggregateDescription(const QString& name, const QString& outputUID, const QUuid& tap) {
  return QVariantMap{
      {QStringLiteral("name"), name},
      {QStringLiteral("uid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
      {QStringLiteral("master"), outputUID},
      {QStringLiteral("private"), true},
      {QStringLiteral("stacked"), false},
      {QStringLiteral("tapautostart"), true},
      {QStringLiteral("subdevices"), QVariantList{QVariantMap{{QStringLiteral("uid"), outputUID}}}},
      {QStringLiteral("taps"), QVariantList{QVariantMap{{QStringLiteral("drift"), true},
                                                        {QStringLiteral("uid"), tap.toString(QUuid::WithoutBraces).toUpper()}}}},
  };
}

// Stops and destroys the procedure, then the aggregate device, then the tap;
// each is cleared, so a second call does nothing. Results are ignored.
inline void takeDown(platform::AudioTaps& taps, std::optional<platform::AudioIOProcID>& proc,
                     platform::AudioObjectID& aggregate, platform::AudioObjectID& tap) {
  if (proc) {
    taps.stopDevice(aggregate, *proc);
    taps.destroyIOProc(aggregate, *proc);
    proc.reset();
  }
  if (aggregate != 0) {
    taps.destroyAggregateDevice(aggregate);
    aggregate = 0;
  }
  if (tap != 0) {
    taps.destroyProcessTap(tap);
    tap = 0;
  }
}

}  // namespace zazur::TapChain
