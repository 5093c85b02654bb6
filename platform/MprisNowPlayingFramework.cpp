#include "platform/MprisNowPlayingFramework.h"

#include "core/shell/NotificationCenter.h"
#include "core/shell/RegularFile.h"
#include "platform/DBusCalls.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace zazur::platform {

namespace {

const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

const QString kInfoChanged = QStringLiteral("kMRMediaRemoteNowPlayingInfoDidChangeNotification");
const QString kIsPlayingChanged = QStringLiteral("kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification");
const QString kApplicationChanged = QStringLiteral("kMRMediaRemoteNowPlayingApplicationDidChangeNotification");

using dbus::plain;

std::optional<double> number(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return v.toDouble();
    default:
      return std::nullopt;
  }
}

bool isPlaying(const QVariantMap& props) {
  return props.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
}

// The framework's notifications reach observers on the main thread.
void postOnMain(const QString& name) {
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [name] { NotificationCenter::defaultCenter().post(name); }, Qt::QueuedConnection);
}

}  // namespace

struct MprisNowPlayingFramework::State {
  struct Player {
    QString owner;       // the unique bus name, once known
    QVariantMap props;   // the Player interface's properties
    QString identity, desktopEntry;
    bool canRaise = false;
    bool answered = false;
    double positionAt = 0;  // uptime when Position was read
    bool positionAsked = false;  // a read of Position is under way
    bool positionAgain = false;  // asked for again meanwhile: read once more after it
    qint32 pid = 0;         // of its owner, once asked; a new owner is a new entry

    // Takes what the root interface says; whether anything shown changed.
    bool takeRoot(const QVariantMap& root) {
      const std::tuple<QString, QString, bool> old{identity, desktopEntry, canRaise};
      if (auto it = root.find(QStringLiteral("Identity")); it != root.end()) identity = it->toString();
      if (auto it = root.find(QStringLiteral("DesktopEntry")); it != root.end()) desktopEntry = it->toString();
      if (auto it = root.find(QStringLiteral("CanRaise")); it != root.end()) canRaise = it->toBool();
      return old != std::tie(identity, desktopEntry, canRaise);
    }
  };
  struct Chosen {
    QString name;
    Player player;
  };

  State(Clock& c, int timeoutMs) : clock(c), callTimeoutMs(timeoutMs) {}

  Clock& clock;
  const int callTimeoutMs;
  const std::chrono::steady_clock::time_point scanDeadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(startWaitMs);
  std::mutex mutex;
  std::condition_variable scannedChanged;
  std::map<QString, Player> players;  // by well-known name
  QString lastPlaying, current;
  int outstanding = 0;
  bool scanned = false;
  bool notifies = false;
  ArtworkFetcher fetcher;
  QString artworkURL;
  std::optional<QByteArray> artwork;

  // The player shown, copied out. Waits (only until the first scan is done,
  // and no longer than a moment after start) so the first query after start
  // sees every player; one that answers later is told by a notification.
  std::optional<Chosen> choose() {
    std::unique_lock lock(mutex);
    scannedChanged.wait_until(lock, scanDeadline, [this] {
      return scanned || std::any_of(players.begin(), players.end(),
                                    [](const auto& p) { return p.second.answered && isPlaying(p.second.props); });
    });
    QStringList answered, playing;
    for (const auto& [name, p] : players) {
      if (!p.answered) continue;
      answered << name;
      if (isPlaying(p.props)) playing << name;
    }
    QString chosen;
    if (!playing.isEmpty())
      chosen = playing.contains(lastPlaying) ? lastPlaying : playing.first();
    else if (answered.contains(lastPlaying))
      chosen = lastPlaying;
    else if (!answered.isEmpty())
      chosen = answered.first();
    if (!playing.isEmpty()) lastPlaying = chosen;
    current = chosen;
    if (chosen.isEmpty()) return std::nullopt;
    return Chosen{chosen, players.at(chosen)};
  }

