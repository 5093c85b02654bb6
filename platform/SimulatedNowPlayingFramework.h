#pragma once
// A now-playing framework kept as a table in memory: tests set what it
// answers (or that it does not answer), which functions and constants exist,
// and read back the commands it was sent.

#include "platform/NowPlayingFramework.h"

#include <QDateTime>
#include <QSet>

#include <mutex>
#include <vector>

namespace zazur::platform {

class SimulatedNowPlayingFramework final : public NowPlayingFramework {
 public:
  explicit SimulatedNowPlayingFramework(bool loaded = true) : loaded_(loaded) {}

  // The table.
  void setInfo(std::optional<QVariantMap> info);
  void setIsPlaying(bool playing);
  void setClient(std::optional<NowPlayingClient> client);
  void setPID(qint32 pid);
  void setMissing(Function function, bool missing = true);
  void setConstant(const QString& name, const QString& value);
  // A query that never answers (to exercise the caller's time-out).
  void setSilent(Function function, bool silent = true);
  // Posts one of the framework's notifications by constant name.
  void post(const QString& constantName);

  struct Sent {
    std::vector<quint32> commands;
    std::vector<double> elapsedTimes;
    int registrations = 0;
  };
  Sent sent() const;

  bool isLoaded() const override { return loaded_; }
  bool has(Function function) const override;
  std::optional<QString> stringConstant(const QString& name) const override;
  void registerForNotifications() override;
  void getNowPlayingInfo(SerialQueue& queue, std::function<void(std::optional<QVariantMap>)> reply) override;
  void getIsPlaying(SerialQueue& queue, std::function<void(bool)> reply) override;
  void getClient(SerialQueue& queue, std::function<void(std::optional<NowPlayingClient>)> reply) override;
  void getPID(SerialQueue& queue, std::function<void(qint32)> reply) override;
  std::optional<QString> clientBundleIdentifier(const NowPlayingClient& client) override;
  std::optional<QString> clientDisplayName(const NowPlayingClient& client) override;
  void sendCommand(quint32 command) override;
  void setElapsedTime(double seconds) override;

  // Client functions of the table: a client's framework-level bundle
  // identifier and display name, by handle.
  void setClientFunctions(const QString& handle, std::optional<QString> bundleIdentifier,
                          std::optional<QString> displayName);

 private:
  bool silent(Function f) const;
  const bool loaded_;
  mutable std::mutex mutex_;
  std::optional<QVariantMap> info_;
  bool isPlaying_ = false;
  std::optional<NowPlayingClient> client_;
  qint32 pid_ = 0;
  QSet<int> missing_;
  QSet<int> silent_;
  QVariantMap constants_;
  std::map<QString, std::pair<std::optional<QString>, std::optional<QString>>> clientFunctions_;
  Sent sent_;
};

}  // namespace zazur::platform
