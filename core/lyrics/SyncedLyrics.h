#pragma once
// Time-coded lyrics of one track: lines in ascending time order, each with an
// optional end and optional word timings.

#include <QString>

#include <optional>
#include <vector>

namespace zazur {

struct SyncedLyrics {
  struct Word {
    double start = 0;  // seconds from the track start
    QString text;
    bool operator==(const Word&) const = default;
  };
  struct Line {
    double time = 0;  // seconds from the track start
    QString text;
    std::optional<double> end;
    std::optional<std::vector<Word>> words;
    bool operator==(const Line&) const = default;
  };

  std::vector<Line> lines;

  // Index of the last line whose time is at or before `seconds`; nothing when
  // there are no lines or the time lies before the first line.
  std::optional<std::size_t> index(double seconds) const;

  bool operator==(const SyncedLyrics&) const = default;
};

}  // namespace zazur
