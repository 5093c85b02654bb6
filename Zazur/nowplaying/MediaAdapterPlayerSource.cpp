/*
 * Turns the adapter's latest reading into a NowPlaying when asked. The adapter's callbacks reach
 * update(), which stores the reading with its arrival time under lock_ and then signals; fetch()
 * copies that state and works on the copy. Commands run as processes on a serial queue, and a
 * play/pause toggle also changes the stored reading at once, until a real reading arrives or a
 * timer restores the old one. After giveUp(), fetch() and send() pass everything to the fallback.
 * Signals are sent with lock_ released, because a receiver may call straight back into fetch().
 */
#include "Zazur/nowplaying/MediaAdapterPlayerSource.h"

#include "core/shell/MainThread.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace zazur {

MediaAdapterPlayerSource::MediaAdapterPlayerSource(std::unique_ptr<MediaAdapterProcess> adapter,
                                                   std::shared_ptr<MediaRemotePlayerSource> fallback,
                                                   std::shared_ptr<LikedTracksStore> likedTracks,
                                                   std::shared_ptr<platform::Applications> applications, Clock& clock)
    : adapter_(std::move(adapter)),
      fallback_(std::move(fallback)),
      likedTracks_(std::move(likedTracks)),
      applications_(std::move(applications)),
      clock_(clock),
      receivedAt_(clock.now()) {}

MediaAdapterPlayerSource::~MediaAdapterPlayerSource() {
  *alive_ = false;
  undoTimers_.clear();
}

bool MediaAdapterPlayerSource::hasGivenUp() const {
  std::lock_guard lock(lock_);
  return hasGivenUp_;
}

void MediaAdapterPlayerSource::startObserving(std::function<void()> onChange) {
  {
    std::lock_guard lock(lock_);
    onChange_ = std::move(onChange);
  }
  // The callbacks hold a weak reference to the flag, so one that arrives after destruction finds
  // it gone or false and does not touch this object.
  std::weak_ptr<bool> alive = alive_;
  adapter_->start(
      [this, alive](std::optional<MediaAdapterReading> r) {
        if (auto a = alive.lock(); a && *a) update(std::move(r));
      },
      [this, alive] {
        if (auto a = alive.lock(); a && *a) giveUp();
      });
}

void MediaAdapterPlayerSource::stopObserving() {
  adapter_->stop();
  fallback_->stopObserving();
}

void MediaAdapterPlayerSource::update(std::optional<MediaAdapterReading> reading) {
  std::function<void()> callback;
  {
    std::lock_guard lock(lock_);
    // Any real reading, even an empty one, settles a shown toggle. With the saved reading gone,
    // the pending undo timer finds nothing to restore.
    beforeOptimisticToggle_.reset();
    reading_ = std::move(reading);
    receivedAt_ = clock_.now();
    callback = onChange_;
  }
  if (callback) callback();
}

void MediaAdapterPlayerSource::giveUp() {
  std::function<void()> callback;
  {
    std::lock_guard lock(lock_);
    hasGivenUp_ = true;
    // The stale reading is dropped, since fetch() answers from the fallback from now on.
    reading_.reset();
    callback = onChange_;
  }
  // The fallback gets the same callback, so its changes are signalled as the adapter's were. The
  // call after it makes the receiver fetch again at once, now from the fallback.
  fallback_->startObserving(callback);
  if (callback) callback();
}

std::optional<NowPlaying> MediaAdapterPlayerSource::fetch(const std::optional<NowPlaying>& previous) {
  std::optional<MediaAdapterReading> reading;
  QDateTime receivedAt;
  bool givenUp;
  {
    std::lock_guard lock(lock_);
    reading = reading_;
    receivedAt = receivedAt_;
    givenUp = hasGivenUp_;
  }
  if (givenUp) return fallback_->fetch(previous);
  if (!reading) return std::nullopt;

  const QString app = reading->appBundleIdentifier();
  NowPlaying n;
  // An application other than the two known ones also stays MediaPlayer::music, but carries its
  // own name in sourceName.
  n.player = MediaPlayer::music;
  if (app == QLatin1String("com.spotify.client"))
    n.player = MediaPlayer::spotify;
  else if (app != QLatin1String("com.apple.Music"))
    n.sourceName = appName(app);

  const Track track = reading->track();
  // The reading's own artwork comes first, then what was shown for the same track, then the
  // application's icon. A reading without artwork therefore does not replace a picture already on
  // show while the track stays the same.
  if (reading->artworkData)
    n.artworkData = reading->artworkData;
  else if (previous && previous->track == track && previous->artworkData)
    n.artworkData = previous->artworkData;
  else
    n.artworkData = appIcon(app);

  const QDateTime now = clock_.now();
  n.track = track;
  n.state = reading->isPlaying ? PlaybackState::playing : PlaybackState::paused;
  // The reading is as old as its arrival, so both times are needed to find the position at this
  // moment.
  n.position = reading->position(now, receivedAt);
  n.isFavorite = likedTracks_->contains(track);
  n.observedAt = now;
  return n;
}

