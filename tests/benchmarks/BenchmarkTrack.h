#pragma once
// The track the notch benchmarks play: a reading of a player playing, with
// its artwork.

#include "core/nowplaying/NowPlaying.h"
#include "core/shell/Clock.h"

namespace zazur::bench {

inline NowPlaying playingTrack(const Clock& clock, QByteArray artwork) {
  NowPlaying np;
  np.player = MediaPlayer::spotify;
  np.track = Track{QStringLiteral("Águas de Março"), QStringLiteral("Elis Regina"), QStringLiteral("Elis & Tom"), 212};
  np.state = PlaybackState::playing;
  np.position = 40;
  np.observedAt = clock.now();
  np.artworkData = std::move(artwork);
  return np;
}

}  // namespace zazur::bench
