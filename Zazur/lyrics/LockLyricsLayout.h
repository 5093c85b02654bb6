#pragma once
// What the lock-screen lyrics column decides for one frame: the lyric
// position, the active and anchor rows, the window of rows built, each row's
// room and place, and the look of line rows and interlude dots.

#include "core/lyrics/LyricsTimeline.h"
#include "core/nowplaying/NowPlaying.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace zazur::LockLyricsLayout {

inline constexpr double anchorFraction = 0.3;  // the active line's place in the column's height
inline constexpr int rowsAbove = 5;
inline constexpr int rowsBelow = 11;
inline constexpr double frameInterval = 0.05;  // seconds between redraws while playing

// The reading's position at `now` plus the sync offset.
double lyricPosition(const NowPlaying& nowPlaying, const QDateTime& now, double offset);

struct Frame {
  std::optional<std::size_t> active;
  std::size_t anchor = 0;
  std::size_t first = 0, end = 0;  // the rows built: first ..< end
  double lyricTime = 0;
};
Frame frame(const LyricsTimeline& timeline, const NowPlaying& nowPlaying, const QDateTime& now, double offset);

// The vertical room of a row: interludes only while active.
double footprint(const LyricsTimeline::Row& row, bool isActive, std::optional<double> measuredHeight, double fontSize);
// The top of every built row (first ..< end), relative to the column's top.
std::map<std::size_t, double> rowTops(const LyricsTimeline& timeline, const Frame& frame,
                                      const std::map<std::size_t, double>& measuredHeights, double fontSize,
                                      double height);
// The delay of a row's move when the anchor changes.
double moveDelay(std::size_t row, std::size_t anchor, bool reduceMotion);

struct LineLook {
  double opacity = 1;
  double scale = 1;
  double blur = 0;
  bool operator==(const LineLook&) const = default;
};
// `distance` = row − active row, absent when nothing is active.
LineLook lineLook(std::optional<long> distance, bool showsFocusEffects, bool reduceMotion);

struct DotsLook {
  std::array<double, 3> opacity{};
  double scale = 1;
  double groupOpacity = 1;
  bool operator==(const DotsLook&) const = default;
};
DotsLook dotsLook(double progress, bool isActive, bool isBreathing);

// Where a click on a timed line seeks to; nothing for a line without a start.
std::optional<double> seekTarget(std::optional<double> lineStart, double offset);
// The accessibility value: the active line's text, else empty.
QString accessibilityValue(const LyricsTimeline& timeline, std::optional<std::size_t> active);

}  // namespace zazur::LockLyricsLayout
