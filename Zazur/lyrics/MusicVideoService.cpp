/*
 * Publishes the clip for the wanted track, from the cache or from an asynchronous lookup. Each
 * update records the wanted key and cancels the lookup of an earlier one; an answer counts only
 * while its handle is uncancelled and its key is still wanted.
 */
#include "Zazur/lyrics/MusicVideoService.h"

#include "core/shell/Log.h"

namespace zazur {

namespace {
const Logger& log() {
  static const Logger logger("MusicVideo");
  return logger;
}
}  // namespace

MusicVideoService::MusicVideoService(MusicVideoClient client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {}

MusicVideoService::~MusicVideoService() {
  if (inFlight_) inFlight_->cancel();
}

void MusicVideoService::update(const std::optional<Track>& track, bool enabled) {
  if (!enabled || !track) {
    if (inFlight_) inFlight_->cancel();
    requestedKey_.reset();
    requestedTrack_.reset();
    current = std::nullopt;
    return;
  }
  const QString k = key(*track);
  requestedTrack_ = track;
  if (requestedKey_ == k) {
    // Same artist and title: a published clip follows the newer track value.
    if (current() && current()->track != *track) current = Clip{*track, current()->url};
    return;
  }
  requestedKey_ = k;
  if (inFlight_) inFlight_->cancel();
  // A cached empty value is a hit too: it publishes no clip without searching again.
  if (const auto cached = cache_.find(k); cached != cache_.end()) {
    publish(cached->second, *track);
    return;
  }
  current = std::nullopt;
  auto handle = std::make_shared<LookupHandle>();
  inFlight_ = handle;
  client_.previewURL(*track, handle, this, [this, handle, k](const MusicVideoClient::Answer& answer) {
    if (handle->isCancelled() || requestedKey_ != k) return;
    if (inFlight_ == handle) inFlight_.reset();
    if (!answer) {
      // Left set, the key would make the next update for this track return early.
      requestedKey_.reset();  // looked up again next time
      log().notice(QStringLiteral("Music video lookup failed: %1").arg(MusicVideoClient::reason(answer.error())));
      return;
    }
    cache_[k] = *answer;
    // An update during the lookup may have stored a newer track value under the same key, so the
    // clip takes that one.
    if (requestedTrack_) publish(*answer, *requestedTrack_);
  });
}

void MusicVideoService::publish(const std::optional<QUrl>& url, const Track& track) {
  current = url ? std::optional(Clip{track, *url}) : std::nullopt;
}

}  // namespace zazur
