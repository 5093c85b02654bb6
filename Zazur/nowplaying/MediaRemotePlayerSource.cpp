/*
 * Asks the system's media framework what is playing and sends it commands. fetch() starts up to
 * four asynchronous queries, waits for them together with a time limit, and builds one NowPlaying
 * from what came back. It also remembers the track and application, which send() needs for
 * favourites and activation, so those depend on an earlier successful fetch. Observing ties three
 * framework notifications to a single callback. stateLock_ guards the remembered values, the
 * subscriptions and the callback.
 */
#include "Zazur/nowplaying/MediaRemotePlayerSource.h"

#include "core/shell/NotificationCenter.h"

#include <QDateTime>

#include <condition_variable>

namespace zazur {

using platform::NowPlayingFramework;
using Function = platform::NowPlayingFramework::Function;

MediaRemotePlayerSource::MediaRemotePlayerSource(std::shared_ptr<platform::NowPlayingFramework> framework,
                                                 std::shared_ptr<LikedTracksStore> likedTracks,
                                                 std::shared_ptr<platform::Applications> applications, Clock& clock)
    : framework_(std::move(framework)),
      likedTracks_(std::move(likedTracks)),
      applications_(std::move(applications)),
      clock_(clock) {
  // The names are resolved once, here, so the framework must be loaded before this source is made
  // for its own values to be used.
  infoChangedNotification_ = name("kMRMediaRemoteNowPlayingInfoDidChangeNotification");
  isPlayingChangedNotification_ = name("kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification");
  applicationChangedNotification_ = name("kMRMediaRemoteNowPlayingApplicationDidChangeNotification");
  titleKey_ = name("kMRMediaRemoteNowPlayingInfoTitle");
  artistKey_ = name("kMRMediaRemoteNowPlayingInfoArtist");
  albumKey_ = name("kMRMediaRemoteNowPlayingInfoAlbum");
  durationKey_ = name("kMRMediaRemoteNowPlayingInfoDuration");
  elapsedTimeKey_ = name("kMRMediaRemoteNowPlayingInfoElapsedTime");
  timestampKey_ = name("kMRMediaRemoteNowPlayingInfoTimestamp");
  playbackRateKey_ = name("kMRMediaRemoteNowPlayingInfoPlaybackRate");
  artworkDataKey_ = name("kMRMediaRemoteNowPlayingInfoArtworkData");
}

MediaRemotePlayerSource::~MediaRemotePlayerSource() {
  *alive_ = false;
  std::lock_guard lock(stateLock_);
  observers_.clear();
}

// Looks up the string behind an exported constant, which may differ from the constant's name. The
// name itself stands in when the framework or the constant is not there.
QString MediaRemotePlayerSource::name(const char* constant) const {
  const QString plain = QString::fromLatin1(constant);
  if (!framework_->isLoaded()) return plain;
  auto value = framework_->stringConstant(plain);
  return value ? *value : plain;
}

bool MediaRemotePlayerSource::isObserving() const {
  std::lock_guard lock(stateLock_);
  return !observers_.empty();
}

namespace {

// The answers of one fetch; shared with callbacks that may come late.
struct Answers {
  std::mutex mutex;
  std::condition_variable cv;
  // Queries asked and not yet answered; fetch() waits until it is zero.
  int pending = 0;
  std::optional<QVariantMap> info;
  bool isPlaying = false;
  std::optional<QString> clientBundle;
  std::optional<QString> clientName;
  qint32 pid = 0;