  std::optional<Chosen> currentPlayer() {
    {
      std::lock_guard lock(mutex);
      if (auto it = players.find(current); it != players.end() && it->second.answered)
        return Chosen{current, it->second};
    }
    return choose();
  }

  void finishInitialCall() {
    std::lock_guard lock(mutex);
    if (--outstanding <= 0 && !scanned) {
      scanned = true;
      scannedChanged.notify_all();
    }
  }

  // The artwork of an address: a local file, or the remote fetcher's answer
  // (the last one is kept, so a poll does not download it again).
  std::optional<QByteArray> artworkFor(const QString& address) {
    const QUrl url(address);
    if (url.isLocalFile()) {
      // A player names any path: only a regular file is read, never a FIFO.
      auto bytes = readRegularFile(url.toLocalFile(), maxArtworkBytes);
      if (!bytes) return std::nullopt;
      return std::move(*bytes);
    }
    if (url.scheme() != QLatin1String("https")) return std::nullopt;
    ArtworkFetcher fetch;
    {
      std::lock_guard lock(mutex);
      if (artworkURL == address) return artwork;
      fetch = fetcher;
    }
    if (!fetch) return std::nullopt;
    auto bytes = fetch(address);
    std::lock_guard lock(mutex);
    artworkURL = address;
    artwork = bytes;
    return bytes;
  }
};

// Lives on the framework's thread: makes every call and receives every
// answer and signal there.
class MprisNowPlayingFramework::Watcher : public QObject {
  Q_OBJECT
 public:
  Watcher(QDBusConnection connection, std::shared_ptr<State> state)
      : connection_(std::move(connection)), state_(std::move(state)) {}

