#pragma once
// What every producer of a now-playing reading implements. Sources are
// compared by identity; failure is reported by giving no reading.

#include "core/nowplaying/NowPlaying.h"
#include "core/nowplaying/PlayerCommand.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace zazur {

class NowPlayingSource {
 public:
  virtual ~NowPlayingSource() = default;
  // The player this source stands for (the universal sources answer music
  // and name the real application in the reading's sourceName).
  virtual MediaPlayer player() const = 0;
  // A synchronous reading, or nothing when the player is not running or has
  // nothing to show. `previous` is this source's reading of the last pass
  // when that reading was the one shown. May block; called only on the
  // now-playing service's queue.
  virtual std::optional<NowPlaying> fetch(const std::optional<NowPlaying>& previous) = 0;
  virtual void send(const PlayerCommand& command) = 0;
};

// A source with a push channel: `onChange` may be called on any thread, as
// often as the source likes.
class ObservableNowPlayingSource : public NowPlayingSource {
 public:
  virtual void startObserving(std::function<void()> onChange) = 0;
  virtual void stopObserving() = 0;
};

class ArtworkProvider {
 public:
  virtual ~ArtworkProvider() = default;
  // The artwork bytes for the reference a player's state script returned
  // (which a provider may ignore), or nothing.
  virtual std::optional<QByteArray> artwork(const std::optional<QString>& artworkReference) = 0;
};

class LyricsProvider {
 public:
  virtual ~LyricsProvider() = default;
  // The plain lyrics of the player's current track, or nothing.
  virtual std::optional<QString> lyrics() = 0;
};

}  // namespace zazur