  void leave() {
    std::lock_guard lock(mutex);
    --pending;
    cv.notify_all();
  }
};

// A missing key gives an invalid variant and a value of another type is refused, so both come back
// as nothing.
std::optional<QString> stringValue(const QVariantMap& info, const QString& key) {
  const QVariant v = info.value(key);
  if (v.typeId() == QMetaType::QString) return v.toString();
  return std::nullopt;
}

std::optional<double> numberValue(const QVariantMap& info, const QString& key) {
  const QVariant v = info.value(key);
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return v.toDouble();
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<NowPlaying> MediaRemotePlayerSource::fetch(const std::optional<NowPlaying>& previous) {
  // These two queries are required; the client and the pid only add detail and may be lacking.
  if (!framework_->has(Function::getNowPlayingInfo) || !framework_->has(Function::getIsPlaying)) return std::nullopt;

  // Shared with the callbacks, because an answer may come after fetch() has timed out and
  // returned.
  auto answers = std::make_shared<Answers>();
  auto enter = [&] {
    std::lock_guard lock(answers->mutex);
    ++answers->pending;
  };

  // Counted before the query is sent. An answer that arrives at once would otherwise lower the
  // count before it was raised.
  enter();
  framework_->getNowPlayingInfo(mrQueue_, [answers](std::optional<QVariantMap> info) {
    {
      std::lock_guard lock(answers->mutex);
      answers->info = std::move(info);
    }
    answers->leave();
  });
  enter();
  framework_->getIsPlaying(mrQueue_, [answers](bool playing) {
    {
      std::lock_guard lock(answers->mutex);
      answers->isPlaying = playing;
    }
    answers->leave();
  });
  if (framework_->has(Function::getClient)) {
    enter();
    // This callback uses the source itself to read the client, so it checks that the source still
    // exists. The other callbacks touch the shared answers alone.
    std::weak_ptr<bool> alive = alive_;
    framework_->getClient(mrQueue_, [this, alive, answers](std::optional<platform::NowPlayingClient> client) {
      auto a = alive.lock();
      if (a && *a && client) {
        auto bundle = extractBundleIdentifier(*client);
        auto display = extractDisplayName(*client);
        // Taken after the two extractions, so the framework is not called with the mutex held.
        std::lock_guard lock(answers->mutex);
        answers->clientBundle = std::move(bundle);
        answers->clientName = std::move(display);
      }
      // Reached without a client too; a skipped leave() would make fetch() wait for the full time
      // limit.
      answers->leave();
    });
  }
  if (framework_->has(Function::getPID)) {
    enter();
    framework_->getPID(mrQueue_, [answers](qint32 pid) {
      {
        std::lock_guard lock(answers->mutex);
        answers->pid = pid;
      }
      answers->leave();
    });
  }

  std::optional<QVariantMap> info;
  bool isPlaying;
  std::optional<QString> clientBundle, clientName;
  qint32 pid;
  {
    std::unique_lock lock(answers->mutex);
    // A time-out is not a failure: the fetch goes on with the answers that did arrive, so a
    // missing client costs the name but not the track. The values are copied under the lock
    // because late answers may still be written.
    if (!answers->cv.wait_for(lock, std::chrono::milliseconds(queryTimeoutMs_), [&] { return answers->pending <= 0; }))
      log_.debug(QStringLiteral("MediaRemote fetch timed out"));
    info = answers->info;
    isPlaying = answers->isPlaying;
    clientBundle = answers->clientBundle;
    clientName = answers->clientName;
    pid = answers->pid;
  }

  const auto title = info ? stringValue(*info, titleKey_) : std::nullopt;
  const QString trimmedTitle = title ? title->trimmed() : QString();
  // Without a title nothing counts as playing. The remembered track and application are cleared
  // too, so a later favourite or activate command does not act on the previous track.
  if (trimmedTitle.isEmpty()) {
    std::lock_guard lock(stateLock_);
    lastBundleIdentifier_.reset();
    lastTrack_.reset();
    return std::nullopt;
  }

  // info is known to hold a value from here on, since the title came from it.
  const QString artist = stringValue(*info, artistKey_).value_or(QString());
  const QString album = stringValue(*info, albumKey_).value_or(QString());
  const double duration = numberValue(*info, durationKey_).value_or(0.0);
  const double elapsed = numberValue(*info, elapsedTimeKey_).value_or(0.0);
  std::optional<QDateTime> timestamp;
  if (const QVariant ts = info->value(timestampKey_); ts.typeId() == QMetaType::QDateTime) timestamp = ts.toDateTime();
  const std::optional<double> rate = numberValue(*info, playbackRateKey_);
  std::optional<QByteArray> artwork;
  if (const QVariant a = info->value(artworkDataKey_); a.typeId() == QMetaType::QByteArray) artwork = a.toByteArray();

  std::optional<platform::RunningApplication> byPid;
  // Zero means that no pid was received.
  if (pid >= 1) byPid = applications_->running(qint64(pid));
  // The client's own identifier wins; the process found by pid is the second choice.
  std::optional<QString> bundle = clientBundle;
  if (!bundle && byPid) bundle = byPid->bundleIdentifier;

  std::optional<QString> displayName;
  // The name is sought in turn from the client, a running application with this identifier, and
  // the process found by pid.
  if (clientName && !clientName->trimmed().isEmpty()) displayName = clientName->trimmed();
  if (!displayName && bundle) {
    const auto running = applications_->running(*bundle);
    if (!running.empty() && !running.front().localizedName.isEmpty()) displayName = running.front().localizedName;
  }
  if (!displayName && byPid && !byPid->localizedName.isEmpty()) displayName = byPid->localizedName;

  const QDateTime now = clock_.now();
  // Either sign is enough: the playing flag or a rate above zero.
  const bool playing = isPlaying || (rate && *rate > 0);
  double position = elapsed;
  if (playing && timestamp) {
    // A missing or zero rate counts as normal speed while playing. With 30 s elapsed, a timestamp
    // 4 s old and rate 1.5, the position is 30 + 1.5 × 4 = 36 s. A timestamp in the future adds
    // nothing.
    const double r = rate && *rate > 0 ? *rate : 1.0;
    position = elapsed + r * std::max(0.0, double(timestamp->msecsTo(now)) / 1000.0);
  }
  position = std::max(position, 0.0);
  // With a duration of 35 s those 36 s become 35. A duration of zero is taken as unknown and sets
  // no upper limit.
  if (duration > 0) position = std::min(position, duration);

  const Track track{trimmedTitle, artist, album, std::max(duration, 0.0)};
  // Artwork missing from this answer is carried over while the track is the same.
  if (!artwork && previous && previous->track == track) artwork = previous->artworkData;

  {
    std::lock_guard lock(stateLock_);
    lastBundleIdentifier_ = bundle;
    lastTrack_ = track;
  }

  NowPlaying reading;
  reading.player = MediaPlayer::music;
  if (bundle && *bundle == QLatin1String("com.spotify.client")) {
    reading.player = MediaPlayer::spotify;
  } else if (!bundle || *bundle != QLatin1String("com.apple.Music")) {
    // Players other than the two known ones are told apart by this name: the display name, else
    // the identifier, else a fixed word.
    reading.sourceName = displayName ? *displayName : bundle ? *bundle : QStringLiteral("Sistema");
    reading.desktopPlayer = framework_->clientsArePlayers();
  }
  reading.track = track;
  reading.state = playing ? PlaybackState::playing : PlaybackState::paused;
  reading.position = position;
  reading.artworkData = artwork;
  reading.isFavorite = likedTracks_->contains(track);
  reading.observedAt = now;
  return reading;
}

// Asks the framework's function first and then the client object's own property, which is read
// only if the object offers it. Empty answers count as none, so the next way is tried.
std::optional<QString> MediaRemotePlayerSource::extractBundleIdentifier(const platform::NowPlayingClient& client) const {
  if (framework_->has(Function::clientBundleIdentifier))
    if (auto id = framework_->clientBundleIdentifier(client); id && !id->isEmpty()) return id;
  if (client.respondsToBundleIdentifier && client.bundleIdentifier) {
    const QString trimmed = client.bundleIdentifier->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return std::nullopt;
}

// Uses the same two steps as extractBundleIdentifier().
std::optional<QString> MediaRemotePlayerSource::extractDisplayName(const platform::NowPlayingClient& client) const {
  if (framework_->has(Function::clientDisplayName))
    if (auto n = framework_->clientDisplayName(client); n && !n->isEmpty()) return n;
  if (client.respondsToDisplayName && client.displayName) {
    const QString trimmed = client.displayName->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return std::nullopt;
}

void MediaRemotePlayerSource::send(const PlayerCommand& command) {
  using K = PlayerCommand::Kind;
  // A command is dropped quietly when the framework lacks the function.
  auto sendCommand = [this](quint32 n) {
    if (framework_->has(Function::sendCommand)) framework_->sendCommand(n);
  };
  switch (command.kind) {
    case K::seek:
      // NaN needs its own test, because std::max(NaN, 0.0) returns NaN. Negative positions become
      // 0.
      if (framework_->has(Function::setElapsedTime))
        framework_->setElapsedTime(std::isnan(command.position) ? 0.0 : std::max(command.position, 0.0));
      break;
    case K::togglePlayPause:
      sendCommand(2);
      break;
    case K::next:
      sendCommand(4);
      break;
    case K::previous:
      sendCommand(5);
      break;
    case K::toggleShuffle:
      sendCommand(6);
      break;
    case K::toggleFavorite: {
      std::optional<Track> track;
      {
        std::lock_guard lock(stateLock_);
        // The track of the last fetch is the one toggled; the framework is not asked again.
        track = lastTrack_;
      }
      if (track) likedTracks_->toggle(*track);
      break;
    }
    case K::activate: {
      std::optional<QString> bundle;
      {
        std::lock_guard lock(stateLock_);
        bundle = lastBundleIdentifier_;
      }
      // A desktop player raises its own window where it can.
      if (framework_->raiseClient()) break;
      if (bundle) applications_->activate(*bundle);
      break;
    }
  }
}

void MediaRemotePlayerSource::startObserving(std::function<void()> onChange) {
  std::lock_guard lock(stateLock_);
  onChange_ = std::move(onChange);
  // A repeated start replaces just the callback. The existing subscriptions read onChange_ at each
  // notification, and adding more would signal every change several times.
  if (!observers_.empty()) return;
  if (framework_->has(Function::registerForNotifications)) framework_->registerForNotifications();
  std::weak_ptr<bool> alive = alive_;
  for (const QString& n : {infoChangedNotification_, isPlayingChangedNotification_, applicationChangedNotification_})
    observers_.push_back(NotificationCenter::defaultCenter().observe(n, [this, alive](const Notification&) {
      auto a = alive.lock();
      if (!a || !*a) return;
      std::function<void()> callback;
      {
        std::lock_guard lock(stateLock_);
        // Copied and called outside the lock, since the callback may lead to fetch(), which takes
        // stateLock_ itself.
        callback = onChange_;
      }
      if (callback) callback();
    }));
}

void MediaRemotePlayerSource::stopObserving() {
  std::lock_guard lock(stateLock_);
  observers_.clear();
  // A notification already on its way then finds no callback and does nothing.
  onChange_ = nullptr;
}

}  // namespace zazur
