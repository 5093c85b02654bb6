/*
 * Publishes synced lyrics for the wanted track, or names the track as missing them. An update
 * answers from the cache or starts a two-step lookup, whose outcome goes through one function that
 * drops stale results, fills the cache and publishes.
 */
#include "Zazur/lyrics/SyncedLyricsService.h"

namespace zazur {

SyncedLyricsService::SyncedLyricsService(LRCLibClient client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {}

SyncedLyricsService::~SyncedLyricsService() {
  if (inFlight_) inFlight_->cancel();
}

// Album and length are part of the key, so recordings that share artist and title are looked up
// separately.
QString SyncedLyricsService::key(const Track& track) {
  // A duration without a whole-second value (not finite, far out of range)
  // keys as unknown.
  const qint64 seconds = LRCLibClient::wholeSeconds(track.duration).value_or(0);
  return track.artist + u'|' + track.title + u'|' + track.album + u'|' + QString::number(seconds);
}

void SyncedLyricsService::update(const std::optional<Track>& track, bool enabled) {
  if (!enabled || !track) {
    if (inFlight_) inFlight_->cancel();
    requestedKey_.reset();
    current = std::nullopt;
    return;
  }
  const QString k = key(*track);
  if (requestedKey_ == k) return;  // running or done
  requestedKey_ = k;
  if (inFlight_) inFlight_->cancel();
  if (const auto cached = cache_.find(k); cached != cache_.end()) {
    publish(cached->second, *track);
    return;
  }
  current = std::nullopt;
  auto handle = std::make_shared<LookupHandle>();
  inFlight_ = handle;
  const Track wanted = *track;
  client_.exactMatch(wanted, handle, this, [this, handle, k, wanted](std::optional<SyncedLyrics> exact) {
    if (exact) return finish(handle, k, wanted, exact);
    // The search reuses the handle of the exact lookup, so one cancel covers both steps.
    client_.closestSearchHit(wanted, handle, this, [this, handle, k, wanted](std::optional<SyncedLyrics> hit) {
      finish(handle, k, wanted, hit);
    });
  });
}

void SyncedLyricsService::finish(const std::shared_ptr<LookupHandle>& handle, const QString& k, const Track& track,
                                 const std::optional<SyncedLyrics>& lyrics) {
  // Without this test, a cancelled lookup that still calls back empty would be cached as a miss
  // and would replace the newer track's state.
  if (handle->isCancelled() || requestedKey_ != k) return;
  cache_[k] = lyrics;
  publish(lyrics, track);
}

void SyncedLyricsService::publish(const std::optional<SyncedLyrics>& lyrics, const Track& track) {
  current = lyrics ? std::optional(Entry{track, *lyrics}) : std::nullopt;
  // Exactly one of the two fields holds a value after a publish.
  missingTrack = lyrics ? std::nullopt : std::optional(track);
}

}  // namespace zazur
