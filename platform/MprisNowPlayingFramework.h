#pragma once
// The now-playing framework on this desktop: the media players that publish
// themselves over MPRIS on the D-Bus session bus. The player shown is the one
// playing (the one last seen playing first), else the one last seen playing,
// else the first one found that answered. Its notification names and
// information keys are the framework's plain constant names.
//
// What every player says is kept here, from its answers and from its
// PropertiesChanged, Seeked and NameOwnerChanged signals, by a watcher on a
// thread of its own: every D-Bus call is asynchronous, so one hung or slow
// player never holds up the others, and no lock is held across a call. The
// calls wait as long as D-Bus itself does by default: a player (or the bus)
// on a busy machine may take seconds to answer, and an answer given up on is
// a player, a name or a position the user never sees. The queries answer
// from what is kept (waiting, only at start, a moment for the players found).
// Artwork comes from a local file, or from an https address through the
// remote-artwork fetcher when one is set, on the query's queue.

#include "core/shell/Clock.h"
#include "platform/NowPlayingFramework.h"

#include <QDBusConnection>
#include <QThread>

#include <memory>

namespace zazur::platform {

class MprisNowPlayingFramework final : public NowPlayingFramework {
 public:
  static constexpr int defaultCallTimeoutMs = 25'000;
  // The one call made on a query's queue (the bus's answer for a player's
  // process) blocks it, and a fetch waits only a moment for its answers.
  static constexpr int queueCallTimeoutMs = 250;
  // The first queries wait at most this long after start for the players
  // found to answer.
  static constexpr int startWaitMs = 400;
  static constexpr qint64 maxArtworkBytes = 2'000'000;
  // Players announce jumps (Seeked) and changes of track, state and rate;
  // in between the position runs on from when it was read. A query reads it
  // again only when the last reading is this old, for players that do not
  // announce every jump, so a poll does not wake the player each time.
  static constexpr double positionResyncSeconds = 10.0;
  // Downloads a remote artwork address; nothing when it is not allowed or
  // fails. Runs on the query's queue and may block it.
  using ArtworkFetcher = std::function<std::optional<QByteArray>(const QString& url)>;

  // `callTimeoutMs` bounds every call to a player or the bus made from the
  // watcher (at most `queueCallTimeoutMs` for the one made on a query's queue).
  explicit MprisNowPlayingFramework(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    Clock& clock = Clock::system(), int callTimeoutMs = defaultCallTimeoutMs);
  ~MprisNowPlayingFramework() override;

  void setRemoteArtworkFetcher(ArtworkFetcher fetcher);

  // A player's Player properties (Metadata, PlaybackStatus, Rate, Position)
  // as now-playing information, artwork aside; the position runs on by the
  // seconds since it was read while the player plays.
  static QVariantMap nowPlayingInfo(const QVariantMap& props, double secondsSincePositionRead, const QDateTime& now);

  bool isLoaded() const override { return connection_.isConnected(); }
  bool has(Function) const override { return isLoaded(); }
  std::optional<QString> stringConstant(const QString&) const override { return std::nullopt; }
  void registerForNotifications() override;
  void getNowPlayingInfo(SerialQueue& queue, std::function<void(std::optional<QVariantMap>)> reply) override;
  void getIsPlaying(SerialQueue& queue, std::function<void(bool)> reply) override;
  void getClient(SerialQueue& queue, std::function<void(std::optional<NowPlayingClient>)> reply) override;
  void getPID(SerialQueue& queue, std::function<void(qint32)> reply) override;
  std::optional<QString> clientBundleIdentifier(const NowPlayingClient& client) override;
  std::optional<QString> clientDisplayName(const NowPlayingClient& client) override;
  void sendCommand(quint32 command) override;
  void setElapsedTime(double seconds) override;
  bool raiseClient() override;
  bool clientsArePlayers() const override { return true; }

  struct State;
  class Watcher;

 private:
  QDBusConnection connection_;
  std::shared_ptr<State> state_;
  QThread thread_;
  Watcher* watcher_ = nullptr;
};

}  // namespace zazur::platform
