// Fuzzes the music catalogue's answers: the clip picked for a track is
// always one of the catalogue's own https clips, and the closest song has a
// finite duration when it has one.
#include "core/lyrics/MusicVideoSearch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
  const zazur::Track track{QStringLiteral("Garota de Ipanema"), QStringLiteral("Tom Jobim"), QString(), 185};
  const auto preview = zazur::MusicVideoSearch::previewURL(answer, track);
  if (preview && *preview && !zazur::MusicVideoSearch::isAppleVideo(**preview)) __builtin_trap();
  const auto song = zazur::ITunesSearch::bestMatch(answer, track);
  if (song && *song && (*song)->duration && !std::isfinite(*(*song)->duration)) __builtin_trap();
  return 0;
}
