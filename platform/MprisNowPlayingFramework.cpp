#include "platform/MprisNowPlayingFramework.h"

#include "core/shell/NotificationCenter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace zazur::platform {

namespace {

const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Unwraps the D-Bus containers Qt leaves as arguments or variants.
QVariant plain(const QVariant& v) {
  if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    return plain(v.value<QDBusVariant>().variant());
  if (v.userType() == qMetaTypeId<QDBusArgument>()) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    switch (arg.currentType()) {
      case QDBusArgument::MapType: {
        QVariantMap map;
        arg >> map;
        for (auto it = map.begin(); it != map.end(); ++it) it.value() = plain(it.value());
        return map;
      }
      case QDBusArgument::ArrayType: {
        QStringList list;
        arg >> list;
        return list;
      }
      default:
        return v;
    }
  }
  return v;
}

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

}  // namespace

MprisNowPlayingFramework::MprisNowPlayingFramework(QDBusConnection connection, Clock& clock)
    : connection_(std::move(connection)), clock_(clock) {}

QVariant MprisNowPlayingFramework::property(const QString& service, const QString& interface, const QString& name) const {
  auto call = QDBusMessage::createMethodCall(service, kPath, kProperties, QStringLiteral("Get"));
  call << interface << name;
  const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return plain(reply.arguments().first());
}

QVariantMap MprisNowPlayingFramework::playerProperties(const QString& service) const {
  auto call = QDBusMessage::createMethodCall(service, kPath, kProperties, QStringLiteral("GetAll"));
  call << kPlayer;
  const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return plain(reply.arguments().first()).toMap();
}

std::optional<QString> MprisNowPlayingFramework::currentPlayer() {
  auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeoutMs);
  QStringList players;
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
    for (const QString& n : reply.arguments().first().toStringList())
      if (n.startsWith(kPrefix)) players << n;
  players.sort();

  std::lock_guard lock(mutex_);
  QStringList playing;
  for (const QString& p : players)
    if (property(p, kPlayer, QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing")) playing << p;
  QString chosen;
  if (!playing.isEmpty())
    chosen = playing.contains(lastPlaying_) ? lastPlaying_ : playing.first();
  else if (players.contains(lastPlaying_))
    chosen = lastPlaying_;
  else if (!players.isEmpty())
    chosen = players.first();
  if (!playing.isEmpty()) lastPlaying_ = chosen;
  current_ = chosen;
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

void MprisNowPlayingFramework::registerForNotifications() {
  std::lock_guard lock(mutex_);
  if (registered_ || !isLoaded()) return;
  registered_ = true;
  connection_.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QDBusMessage)));
  connection_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                      SLOT(nameOwnerChanged(QString, QString, QString)));
}

void MprisNowPlayingFramework::propertiesChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.isEmpty() || args.first().toString() != kPlayer) return;
  const QVariantMap changed = args.size() > 1 ? plain(args[1]).toMap() : QVariantMap();
  auto& center = NotificationCenter::defaultCenter();
  if (changed.contains(QStringLiteral("PlaybackStatus")))
    center.post(QStringLiteral("kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification"));
  center.post(QStringLiteral("kMRMediaRemoteNowPlayingInfoDidChangeNotification"));
}

void MprisNowPlayingFramework::nameOwnerChanged(const QString& name, const QString&, const QString&) {
  if (name.startsWith(kPrefix))
    NotificationCenter::defaultCenter().post(QStringLiteral("kMRMediaRemoteNowPlayingApplicationDidChangeNotification"));
}

void MprisNowPlayingFramework::getNowPlayingInfo(SerialQueue& queue,
                                                 std::function<void(std::optional<QVariantMap>)> reply) {
  queue.async([this, reply = std::move(reply)] {
    const auto player = currentPlayer();
    if (!player) return reply(std::nullopt);
    const QVariantMap props = playerProperties(*player);
    if (props.isEmpty()) return reply(std::nullopt);
    const QVariantMap meta = props.value(QStringLiteral("Metadata")).toMap();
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
    if (auto position = number(props.value(QStringLiteral("Position")))) {
      info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoElapsedTime"), *position / 1e6);
      info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoTimestamp"), clock_.now());
    }
    // MPRIS keeps its rate while paused; the framework reports 0 then.
    const bool playing = props.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
    const double rate = number(props.value(QStringLiteral("Rate"))).value_or(1.0);
    info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoPlaybackRate"), playing ? rate : 0.0);
    // Artwork only from a local file, and only of a reasonable size.
    const QUrl art(meta.value(QStringLiteral("mpris:artUrl")).toString());
    if (art.isLocalFile()) {
      const QFileInfo file(art.toLocalFile());
      if (file.isFile() && file.size() <= maxArtworkBytes) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
          info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtworkData"), f.read(maxArtworkBytes));
      }
    }
    reply(info);
  });
}

