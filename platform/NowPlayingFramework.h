#pragma once
// The system's private now-playing framework, as the program calls it: a set
// of functions looked up by name (any of which may be missing), exported
// string constants for its notification names and information keys, and
// three notifications it posts on the default notification centre once
// registered. The queries answer asynchronously on the queue they are given.
//
// Implementations: a simulated table that tests drive, and a desktop one
// that reads and drives MPRIS players over D-Bus.

#include "core/shell/SerialQueue.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zazur::platform {

// The now-playing client object. Its two properties are what key-value
// coding would read from it; `responds...` says whether it answers them.
struct NowPlayingClient {
  QString handle;  // identifies the client to the framework
  bool respondsToBundleIdentifier = false;
  std::optional<QString> bundleIdentifier;
  bool respondsToDisplayName = false;
  std::optional<QString> displayName;
};

class NowPlayingFramework {
 public:
  enum class Function {
    registerForNotifications,
    getNowPlayingInfo,
    getIsPlaying,
    getClient,
    getPID,
    clientBundleIdentifier,
    clientDisplayName,
    sendCommand,
    setElapsedTime,
  };

  virtual ~NowPlayingFramework() = default;

  // The library could be loaded; without it every function is missing.
  virtual bool isLoaded() const = 0;
  virtual bool has(Function function) const = 0;
  // The string held by an exported constant, or nothing when the symbol is
  // missing or holds no string.
  virtual std::optional<QString> stringConstant(const QString& name) const = 0;

  virtual void registerForNotifications() = 0;
  // Each calls back exactly once on `queue` (unless the framework never
  // answers). Information values: QString, double, QDateTime or QByteArray.
  virtual void getNowPlayingInfo(SerialQueue& queue, std::function<void(std::optional<QVariantMap>)> reply) = 0;
  virtual void getIsPlaying(SerialQueue& queue, std::function<void(bool)> reply) = 0;
  virtual void getClient(SerialQueue& queue, std::function<void(std::optional<NowPlayingClient>)> reply) = 0;
  virtual void getPID(SerialQueue& queue, std::function<void(qint32)> reply) = 0;
  virtual std::optional<QString> clientBundleIdentifier(const NowPlayingClient& client) = 0;
  virtual std::optional<QString> clientDisplayName(const NowPlayingClient& client) = 0;
  // Command numbers: 0 play, 1 pause, 2 toggle play/pause, 3 stop, 4 next,
  // 5 previous, 6 toggle shuffle.
  virtual void sendCommand(quint32 command) = 0;
  virtual void setElapsedTime(double seconds) = 0;
  // Brings the now-playing client's window to the front where the framework
  // can ask the client itself; false when it cannot.
  virtual bool raiseClient() { return false; }
  // Every client is a media player in its own right (as every player the
  // desktop publishes is), not just some application playing something.
  virtual bool clientsArePlayers() const { return false; }
};

}  // namespace zazur::platform
