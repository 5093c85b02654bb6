/*
 * Turns the answer of one state script into a reading of the player, and sends commands back as
 * further scripts. A fetch unpacks the script's list by position, remembers the track, then adds
 * artwork, lyrics and the favourite flag. A favourite command for a player without a flag of its
 * own toggles that remembered track in the liked tracks, so it does nothing until a fetch has
 * found one.
 */
#include "Zazur/nowplaying/AppleScriptPlayerSource.h"

#include "core/nowplaying/AppleScriptTexts.h"

#include <QLocale>

namespace zazur {

using platform::ScriptDescriptor;

namespace {

// A missing item and an item without text both come back as nothing.
std::optional<QString> stringAt(const ScriptDescriptor& list, int k) {
  const ScriptDescriptor* item = list.item(k);
  if (!item) return std::nullopt;
  return item->stringValue;
}

// A number item: its text with "," read as "." converted as a whole (white
// space or trailing characters make the text unusable), else the item's
// 32-bit integer value.
double numberAt(const ScriptDescriptor& list, int k) {
  const ScriptDescriptor* item = list.item(k);
  if (!item) return 0;
  if (item->stringValue) {
    QString text = *item->stringValue;
    // "12,5" becomes "12.5" and gives 12.5; "1,234.5" becomes "1.234.5", fails to convert and
    // falls through to the integer value.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const bool padded = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    bool ok = false;
    const double value = padded ? 0.0 : QLocale::c().toDouble(text, &ok);
    if (ok) return value;
  }
  return double(item->int32Value);
}

}  // namespace

// The script is built from config_, since the parameter has been moved from by then; this relies
// on config_ being declared before stateScript_. The clock is held by reference and must outlive
// the source.
AppleScriptPlayerSource::AppleScriptPlayerSource(Configuration configuration, std::shared_ptr<AppleScriptRunner> runner,
                                                 std::shared_ptr<LikedTracksStore> likedTracks,
                                                 std::shared_ptr<platform::Applications> applications, Clock& clock)
    : config_(std::move(configuration)),
      runner_(std::move(runner)),
      likedTracks_(std::move(likedTracks)),
      applications_(std::move(applications)),
      clock_(clock),
      stateScript_(AppleScriptTexts::stateScript(bundleIdentifier(config_.player), config_.artworkReferenceExpression,
                                                 config_.favoriteExpression)) {}

bool AppleScriptPlayerSource::isRunning() const {
  return !applications_->running(bundleIdentifier(config_.player)).empty();
}

std::optional<NowPlaying> AppleScriptPlayerSource::fetch(const std::optional<NowPlaying>& previous) {
  if (!isRunning()) return std::nullopt;
  const auto result = runner_->run(stateScript_);
  if (!result) return std::nullopt;
  const ScriptDescriptor& list = *result;

  const PlaybackState state = AppleScriptTexts::playbackState(stringAt(list, 1));
  const auto title = stringAt(list, 2);
  if (state == PlaybackState::stopped || list.numberOfItems() < 2 || !title) return std::nullopt;

  Track track;
  track.title = *title;
  track.artist = stringAt(list, 3).value_or(QString());
  track.album = stringAt(list, 4).value_or(QString());
  // With a factor of 0.001 an item of 215000 becomes 215 seconds. The factor applies to the
  // duration only; the position below is taken as it comes.
  track.duration = list.numberOfItems() < 5 ? 0.0 : numberAt(list, 5) * config_.secondsPerDurationUnit;
  {
    // send() reads the track under the same lock. Both sides hold it just for the copy, so no
    // script runs while it is taken.
    std::lock_guard lock(trackLock_);
    lastTrack_ = track;
  }

  std::optional<QByteArray> artwork;
  std::optional<QString> lyrics;
  // An unchanged track carries its artwork and lyrics over, absent ones included, so the providers
  // are asked on a track change and not at each fetch.
  if (previous && previous->track == track) {
    artwork = previous->artworkData;
    lyrics = previous->lyrics;
  } else {
    if (config_.artworkProvider) artwork = config_.artworkProvider->artwork(stringAt(list, 7));
    if (config_.lyricsProvider) lyrics = config_.lyricsProvider->lyrics();
  }

  std::optional<bool> favorite;
  if (supportsFavorite()) {
    // Only a boolean descriptor sets the flag; another type leaves it unknown rather than false.
    if (const ScriptDescriptor* item = list.item(8);
        item && (item->type == "true" || item->type == "fals" || item->type == "bool"))
      favorite = item->booleanValue;
  } else {
    favorite = likedTracks_->contains(track);
  }

  const double position = list.numberOfItems() <= 5 ? 0.0 : numberAt(list, 6);

  NowPlaying reading;
  reading.player = config_.player;
  reading.track = track;
  reading.state = state;
  reading.position = position;
  reading.artworkData = artwork;
  reading.lyrics = lyrics;
  reading.isFavorite = favorite;
  reading.observedAt = clock_.now();
  return reading;
}

void AppleScriptPlayerSource::send(const PlayerCommand& command) {
  if (!isRunning()) return;
  if (command.kind == PlayerCommand::Kind::toggleFavorite && !supportsFavorite()) {
    std::optional<Track> track;
    {
      std::lock_guard lock(trackLock_);
      track = lastTrack_;
    }
    if (track) likedTracks_->toggle(*track);
    return;
  }
  const auto verb = AppleScriptTexts::verb(command, config_.player);
  // A command that has no verb for this player is dropped without running a script.
  if (!verb) return;
  runner_->run(AppleScriptTexts::commandScript(bundleIdentifier(config_.player), *verb));
}

std::optional<QByteArray> MusicArtworkProvider::artwork(const std::optional<QString>&) {
  const auto result = runner_->run(AppleScriptTexts::musicArtworkScript());
  // "msng" is the type of AppleScript's missing value, the answer when there is no artwork to
  // give.
  if (!result || result->type == "msng") return std::nullopt;
  return result->data;
}

std::optional<QString> MusicLyricsProvider::lyrics() {
  const auto result = runner_->run(AppleScriptTexts::musicLyricsScript());
  // Empty text counts as no lyrics, so callers need not test for it.
  if (!result || !result->stringValue || result->stringValue->isEmpty()) return std::nullopt;
  return result->stringValue;
}

}  // namespace zazur
