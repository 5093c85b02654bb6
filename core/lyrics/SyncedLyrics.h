#pragma once
// Time-coded lyrics of one track: lines in ascending time order, each with an
// optional end and optional word timings. Built from LRC text (the format of
// the lyrics web service, including its word tags) or from given lines.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace zazur {

struct SyncedLyrics {
  struct Word {
    double start = 0;  // seconds from the track start
    QString text;      // one word or a group of words; never empty from LRC
    bool operator==(const Word&) const = default;
  };
  struct Line {
    double time = 0;  // seconds from the track start
    QString text;     // never empty from LRC
    std::optional<double> end;                 // where the text says when singing stops
    std::optional<std::vector<Word>> words;    // only for lines with word tags
    bool operator==(const Line&) const = default;
  };

  std::vector<Line> lines;

  SyncedLyrics() = default;
  // The lines, sorted stably by time (lines with equal times keep their order).
  explicit SyncedLyrics(std::vector<Line> lines);

  // Parses LRC text. Metadata tags ([ar:…], [offset:…]) and lines without a
  // leading time tag are skipped; a line with several time tags is repeated
  // at each time; a blank timed line closes the line before it. Nothing when
  // no timed line with text remains. Accepts any text.
  static std::optional<SyncedLyrics> fromLRC(QStringView text);

  // Index of the last line whose time is at or before `seconds`; nothing when
  // there are no lines, the time lies before the first line or is not a
  // number.
  std::optional<std::size_t> index(double seconds) const;

  bool operator==(const SyncedLyrics&) const = default;
};

// The pieces of the LRC reader, exposed for tests.
namespace lrc {
// "mm:ss.xx" (any non-negative whole minutes, seconds in 0 ..< 60) to seconds.
std::optional<double> timestamp(QStringView tag);

struct LineBody {
  QString text;
  std::optional<std::vector<SyncedLyrics::Word>> words;
  std::optional<double> end;
  bool operator==(const LineBody&) const = default;
};
// The text after the line tags: its plain text, its word timings when it has
// "<mm:ss.xx>" word tags, and its end when it closes with a bare word tag.
LineBody words(QStringView rest);
}  // namespace lrc

}  // namespace zazur