  void start() {
    connection_.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QDBusMessage)));
    connection_.connect(QString(), kPath, kPlayer, QStringLiteral("Seeked"), this, SLOT(seeked(QDBusMessage)));
    connection_.connect(kBus, kBusPath, kBus, QStringLiteral("NameOwnerChanged"), this,
                        SLOT(nameOwnerChanged(QString, QString, QString)));
    {
      std::lock_guard lock(state_->mutex);
      state_->outstanding = 1;
    }
    auto call = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ListNames"));
    onReply(call, [this](const QDBusMessage& reply) {
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        for (const QString& n : reply.arguments().first().toStringList())
          if (n.startsWith(kPrefix)) fetch(n, QString(), true);
      state_->finishInitialCall();
    });
  }

  // Calls a player's method (or sets a property) without waiting for it.
  void send(const QString& name, const QString& interface, const QString& method, const QVariantList& args,
            std::function<void()> answered = {}) {
    auto call = QDBusMessage::createMethodCall(name, kPath, interface, method);
    call.setArguments(args);
    onReply(call, [answered = std::move(answered)](const QDBusMessage&) {
      if (answered) answered();
    });
  }

  // One read at a time per player. A change while one is under way (a new
  // track, a jump) reads once more after its answer; a check of an old
  // reading just waits for it.
  enum class Reason { changed, check };
  void refreshPosition(const QString& name, Reason reason = Reason::changed) {
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->players.find(name);
      if (it == state_->players.end()) return;
      if (it->second.positionAsked) {
        if (reason == Reason::changed) it->second.positionAgain = true;
        return;
      }
      // Queries queue their checks while a read is on its way: those that
      // run after its answer find the reading fresh and leave the player be.
      if (reason == Reason::check && state_->clock.uptime() - it->second.positionAt < positionResyncSeconds) return;
      it->second.positionAsked = true;
    }
    auto call = QDBusMessage::createMethodCall(name, kPath, kProperties, QStringLiteral("Get"));
    call << kPlayer << QStringLiteral("Position");
    const double askedAt = state_->clock.uptime();
    onReply(call, [this, name, askedAt](const QDBusMessage& reply) {
      bool again = false;
      {
        std::lock_guard lock(state_->mutex);
        auto it = state_->players.find(name);
        if (it == state_->players.end()) return;
        it->second.positionAsked = false;
        again = std::exchange(it->second.positionAgain, false);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
          it->second.props.insert(QStringLiteral("Position"), plain(reply.arguments().first()));
          it->second.positionAt = readAt(askedAt);
        }
      }
      if (again) refreshPosition(name);
    });
  }

 private slots:
  void propertiesChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 2) return;
    const QString interface = args.first().toString();
    const QVariantMap changed = plain(args[1]).toMap();
    const QString name = nameOf(message.service());
    if (name.isEmpty()) return;
    bool notifies = false;
    {
      std::lock_guard lock(state_->mutex);
      auto& p = state_->players[name];
      if (interface == kPlayer) {
        for (auto it = changed.begin(); it != changed.end(); ++it) p.props.insert(it.key(), it.value());
        if (changed.contains(QStringLiteral("Position"))) p.positionAt = state_->clock.uptime();
      } else if (interface == kRoot) {
        if (!p.takeRoot(changed)) return;
      } else {
        return;
      }
      notifies = state_->notifies;
    }
    // The player's name or entry: the application shown changed.
    if (interface == kRoot) {
      if (notifies) postOnMain(kApplicationChanged);
      return;
    }
    // A new track, state or rate: the position it started from.
    if (changed.contains(QStringLiteral("Metadata")) || changed.contains(QStringLiteral("PlaybackStatus")) ||
        changed.contains(QStringLiteral("Rate")))
      refreshPosition(name);
    if (!notifies) return;
    if (changed.contains(QStringLiteral("PlaybackStatus"))) postOnMain(kIsPlayingChanged);
    postOnMain(kInfoChanged);
  }

  void seeked(const QDBusMessage& message) {
    const QString name = nameOf(message.service());
    if (name.isEmpty() || message.arguments().isEmpty()) return;
    bool notifies = false;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->players.find(name);
      if (it == state_->players.end()) return;
      it->second.props.insert(QStringLiteral("Position"), message.arguments().first());
      it->second.positionAt = state_->clock.uptime();
      notifies = state_->notifies;
    }
    if (notifies) postOnMain(kInfoChanged);
  }

  void nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (!name.startsWith(kPrefix)) return;
    bool notifies = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->players.erase(name);
      if (state_->current == name) state_->current.clear();
      notifies = state_->notifies;
    }
    if (!newOwner.isEmpty()) fetch(name, newOwner, false);
    if (notifies) postOnMain(kApplicationChanged);
  }

 private:
  // The well-known name of a player from the unique name a signal came from.
  QString nameOf(const QString& owner) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [name, p] : state_->players)
      if (p.owner == owner) return name;
    return {};
  }

  // When a position asked for at `askedAt` and answered now was read: the
  // player read it somewhere in between, and a busy machine stretches both
  // halves of the trip (the player answering late, this thread running the
  // answer late), so the middle is off by half the trip at most.
  double readAt(double askedAt) const { return (askedAt + state_->clock.uptime()) / 2; }

  void onReply(const QDBusMessage& call, std::function<void(const QDBusMessage&)> handle) {
    dbus::callAsync(connection_, call, this, std::move(handle), state_->callTimeoutMs);
  }

  // Reads one player: its owner, its Player properties and its identity.
  void fetch(const QString& name, const QString& owner, bool initial) {
    {
      std::lock_guard lock(state_->mutex);
      auto& p = state_->players[name];
      p.owner = owner;
      if (initial) state_->outstanding += 2;
    }
    if (owner.isEmpty()) {
      auto call = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("GetNameOwner"));
      call << name;
      onReply(call, [this, name](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->players.find(name); it != state_->players.end())
          it->second.owner = reply.arguments().first().toString();
      });
    }
    readPlayer(name, initial, 0);
    readRoot(name, initial, 0);
  }

  // A player that misses the call's bound (a busy desktop, a player still
  // starting) is asked again a few times, so it is not left unshown or
  // nameless until it restarts; the first answer of a scan is never held up.
  static constexpr int maxAttempts = 5;
  bool retry(const QDBusMessage& reply, const QString& name, int attempt,
             void (Watcher::*read)(const QString&, bool, int)) {
    const QString error = reply.errorName();
    const bool unanswered = error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                            error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
                            error == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
    if (!unanswered || attempt + 1 >= maxAttempts) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->players.contains(name)) return false;
    }
    QTimer::singleShot(250 << attempt, this, [this, name, attempt, read] { (this->*read)(name, false, attempt + 1); });
    return true;
  }

  void readPlayer(const QString& name, bool initial, int attempt) {
    auto all = QDBusMessage::createMethodCall(name, kPath, kProperties, QStringLiteral("GetAll"));
    all << kPlayer;
    const double askedAt = state_->clock.uptime();
    onReply(all, [this, name, initial, attempt, askedAt](const QDBusMessage& reply) {
      bool notifies = false;
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->players.find(name); it != state_->players.end()) {
          it->second.props = plain(reply.arguments().first()).toMap();
          it->second.positionAt = readAt(askedAt);
          it->second.answered = true;
          notifies = state_->notifies;
        }
        state_->scannedChanged.notify_all();
      } else if (reply.type() == QDBusMessage::ErrorMessage) {
        retry(reply, name, attempt, &Watcher::readPlayer);
      }
      if (initial) state_->finishInitialCall();
      if (notifies) postOnMain(kApplicationChanged);
    });
  }

  void readRoot(const QString& name, bool initial, int attempt) {
    auto root = QDBusMessage::createMethodCall(name, kPath, kProperties, QStringLiteral("GetAll"));
    root << kRoot;
    onReply(root, [this, name, initial, attempt](const QDBusMessage& reply) {
      bool notifies = false;
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariantMap props = plain(reply.arguments().first()).toMap();
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->players.find(name); it != state_->players.end())
          // Shown already without its name (the Player answer came first):
          // the name arrives with a change of its own, not at the next poll.
          notifies = it->second.takeRoot(props) && it->second.answered && state_->notifies;
      } else if (reply.type() == QDBusMessage::ErrorMessage) {
        retry(reply, name, attempt, &Watcher::readRoot);
      }
      if (initial) state_->finishInitialCall();
      if (notifies) postOnMain(kApplicationChanged);
    });
  }

  QDBusConnection connection_;
  std::shared_ptr<State> state_;
};

