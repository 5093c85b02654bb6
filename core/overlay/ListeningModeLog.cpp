/*
 * Extracts a listening mode from a log line and decides whether a mode is worth announcing. The
 * parser keeps no state; the tracker compares each mode with the previous one and with the
 * connection time.
 */
#include "core/overlay/ListeningModeLog.h"

namespace zazur {

const QString ListeningModeLog::predicate = QStringLiteral(
    "subsystem == \"com.apple.bluetooth\" AND category == \"Server.AACP\" AND eventMessage CONTAINS "
    "\"ListeningMode value\"");

std::optional<ListeningMode> ListeningModeLog::mode(const QString& line) {
  const auto at = line.lastIndexOf(marker);
  if (at < 0) return std::nullopt;
  qsizetype i = at + marker.size();
  const qsizetype start = i;
  // Numeric characters of any script belong to the run; only ASCII digits read
  // as a number.
  while (i < line.size() && line.at(i).isDigit()) ++i;
  if (i == start) return std::nullopt;
  const QString run = line.mid(start, i - start);
  // A mixed run is rejected whole: a 2 followed by an Arabic-Indic digit gives nothing, not mode
  // 2.
  for (QChar c : run)
    if (c < u'0' || c > u'9') return std::nullopt;
  bool ok = false;
  const int value = run.toInt(&ok);
  // A run too long for an int fails here.
  if (!ok) return std::nullopt;
  return listeningMode(value);
}

std::optional<ListeningMode> ListeningModeTracker::receive(ListeningMode mode, const QDateTime& at) {
  // The bound is strict: a report 4.999 s after connecting is silent, one at 5 s is not. Reports
  // dated before the connection also count as inside.
  if (connectedAt && double(connectedAt->msecsTo(at)) / 1000.0 < connectionWindowSeconds) {
    last = mode;
    return std::nullopt;
  }
  const bool announce = !last || *last != mode;
  last = mode;
  return announce ? std::optional(mode) : std::nullopt;
}

}  // namespace zazur
