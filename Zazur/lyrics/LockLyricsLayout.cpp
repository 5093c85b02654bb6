/*
 * Pure calculations for one frame of the lyrics column, without any state of their own. A frame is
 * worked out first from the timeline, the reading and the time; its anchor and window then decide
 * where rowTops puts each row. The looks depend only on distance, progress and the flags passed
 * in, so the same input gives the same picture.
 */
#include "Zazur/lyrics/LockLyricsLayout.h"

#include <algorithm>
#include <cmath>

namespace zazur::LockLyricsLayout {

double lyricPosition(const NowPlaying& nowPlaying, const QDateTime& now, double offset) {
  return nowPlaying.estimatedPosition(now) + offset;
}

Frame frame(const LyricsTimeline& timeline, const NowPlaying& nowPlaying, const QDateTime& now, double offset) {
  Frame f;
  f.lyricTime = lyricPosition(nowPlaying, now, offset);
  f.active = timeline.activeRow(nowPlaying, now, offset);
  const std::size_t count = timeline.rows().size();
  // From here on an active row is a valid index into the rows, which callers rely on.
  if (f.active && *f.active >= count) f.active.reset();
  f.anchor = f.active.value_or(0);
  // Anchor 20 of 100 rows builds 15 up to but not including 32; anchor 3 builds 0 to 15. The
  // comparison keeps the unsigned subtraction from wrapping below zero.
  f.first = f.anchor > std::size_t(rowsAbove) ? f.anchor - rowsAbove : 0;
  f.end = std::min(f.anchor + rowsBelow + 1, count);
  if (f.first > f.end) f.first = f.end;
  return f;
}

double footprint(const LyricsTimeline::Row& row, bool isActive, std::optional<double> measuredHeight, double fontSize) {
  const double gap = 0.62 * fontSize;
  // At size 20 an active interlude takes 25 + 12.4 = 37.4. An inactive one takes nothing, not even
  // the gap, so its neighbours close up.
  if (row.asInterlude()) return isActive ? 1.25 * fontSize + gap : 0;
  return measuredHeight.value_or(1.25 * fontSize) + gap;
}

std::map<std::size_t, double> rowTops(const LyricsTimeline& timeline, const Frame& frame,
                                      const std::map<std::size_t, double>& measuredHeights, double fontSize,
                                      double height) {
  const auto& rows = timeline.rows();
  const auto room = [&](std::size_t k) {
    const auto it = measuredHeights.find(k);
    return footprint(rows[k], frame.active == k,
                     it == measuredHeights.end() ? std::nullopt : std::optional(it->second), fontSize);
  };
  std::map<std::size_t, double> tops;
  // The anchor row is pinned here and the others are stacked away from it in both directions. In a
  // height of 400 it sits at 120; if each row takes 37, its neighbours start at 157 and 83.
  const double anchorTop = anchorFraction * height;
  double below = anchorTop;
  for (std::size_t k = frame.anchor; k < frame.end; ++k) {
    tops[k] = below;
    below += room(k);
  }
  double above = anchorTop;
  for (std::size_t k = frame.anchor; k > frame.first; --k) {
    above -= room(k - 1);
    tops[k - 1] = above;
  }
  return tops;
}

double moveDelay(std::size_t row, std::size_t anchor, bool reduceMotion) {
  if (reduceMotion || row <= anchor) return 0;
  // Rows further down start later, so a scroll ripples downwards: two rows below waits 0.07 s, and
  // from six rows on the wait stays at 0.21 s.
  return double(std::min<std::size_t>(row - anchor, 6)) * 0.035;
}

LineLook lineLook(std::optional<long> distance, bool showsFocusEffects, bool reduceMotion) {
  const bool active = distance == 0L;
  LineLook look;
  look.opacity = active ? 1 : 0.32;
  look.scale = active || reduceMotion ? 1 : 0.965;
  // Two rows away blurs by 1.8; from four rows on the blur stays at 3.6.
  look.blur = showsFocusEffects && distance && *distance != 0 && !reduceMotion
                  ? std::min(double(std::labs(*distance)) * 0.9, 3.6)
                  : 0;
  return look;
}

DotsLook dotsLook(double progress, bool isActive, bool isBreathing) {
  DotsLook look;
  // The dots fill one after another over the first 92 % of the interlude. At progress 0.46 the
  // first is full, the second half filled at 0.65 and the third still at 0.3.
  constexpr double third = 0.92 / 3;
  for (int i = 0; i < 3; ++i) {
    const double g = (progress - i * third) / third;
    look.opacity[std::size_t(i)] = g < 0 ? 0.3 : 0.3 + 0.7 * std::min(g, 1.0);
  }
  if (!isActive) {
    look.scale = 0.6;
    look.groupOpacity = 0;
  } else if (progress < 0.92) {
    look.scale = isBreathing ? 1.12 : 1;
    look.groupOpacity = 1;
  } else {
    // In the last 8 % the dots shrink together before the next line takes over.
    look.scale = 0.6;
    look.groupOpacity = 1;
  }
  return look;
}

std::optional<double> seekTarget(std::optional<double> lineStart, double offset) {
  if (!lineStart) return std::nullopt;
  // The offset is taken off because lyricPosition adds it, and 0.05 s lands just inside the line.
  // A line at 10 s with offset 0.3 seeks to 9.75 s.
  return std::max(*lineStart - offset + 0.05, 0.0);
}

QString accessibilityValue(const LyricsTimeline& timeline, std::optional<std::size_t> active) {
  if (!active || *active >= timeline.rows().size()) return {};
  const auto* line = timeline.rows()[*active].asLine();
  return line ? line->text : QString();
}

}  // namespace zazur::LockLyricsLayout
