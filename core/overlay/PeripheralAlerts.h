#pragma once
// The alert rules of mice, keyboards and trackpads: which kind a product name
// means, when a battery level deserves a low-battery warning, and which
// connections deserve an announcement.

#include "core/overlay/AccessoryReadings.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

namespace zazur {

// The kind a product name means: "internal" devices have none; then mouse,
// trackpad, keyboard ("teclado" too), in that order, case-insensitive.
std::optional<PeripheralKind> identifyPeripheral(const QString& productName);

struct LowBatteryTracker {
  static constexpr int thresholds[] = {20, 10};  // percent
  static constexpr int rearmMargin = 5;  // points above the last warned threshold

  std::map<QString, int> warned;  // device → threshold last warned at (or re-armed to)

  // Whether this level deserves a warning: once at 20 % or less, once more
  // at 10 % or less, again only after rising 5 points above the last threshold.
  bool record(const QString& id, int level);
  bool operator==(const LowBatteryTracker&) const = default;
};

struct PeripheralConnectGate {
  static constexpr double wakeQuietPeriod = 30;  // seconds
  static constexpr double repeatWindow = 10;  // seconds

  std::optional<QDateTime> lastWake;
  std::map<QString, QDateTime> lastAnnounced;

  void didWake(const QDateTime& at) { lastWake = at; }
  // Whether a connection may be announced now; an allowed call records it.
  bool allows(const QString& id, const QDateTime& at);
  bool operator==(const PeripheralConnectGate&) const = default;
};

struct PeripheralAlerts {
  LowBatteryTracker tracker;
  PeripheralConnectGate gate;

  void didWake(const QDateTime& at) { gate.didWake(at); }
  // Primes the tracker with a device present at start.
  void baseline(const QString& id, int level) { (void)tracker.record(id, level); }
  // low when the tracker warns, else connected when the gate allows, else
  // nothing; both are always asked, tracker first.
  std::optional<PeripheralBattery::Reason> connected(const QString& id, int level, const QDateTime& at);
};

}  // namespace zazur
