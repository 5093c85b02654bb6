/*
 * Derives what to display from one stored reading: its source name, its lyric lines and its
 * position at a later time. estimatedPosition() is the base for the rest, as continues() uses it
 * to tell a scrub from normal progress and estimatedLyricLine() to find the current line.
 */
#include "core/nowplaying/NowPlaying.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

double elapsedSeconds(const QDateTime& from, const QDateTime& to) {
  return std::max(0.0, double(from.msecsTo(to)) / 1000.0);
}

}  // namespace

QString NowPlaying::sourceDisplayName() const {
  if (sourceName && !sourceName->isEmpty()) return *sourceName;
  return player == MediaPlayer::spotify ? QStringLiteral("Spotify") : QStringLiteral("Music");
}

QString NowPlaying::subtitle() const { return track.artist.isEmpty() ? sourceDisplayName() : track.artist; }

QStringList NowPlaying::lyricLines() const {
  QStringList out;
  // Synced lyrics win even when they hold no lines; the plain text is then not used.
  if (syncedLyrics) {
    for (const auto& line : syncedLyrics->lines) out << line.text;
    return out;
  }
  if (!lyrics) return out;
  // Every newline character splits; only spaces and tabs are trimmed.
  static const QRegularExpression newlines(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
  // A "\r\n" pair splits twice, and the empty piece between is dropped below.
  for (const QString& piece : lyrics->split(newlines)) {
    qsizetype start = 0, end = piece.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && blank(piece[start])) ++start;
    while (end > start && blank(piece[end - 1])) --end;
    if (end > start) out << piece.mid(start, end - start);
  }
  return out;
}

double NowPlaying::estimatedPosition(const QDateTime& date) const {
  if (state != PlaybackState::playing) return position;
  const double t = position + elapsedSeconds(observedAt, date);
  return track.duration > 0 ? std::min(t, track.duration) : t;
}

bool NowPlaying::continues(const NowPlaying& earlier, double tolerance) const {
  // Position and time are blanked in copies so that the default equality compares the remaining
  // fields, lyrics and artwork included.
  NowPlaying a = earlier, b = *this;
  a.position = b.position = 0;
  a.observedAt = b.observedAt = QDateTime();
  if (!(a == b)) return false;
  // If `earlier` was playing at 40 s and 5 s have passed, 45 is expected: 45.6 continues it, 60
  // does not.
  return std::fabs(earlier.estimatedPosition(observedAt) - position) <= tolerance;
}

std::optional<std::size_t> NowPlaying::estimatedLyricLine(const QDateTime& date, double offset) const {
  if (syncedLyrics && !syncedLyrics->lines.empty()) {
    const double t = estimatedPosition(date);
    // When index() finds no line, the first one is shown.
    return syncedLyrics->index(std::max(0.0, t + offset)).value_or(0);
  }
  const auto lines = lyricLines();
  const auto n = lines.size();
  // Written as a negation so that a NaN duration is refused along with 0, before the division.
  if (n == 0 || !(track.duration > 0)) return std::nullopt;
  double t = estimatedPosition(date) + offset;
  // std::clamp would pass NaN through.
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, track.duration);
  const double raw = std::floor(double(n) * t / track.duration);
  return std::size_t(std::clamp(raw, 0.0, double(n - 1)));
}

}  // namespace zazur
