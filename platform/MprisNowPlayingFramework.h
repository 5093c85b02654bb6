#pragma once
// The now-playing framework on this desktop: the media players that publish
// themselves over MPRIS on the D-Bus session bus. The player shown is the one
// playing (the one last seen playing first), else the one last seen playing,
// else the first one found. Its notification names and information keys are
// the framework's plain constant names. Calls block for at most half a second
// each; they run on the queue they are given, never on the GUI thread.

#include "core/shell/Clock.h"
#include "platform/NowPlayingFramework.h"

#include <QDBusConnection>
#include <QObject>

#include <mutex>

class QDBusMessage;

namespace zazur::platform {

class MprisNowPlayingFramework final : public QObject, public NowPlayingFramework {
  Q_OBJECT
 public:
  static constexpr int callTimeoutMs = 500;
  static constexpr qint64 maxArtworkBytes = 2'000'000;

  explicit MprisNowPlayingFramework(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    Clock& clock = Clock::system());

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

 private slots:
  void propertiesChanged(const QDBusMessage& message);
  void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  std::optional<QString> currentPlayer();
  QVariantMap playerProperties(const QString& service) const;
  QVariant property(const QString& service, const QString& interface, const QString& name) const;
  bool callPlayer(const QString& method, const QVariantList& args = {});

  QDBusConnection connection_;
  Clock& clock_;
  std::mutex mutex_;
  QString lastPlaying_;
  QString current_;
  bool registered_ = false;
};

}  // namespace zazur::platform