MprisNowPlayingFramework::MprisNowPlayingFramework(QDBusConnection connection, Clock& clock, int callTimeoutMs)
    : connection_(std::move(connection)), state_(std::make_shared<State>(clock, callTimeoutMs)) {
  if (!connection_.isConnected()) {
    state_->scanned = true;
    return;
  }
  thread_.setObjectName(QStringLiteral("app.zazur.mpris"));
  watcher_ = new Watcher(connection_, state_);
  watcher_->moveToThread(&thread_);
  thread_.start();
  QMetaObject::invokeMethod(watcher_, [w = watcher_] { w->start(); }, Qt::QueuedConnection);
}

MprisNowPlayingFramework::~MprisNowPlayingFramework() {
  if (watcher_) QMetaObject::invokeMethod(watcher_, [w = watcher_] { delete w; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void MprisNowPlayingFramework::setRemoteArtworkFetcher(ArtworkFetcher fetcher) {
  std::lock_guard lock(state_->mutex);
  state_->fetcher = std::move(fetcher);
  state_->artworkURL.clear();
  state_->artwork.reset();
}

void MprisNowPlayingFramework::registerForNotifications() {
  std::lock_guard lock(state_->mutex);
  state_->notifies = isLoaded();
}

QVariantMap MprisNowPlayingFramework::nowPlayingInfo(const QVariantMap& props, double secondsSincePositionRead,
                                                    const QDateTime& now) {
  const QVariantMap meta = plain(props.value(QStringLiteral("Metadata"))).toMap();
  QVariantMap info;
  if (const QVariant t = meta.value(QStringLiteral("xesam:title")); t.typeId() == QMetaType::QString)
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoTitle"), t.toString());
  const QVariant artist = meta.value(QStringLiteral("xesam:artist"));
  if (artist.typeId() == QMetaType::QStringList)
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtist"), artist.toStringList().join(QStringLiteral(", ")));
  else if (artist.typeId() == QMetaType::QString)
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtist"), artist.toString());
  if (const QVariant a = meta.value(QStringLiteral("xesam:album")); a.typeId() == QMetaType::QString)
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoAlbum"), a.toString());
  if (auto length = number(meta.value(QStringLiteral("mpris:length"))))
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoDuration"), *length / 1e6);
  // MPRIS keeps its rate while paused; the framework reports 0 then.
  const bool playing = isPlaying(props);
  const double rate = number(props.value(QStringLiteral("Rate"))).value_or(1.0);
  if (auto position = number(props.value(QStringLiteral("Position")))) {
    // Players do not announce the position as it moves: it runs on from
    // when it was read.
    const double since = playing ? secondsSincePositionRead : 0.0;
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoElapsedTime"), *position / 1e6 + since * rate);
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoTimestamp"), now);
  }
  info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoPlaybackRate"), playing ? rate : 0.0);
  return info;
}

void MprisNowPlayingFramework::getNowPlayingInfo(SerialQueue& queue,
                                                 std::function<void(std::optional<QVariantMap>)> reply) {
  auto state = state_;
  auto* watcher = watcher_;
  queue.async([state, watcher, reply = std::move(reply)] {
    const auto chosen = state->choose();
    if (!chosen) return reply(std::nullopt);
    const double since = std::max(0.0, state->clock.uptime() - chosen->player.positionAt);
    // A reading this old is checked against the player: the next answer
    // starts from a fresh position.
    if (watcher && since >= positionResyncSeconds)
      QMetaObject::invokeMethod(
          watcher, [watcher, name = chosen->name] { watcher->refreshPosition(name, Watcher::Reason::check); },
          Qt::QueuedConnection);
    const QVariantMap& props = chosen->player.props;
    const QVariantMap meta = plain(props.value(QStringLiteral("Metadata"))).toMap();
    QVariantMap info = nowPlayingInfo(props, since, state->clock.now());
    const QString art = meta.value(QStringLiteral("mpris:artUrl")).toString();
    if (!art.isEmpty())
      if (auto bytes = state->artworkFor(art))
        info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtworkData"), *bytes);
    reply(info);
  });
}

void MprisNowPlayingFramework::getIsPlaying(SerialQueue& queue, std::function<void(bool)> reply) {
  auto state = state_;
  queue.async([state, reply = std::move(reply)] {
    const auto chosen = state->choose();
    reply(chosen && isPlaying(chosen->player.props));
  });
}

void MprisNowPlayingFramework::getClient(SerialQueue& queue, std::function<void(std::optional<NowPlayingClient>)> reply) {
  auto state = state_;
  queue.async([state, reply = std::move(reply)] {
    const auto chosen = state->choose();
    if (!chosen) return reply(std::nullopt);
    NowPlayingClient client;
    client.handle = chosen->name;
    client.respondsToBundleIdentifier = true;
    client.respondsToDisplayName = true;
    const QString& entry = chosen->player.desktopEntry;
    client.bundleIdentifier = entry.isEmpty() ? chosen->name.mid(kPrefix.size()).section(QLatin1Char('.'), 0, 0) : entry;
    if (!chosen->player.identity.isEmpty()) client.displayName = chosen->player.identity;
    reply(client);
  });
}

void MprisNowPlayingFramework::getPID(SerialQueue& queue, std::function<void(qint32)> reply) {
  auto state = state_;
  auto connection = connection_;
  queue.async([state, connection, reply = std::move(reply)] {
    const auto chosen = state->choose();
    if (!chosen) return reply(0);
    // An owner keeps its process: asked once per owner, not at every poll.
    if (chosen->player.pid > 0) return reply(chosen->player.pid);
    // The bus itself answers this, never the player.
    auto call = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("GetConnectionUnixProcessID"));
    call << chosen->name;
    const QDBusMessage answer = connection.call(call, QDBus::Block, std::min(state->callTimeoutMs, queueCallTimeoutMs));
    const qint32 pid = answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
                           ? qint32(answer.arguments().first().toUInt())
                           : 0;
    if (pid > 0) {
      std::lock_guard lock(state->mutex);
      if (auto it = state->players.find(chosen->name); it != state->players.end() && it->second.owner == chosen->player.owner)
        it->second.pid = pid;
    }
    reply(pid);
  });
}

std::optional<QString> MprisNowPlayingFramework::clientBundleIdentifier(const NowPlayingClient& client) {
  return client.bundleIdentifier;
}

std::optional<QString> MprisNowPlayingFramework::clientDisplayName(const NowPlayingClient& client) {
  return client.displayName;
}

void MprisNowPlayingFramework::sendCommand(quint32 command) {
  static const char* const methods[] = {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"};
  if (!watcher_ || command > 6) return;
  auto state = state_;
  auto* watcher = watcher_;
  QMetaObject::invokeMethod(
      watcher,
      [state, watcher, command] {
        const auto chosen = state->currentPlayer();
        if (!chosen) return;
        if (command < 6) {
          watcher->send(chosen->name, kPlayer, QString::fromLatin1(methods[command]), {});
          return;
        }
        const bool shuffle = chosen->player.props.value(QStringLiteral("Shuffle")).toBool();
        watcher->send(chosen->name, kProperties, QStringLiteral("Set"),
                      {kPlayer, QStringLiteral("Shuffle"), QVariant::fromValue(QDBusVariant(!shuffle))});
      },
      Qt::QueuedConnection);
}

void MprisNowPlayingFramework::setElapsedTime(double seconds) {
  if (!watcher_) return;
  auto state = state_;
  auto* watcher = watcher_;
  QMetaObject::invokeMethod(
      watcher,
      [state, watcher, seconds] {
        const auto chosen = state->currentPlayer();
        if (!chosen) return;
        const qlonglong micros = qlonglong(std::llround(std::max(0.0, seconds) * 1e6));
        const QVariantMap meta = plain(chosen->player.props.value(QStringLiteral("Metadata"))).toMap();
        const QVariant track = meta.value(QStringLiteral("mpris:trackid"));
        // Where the player stands once it has moved, whether or not it
        // announces the jump.
        const QString name = chosen->name;
        auto reread = [watcher, name] { watcher->refreshPosition(name); };
        if (track.userType() == qMetaTypeId<QDBusObjectPath>()) {
          watcher->send(name, kPlayer, QStringLiteral("SetPosition"), {track, micros}, reread);
        } else if (track.typeId() == QMetaType::QString && track.toString().startsWith(QLatin1Char('/'))) {
          watcher->send(name, kPlayer, QStringLiteral("SetPosition"),
                        {QVariant::fromValue(QDBusObjectPath(track.toString())), micros}, reread);
        } else {
          // A relative jump, from where the position has run on to.
          const double since = std::max(0.0, state->clock.uptime() - chosen->player.positionAt);
          const QVariantMap now = nowPlayingInfo(chosen->player.props, since, state->clock.now());
          const double elapsed = now.value(QStringLiteral("kMRMediaRemoteNowPlayingInfoElapsedTime")).toDouble();
          const qlonglong from = qlonglong(std::llround(elapsed * 1e6));
          watcher->send(name, kPlayer, QStringLiteral("Seek"), {qlonglong(micros - from)}, reread);
        }
      },
      Qt::QueuedConnection);
}

bool MprisNowPlayingFramework::raiseClient() {
  if (!watcher_) return false;
  QString name;
  {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->players.find(state_->current);
    if (it == state_->players.end() || !it->second.canRaise) return false;
    name = it->first;
  }
  auto* watcher = watcher_;
  QMetaObject::invokeMethod(
      watcher, [watcher, name] { watcher->send(name, kRoot, QStringLiteral("Raise"), {}); }, Qt::QueuedConnection);
  return true;
}

}  // namespace zazur::platform

#include "MprisNowPlayingFramework.moc"