void MediaAdapterPlayerSource::send(const PlayerCommand& command) {
  if (hasGivenUp()) {
    fallback_->send(command);
    return;
  }
  using K = PlayerCommand::Kind;
  switch (command.kind) {
    case K::togglePlayPause:
      showToggledAtOnce();
      runCommand(command);
      break;
    case K::next:
    case K::previous:
    case K::seek:
      runCommand(command);
      break;
    case K::toggleFavorite: {
      std::optional<MediaAdapterReading> reading;
      {
        std::lock_guard lock(lock_);
        // Copied out so that the store, which has a mutex of its own, is called without lock_
        // held.
        reading = reading_;
      }
      if (reading) likedTracks_->toggle(reading->track());
      break;
    }
    case K::activate: {
      std::optional<QString> app;
      {
        std::lock_guard lock(lock_);
        if (reading_) app = reading_->appBundleIdentifier();
      }
      if (app) {
        auto applications = applications_;
        // Only a well-formed identifier is opened, never through a shell.
        postToMain([applications, id = *app] { applications->open(id); });
      }
      break;
    }
    // The adapter path ignores shuffle; the command has an effect only through the fallback.
    case K::toggleShuffle:
      break;
  }
}

void MediaAdapterPlayerSource::runCommand(const PlayerCommand& command) {
  const auto words = MediaAdapterCommand::arguments(command);
  // A command without an adapter form is dropped quietly.
  if (!words) return;
  MediaAdapterProcess* adapter = adapter_.get();
  // The queued work uses a raw pointer, so adapter_ must outlive it. commandQueue_ is declared
  // after adapter_ and is therefore destroyed before it.
  commandQueue_.async([adapter, words = *words] { adapter->run(words); });
}

void MediaAdapterPlayerSource::showToggledAtOnce() {
  std::function<void()> callback;
  {
    std::lock_guard lock(lock_);
    if (reading_) {
      const QDateTime now = clock_.now();
      // Only the first of several unconfirmed toggles saves the reading. After play, pause, play
      // in quick succession the undo goes back to the last confirmed state, not to an assumed one.
      if (!beforeOptimisticToggle_) beforeOptimisticToggle_ = reading_;
      // toggled() needs the old arrival time, so receivedAt_ is moved to now only afterwards,
      // under the same lock.
      reading_ = reading_->toggled(now, receivedAt_);
      receivedAt_ = now;
      callback = onChange_;
    }
  }
  if (callback) callback();

  std::weak_ptr<bool> alive = alive_;
  // undoTimers_ has no lock and is touched on the GUI thread, hence the detour for other callers.
  // Finished timers are swept out here so that the list does not grow with each toggle.
  auto arm = [this, alive] {
    if (auto a = alive.lock(); !a || !*a) return;
    std::erase_if(undoTimers_, [](const Subscription& s) { return !s.isActive(); });
    undoTimers_.push_back(clock_.schedule(optimisticToggleWindow, [this, alive] {
      if (auto a = alive.lock(); a && *a) undoUnconfirmedToggle();
    }));
  };
  if (isMainThread())
    arm();
  else
    postToMain(arm);
}

void MediaAdapterPlayerSource::undoUnconfirmedToggle() {
  std::function<void()> callback;
  {
    std::lock_guard lock(lock_);
    // Empty when a reading came in time or an earlier timer has already restored it.
    if (!beforeOptimisticToggle_) return;
    reading_ = beforeOptimisticToggle_;
    beforeOptimisticToggle_.reset();
    receivedAt_ = clock_.now();
    callback = onChange_;
  }
  if (callback) callback();
}

// Draws the application's icon once as a square PNG and caches it by identifier. The lock is not
// held while drawing, so two callers may both draw, and the later insert replaces the earlier.
// Failures are not cached and are tried again next time.
std::optional<QByteArray> MediaAdapterPlayerSource::appIcon(const QString& bundleIdentifier) {
  {
    std::lock_guard lock(lock_);
    if (auto it = appIcons_.constFind(bundleIdentifier); it != appIcons_.constEnd()) return *it;
  }
  const auto path = applications_->applicationPath(bundleIdentifier);
  if (!path) return std::nullopt;
  const QImage icon = applications_->icon(*path);
  if (icon.isNull()) return std::nullopt;
  QImage bitmap(iconSize, iconSize, QImage::Format_ARGB32_Premultiplied);
  if (bitmap.isNull()) return std::nullopt;
  // A new QImage has undefined pixels, which would show through the icon's transparent parts.
  bitmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the bitmap is saved.
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, iconSize, iconSize), icon);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!bitmap.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  std::lock_guard lock(lock_);
  appIcons_.insert(bundleIdentifier, png);
  return png;
}

// Prefers the name of a running instance, then the name of the installed application, and falls
// back to the bare identifier when neither is found.
QString MediaAdapterPlayerSource::appName(const QString& bundleIdentifier) const {
  const auto running = applications_->running(bundleIdentifier);
  if (!running.empty() && !running.front().localizedName.isEmpty()) return running.front().localizedName;
  const auto path = applications_->applicationPath(bundleIdentifier);
  if (!path) return bundleIdentifier;
  return applications_->displayName(*path);
}

}  // namespace zazur