void MprisNowPlayingFramework::getIsPlaying(SerialQueue& queue, std::function<void(bool)> reply) {
  queue.async([this, reply = std::move(reply)] {
    const auto player = currentPlayer();
    reply(player && property(*player, kPlayer, QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing"));
  });
}

void MprisNowPlayingFramework::getClient(SerialQueue& queue, std::function<void(std::optional<NowPlayingClient>)> reply) {
  queue.async([this, reply = std::move(reply)] {
    const auto player = currentPlayer();
    if (!player) return reply(std::nullopt);
    NowPlayingClient client;
    client.handle = *player;
    client.respondsToBundleIdentifier = true;
    client.respondsToDisplayName = true;
    const QString entry = property(*player, kRoot, QStringLiteral("DesktopEntry")).toString();
    client.bundleIdentifier = entry.isEmpty() ? player->mid(kPrefix.size()).section(QLatin1Char('.'), 0, 0) : entry;
    const QString identity = property(*player, kRoot, QStringLiteral("Identity")).toString();
    if (!identity.isEmpty()) client.displayName = identity;
    reply(client);
  });
}

void MprisNowPlayingFramework::getPID(SerialQueue& queue, std::function<void(qint32)> reply) {
  queue.async([this, reply = std::move(reply)] {
    const auto player = currentPlayer();
    if (!player) return reply(0);
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"),
                                               QStringLiteral("GetConnectionUnixProcessID"));
    call << *player;
    const QDBusMessage answer = connection_.call(call, QDBus::Block, callTimeoutMs);
    reply(answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
              ? qint32(answer.arguments().first().toUInt())
              : 0);
  });
}

std::optional<QString> MprisNowPlayingFramework::clientBundleIdentifier(const NowPlayingClient& client) {
  return client.bundleIdentifier;
}

std::optional<QString> MprisNowPlayingFramework::clientDisplayName(const NowPlayingClient& client) {
  return client.displayName;
}

bool MprisNowPlayingFramework::callPlayer(const QString& method, const QVariantList& args) {
  QString player;
  {
    std::lock_guard lock(mutex_);
    player = current_;
  }
  if (player.isEmpty()) {
    auto chosen = currentPlayer();
    if (!chosen) return false;
    player = *chosen;
  }
  auto call = QDBusMessage::createMethodCall(player, kPath, method == QLatin1String("Set") ? kProperties : kPlayer, method);
  call.setArguments(args);
  const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void MprisNowPlayingFramework::sendCommand(quint32 command) {
  static const char* const methods[] = {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"};
  if (command < 6) {
    callPlayer(QString::fromLatin1(methods[command]));
  } else if (command == 6) {
    QString player;
    {
      std::lock_guard lock(mutex_);
      player = current_;
    }
    if (player.isEmpty()) return;
    const bool shuffle = property(player, kPlayer, QStringLiteral("Shuffle")).toBool();
    callPlayer(QStringLiteral("Set"), {kPlayer, QStringLiteral("Shuffle"), QVariant::fromValue(QDBusVariant(!shuffle))});
  }
}

void MprisNowPlayingFramework::setElapsedTime(double seconds) {
  QString player;
  {
    std::lock_guard lock(mutex_);
    player = current_;
  }
  if (player.isEmpty()) return;
  const qlonglong micros = qlonglong(std::llround(std::max(0.0, seconds) * 1e6));
  const QVariantMap meta = property(player, kPlayer, QStringLiteral("Metadata")).toMap();
  const QVariant track = meta.value(QStringLiteral("mpris:trackid"));
  if (track.userType() == qMetaTypeId<QDBusObjectPath>()) {
    callPlayer(QStringLiteral("SetPosition"), {track, micros});
  } else if (track.typeId() == QMetaType::QString && track.toString().startsWith(QLatin1Char('/'))) {
    callPlayer(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(track.toString())), micros});
  } else {
    const auto position = number(property(player, kPlayer, QStringLiteral("Position")));
    callPlayer(QStringLiteral("Seek"), {qlonglong(micros - qlonglong(position.value_or(0)))});
  }
}

}  // namespace zazur::platform
