/*
 * Turns lyrics into a list of rows and answers which row is active and how far it has got. The
 * timed constructor asks KaraokeTiming for each line's words and end and files them under the
 * row's index, while from() chooses between timed and plain lyrics. At playback, activeRow() finds
 * the row for a position, progress() measures an interlude, and KaraokeTiming::fill() takes word
 * starts and a line end to give each word's share. The timed path relies on the synced lines being
 * in time order.
 */
#include "core/lyrics/LyricsTimeline.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

// std::clamp would let NaN through, so it is turned into 0 first.
double clampedFraction(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

// Letters and digits among the piece's user-perceived characters.
int weight(const QString& piece) {
  int count = 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    const char32_t first = piece.mid(start, end - start).toUcs4().value(0);
    if (QChar::isLetterOrNumber(first)) ++count;
    start = end;
  }
  // At least 1, so a piece of pure punctuation still gets some time and the total that words()
  // divides by is never zero.
  return std::max(count, 1);
}

}  // namespace

std::optional<double> LyricsTimeline::Row::start() const {
  if (const auto* l = asLine()) return l->start;
  // A row holds either a line or an interlude, so the pointer is not null once the line case is
  // ruled out.
  return asInterlude()->start;
}

LyricsTimeline::LyricsTimeline(const SyncedLyrics& synced) : isTimed_(true) {
  const auto& lines = synced.lines;
  if (!lines.empty() && lines.front().time >= minimumInterlude) rows_.push_back(Row::interlude(0, lines.front().time));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    const std::optional<double> next = i + 1 < lines.size() ? std::optional(lines[i + 1].time) : std::nullopt;
    // Interludes take up rows too, so the maps are keyed by the row index, taken before the push,
    // and not by the line index i.
    const std::size_t r = rows_.size();
    wordsByRow_[r] = KaraokeTiming::words(line, next);
    endByRow_[r] = KaraokeTiming::lineEnd(line, next);
    rows_.push_back(Row::line(line.text, line.time));
    if (!next) continue;
    std::optional<double> gapStart;
    // A line at 10 without an end and the next at 30 are 20 apart, so an interlude runs from 16 to
    // 30; with the next at 24 the 14 seconds are too few. A marked end needs only the 5-second
    // minimum.
    if (line.end) gapStart = *line.end;
    else if (*next - line.time >= unmarkedInterlude) gapStart = line.time + assumedLineLength;
    if (gapStart && *next - *gapStart >= minimumInterlude) rows_.push_back(Row::interlude(*gapStart, *next));
  }
}

std::optional<LyricsTimeline> LyricsTimeline::from(const NowPlaying& nowPlaying) {
  if (nowPlaying.syncedLyrics && !nowPlaying.syncedLyrics->lines.empty())
    return LyricsTimeline(*nowPlaying.syncedLyrics);
  const QStringList lines = nowPlaying.lyricLines();
  if (lines.isEmpty()) return std::nullopt;
  LyricsTimeline timeline;
  // No words or ends are stored here, so words() and lineEnd() return nothing for each row of an
  // untimed timeline.
  for (const QString& text : lines) timeline.rows_.push_back(Row::line(text, std::nullopt));
  return timeline;
}

std::optional<std::vector<SyncedLyrics::Word>> LyricsTimeline::words(std::size_t row) const {
  const auto it = wordsByRow_.find(row);
  if (it == wordsByRow_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> LyricsTimeline::lineEnd(std::size_t row) const {
  const auto it = endByRow_.find(row);
  if (it == endByRow_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> LyricsTimeline::activeRow(double seconds) const {
  if (rows_.empty()) return std::nullopt;
  // Rows of a timed timeline are in time order; a row without a start never
  // counts as begun.
  const auto begun = std::partition_point(rows_.begin(), rows_.end(), [seconds](const Row& row) {
    const auto start = row.start();
    return start && seconds >= *start;
  });
  // The partition point is one past the last begun row, hence the minus one below; a count of 0
  // means playback is still before the first row.
  const auto count = std::distance(rows_.begin(), begun);
  if (count == 0) return std::nullopt;
  return std::size_t(count - 1);
}

std::optional<std::size_t> LyricsTimeline::activeRow(const NowPlaying& nowPlaying, const QDateTime& date,
                                                     double offset) const {
  // An untimed timeline has one row per plain lyric line and no interludes, so the estimated line
  // number serves directly as the row index.
  if (!isTimed_) return nowPlaying.estimatedLyricLine(date, offset);
  return activeRow(nowPlaying.estimatedPosition(date) + offset);
}

double LyricsTimeline::progress(std::size_t row, double seconds) const {
  if (row >= rows_.size()) return 0;
  const auto* gap = rows_[row].asInterlude();
  // An interlude without positive length is rejected before the division. For one from 16 to 30,
  // second 23 gives 7 / 14 = 0.5.
  if (!gap || !(gap->end > gap->start)) return 0;
  return clampedFraction((seconds - gap->start) / (gap->end - gap->start));
}

namespace KaraokeTiming {

// For a line at 10 without its own end, a next line at 15 gives 15, a next line at 30 is capped to
// 18, and no next line gives 16.
double lineEnd(const SyncedLyrics::Line& line, std::optional<double> nextLineStart) {
  if (line.end) return *line.end;
  if (!nextLineStart) return line.time + LyricsTimeline::assumedLineLength;
  if (*nextLineStart <= line.time + maximumEstimatedLine) return *nextLineStart;
  return line.time + maximumEstimatedLine;
}

std::vector<SyncedLyrics::Word> words(const SyncedLyrics::Line& line, std::optional<double> nextLineStart) {
  if (line.words && !line.words->empty()) return *line.words;
  const QStringList pieces = line.text.split(u' ', Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return {};
  std::vector<int> weights;
  weights.reserve(std::size_t(pieces.size()));
  double total = 0;
  for (const QString& piece : pieces) {
    weights.push_back(weight(piece));
    total += weights.back();
  }
  const double duration = lineEnd(line, nextLineStart) - line.time;
  std::vector<SyncedLyrics::Word> out;
  out.reserve(weights.size());
  double start = line.time;
  // Each piece starts where the previous one's share ends. "Hello big world" from 10 to 16.5 has
  // weights 5, 3 and 5, so 6.5 / 13 is half a second per unit and the starts are 10, 12.5 and 14.
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    if (i > 0) start += weights[std::size_t(i - 1)] * duration / total;
    out.push_back({start, pieces[i]});
  }
  return out;
}

std::vector<double> fill(const std::vector<SyncedLyrics::Word>& words, double lineEnd, double seconds) {
  std::vector<double> out;
  out.reserve(words.size());
  for (std::size_t k = 0; k < words.size(); ++k) {
    const double start = words[k].start;
    const double end = k + 1 < words.size() ? words[k + 1].start : lineEnd;
    // A word ends where the next begins, so one from 10 to 12.5 is 0.4 full at 11. A word without
    // positive length cannot be divided and jumps from 0 to 1 at its start.
    if (end > start) out.push_back(clampedFraction((seconds - start) / (end - start)));
    else out.push_back(seconds >= start ? 1.0 : 0.0);
  }
  return out;
}

}  // namespace KaraokeTiming

}  // namespace zazur
