#include "core/lyrics/SyncedLyrics.h"

#include <algorithm>

namespace zazur {

std::optional<std::size_t> SyncedLyrics::index(double seconds) const {
  if (lines.empty()) return std::nullopt;
  // First line strictly after the time; the one before it is the answer.
  auto it = std::upper_bound(lines.begin(), lines.end(), seconds,
                             [](double t, const Line& line) { return t < line.time; });
  if (it == lines.begin()) return std::nullopt;
  return std::size_t(std::distance(lines.begin(), it) - 1);
}

}  // namespace zazur
