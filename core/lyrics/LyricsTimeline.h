#pragma once
// The rows a lyrics view scrolls through: lyric lines and instrumental
// interludes. A timed timeline (from synced lyrics) knows every row's start,
// each line's word timings and end; an untimed one (from the player's plain
// lyrics) only the texts, and its active line is estimated from the position.

#include "core/lyrics/SyncedLyrics.h"
#include "core/nowplaying/NowPlaying.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace zazur {

class LyricsTimeline {
 public:
  struct Row {
    struct Line {
      QString text;
      std::optional<double> start;  // absent in an untimed timeline
      bool operator==(const Line&) const = default;
    };
    struct Interlude {
      double start = 0;
      double end = 0;
      bool operator==(const Interlude&) const = default;
    };
    std::variant<Line, Interlude> value;

    static Row line(QString text, std::optional<double> start) { return {Line{std::move(text), start}}; }
    static Row interlude(double start, double end) { return {Interlude{start, end}}; }
    const Line* asLine() const { return std::get_if<Line>(&value); }
    const Interlude* asInterlude() const { return std::get_if<Interlude>(&value); }
    // A line's start, or an interlude's start.
    std::optional<double> start() const;
    bool operator==(const Row&) const = default;
  };

  static constexpr double minimumInterlude = 5;    // shortest gap that becomes a row
  static constexpr double unmarkedInterlude = 15;  // line without end: gap assumed from here on
  static constexpr double assumedLineLength = 6;   // singing time of a line without end

  // Timed rows with interludes in the long gaps.
  explicit LyricsTimeline(const SyncedLyrics& synced);
  // From the reading's synced lyrics when they have lines, else from its
  // plain lyrics (untimed); nothing when there are no lyric lines.
  static std::optional<LyricsTimeline> from(const NowPlaying& nowPlaying);

  const std::vector<Row>& rows() const { return rows_; }
  bool isTimed() const { return isTimed_; }

  std::optional<std::vector<SyncedLyrics::Word>> words(std::size_t row) const;
  std::optional<double> lineEnd(std::size_t row) const;
  // The last row that has begun at `seconds`; always nothing when untimed.
  std::optional<std::size_t> activeRow(double seconds) const;
  // The row at `date` for the reading, `offset` seconds ahead (the user's
  // sync offset); untimed timelines spread the lines over the track.
  std::optional<std::size_t> activeRow(const NowPlaying& nowPlaying, const QDateTime& date, double offset) const;
  // Elapsed fraction (0…1) of an interlude row; 0 for anything else.
  double progress(std::size_t row, double seconds) const;

  bool operator==(const LyricsTimeline&) const = default;

 private:
  LyricsTimeline() = default;

  std::vector<Row> rows_;
  bool isTimed_ = false;
  std::map<std::size_t, std::vector<SyncedLyrics::Word>> wordsByRow_;
  std::map<std::size_t, double> endByRow_;
};

// Word starts, line ends and word fills for the karaoke fill.
namespace KaraokeTiming {
inline constexpr double maximumEstimatedLine = 8;  // longest estimated singing time with a next line

// The line's own word timings, else its space-separated pieces spread over
// the line by their count of letters and digits.
std::vector<SyncedLyrics::Word> words(const SyncedLyrics::Line& line, std::optional<double> nextLineStart);
// The line's end, else an estimate from the next line's start.
double lineEnd(const SyncedLyrics::Line& line, std::optional<double> nextLineStart);
// How far (0…1) each word is filled at `seconds`.
std::vector<double> fill(const std::vector<SyncedLyrics::Word>& words, double lineEnd, double seconds);
}  // namespace KaraokeTiming

}  // namespace zazur
