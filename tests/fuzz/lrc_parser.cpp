// Fuzzes the LRC reader with arbitrary text: it never fails other than by
// giving nothing, and what it gives keeps the lyrics' promises (sorted lines,
// no empty text or word, word tags only where they were read). The lyrics
// then go through the timeline and the karaoke fill.
#include "core/lyrics/LyricsTimeline.h"
#include "core/lyrics/SyncedLyrics.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto lyrics = zazur::SyncedLyrics::fromLRC(text);
  if (!lyrics) return 0;
  if (lyrics->lines.empty()) __builtin_trap();
  for (std::size_t i = 0; i < lyrics->lines.size(); ++i) {
    const auto& line = lyrics->lines[i];
    if (line.text.isEmpty() || !(line.time >= 0)) __builtin_trap();
    if (i > 0 && lyrics->lines[i - 1].time > line.time) __builtin_trap();
    if (line.words) {
      if (line.words->empty()) __builtin_trap();
      for (const auto& w : *line.words)
        if (w.text.isEmpty()) __builtin_trap();
    }
  }
  const zazur::LyricsTimeline timeline(*lyrics);
  for (std::size_t r = 0; r < timeline.rows().size(); ++r) {
    const double p = timeline.progress(r, 1.5);
    if (!(p >= 0 && p <= 1)) __builtin_trap();
    const auto words = timeline.words(r);
    const auto end = timeline.lineEnd(r);
    if (words.has_value() != end.has_value()) __builtin_trap();
    if (!words) continue;
    for (double f : zazur::KaraokeTiming::fill(*words, *end, 12.0))
      if (!(f >= 0 && f <= 1)) __builtin_trap();
  }
  return 0;
}
