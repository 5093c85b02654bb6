#pragma once
// The listening mode of AirPods as the Bluetooth daemon logs it: the log
// predicate, the line parser, and the rule that takes the report made at
// connection time silently and drops repeats.

#include "core/overlay/AccessoryReadings.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zazur {

struct ListeningModeLog {
  // subsystem == "com.apple.bluetooth" AND category == "Server.AACP" AND
  // eventMessage CONTAINS "ListeningMode value"
  static const QString predicate;
  static inline const QString marker = QStringLiteral("ListeningMode value ");
  // The mode after the last marker of a line: the run of ASCII digits right
  // after it read as a decimal number, 1…4.
  static std::optional<ListeningMode> mode(const QString& line);
};

struct ListeningModeTracker {
  std::optional<ListeningMode> last;  // the last mode seen, reported or not
  std::optional<QDateTime> connectedAt;  // when the current connection began

  static constexpr double connectionWindowSeconds = 5.0;

  void connected(const QDateTime& at) {
    connectedAt = at;
    last.reset();
  }
  void disconnected() {
    connectedAt.reset();
    last.reset();
  }
  // The mode to announce: nothing inside the connection window (which only
  // primes `last`) or when it repeats the last one.
  std::optional<ListeningMode> receive(ListeningMode mode, const QDateTime& at);

  bool operator==(const ListeningModeTracker&) const = default;
};

}  // namespace zazur
