/*
 * Keeps the now-playing answers in plain fields behind one mutex. The setters replace a field, the
 * get functions copy one out and hand it to the caller's queue, and commands, elapsed times and
 * registrations go into a record that sent() returns. The fields are independent: a sent command
 * doesn't change the playing state, and a changed field notifies nobody until post() is called.
 */
#include "platform/SimulatedNowPlayingFramework.h"

#include "core/shell/NotificationCenter.h"

namespace zazur::platform {

void SimulatedNowPlayingFramework::setInfo(std::optional<QVariantMap> info) {
  std::lock_guard lock(mutex_);
  info_ = std::move(info);
}
void SimulatedNowPlayingFramework::setIsPlaying(bool playing) {
  std::lock_guard lock(mutex_);
  isPlaying_ = playing;
}
void SimulatedNowPlayingFramework::setClient(std::optional<NowPlayingClient> client) {
  std::lock_guard lock(mutex_);
  client_ = std::move(client);
}
void SimulatedNowPlayingFramework::setPID(qint32 pid) {
  std::lock_guard lock(mutex_);
  pid_ = pid;
}
// Changes only what has() reports. The get functions don't look at missing_, so a caller that
// skips has() still gets an answer.
void SimulatedNowPlayingFramework::setMissing(Function f, bool missing) {
  std::lock_guard lock(mutex_);
  if (missing)
    missing_.insert(int(f));
  else
    missing_.remove(int(f));
}
void SimulatedNowPlayingFramework::setConstant(const QString& name, const QString& value) {
  std::lock_guard lock(mutex_);
  constants_.insert(name, value);
}
void SimulatedNowPlayingFramework::setSilent(Function f, bool s) {
  std::lock_guard lock(mutex_);
  if (s)
    silent_.insert(int(f));
  else
    silent_.remove(int(f));
}
// A second call for the same handle replaces both values.
void SimulatedNowPlayingFramework::setClientFunctions(const QString& handle, std::optional<QString> bundleIdentifier,
                                                      std::optional<QString> displayName) {
  std::lock_guard lock(mutex_);
  clientFunctions_[handle] = {std::move(bundleIdentifier), std::move(displayName)};
}

void SimulatedNowPlayingFramework::post(const QString& constantName) {
  // stringConstant takes and releases the mutex itself, so it is free again when the notification
  // goes out and an observer may query this object. A name without a constant, or any name while
  // not loaded, is posted as it stands.
  const QString name = stringConstant(constantName).value_or(constantName);
  NotificationCenter::defaultCenter().post(name);
}

SimulatedNowPlayingFramework::Sent SimulatedNowPlayingFramework::sent() const {
  // Handed out as a copy made under the lock, so commands arriving later don't change what the
  // caller holds.
  std::lock_guard lock(mutex_);
  return sent_;
}

bool SimulatedNowPlayingFramework::has(Function f) const {
  std::lock_guard lock(mutex_);
  return loaded_ && !missing_.contains(int(f));
}

bool SimulatedNowPlayingFramework::silent(Function f) const {
  std::lock_guard lock(mutex_);
  return silent_.contains(int(f));
}

std::optional<QString> SimulatedNowPlayingFramework::stringConstant(const QString& name) const {
  std::lock_guard lock(mutex_);
  if (!loaded_ || !constants_.contains(name)) return std::nullopt;
  return constants_.value(name).toString();
}

void SimulatedNowPlayingFramework::registerForNotifications() {
  std::lock_guard lock(mutex_);
  ++sent_.registrations;
}

namespace {
// Answers a query on the caller's queue with a copy of the table's value,
// unless the query is silent.
template <class T>
void answer(bool silent, SerialQueue& queue, std::function<void(T)> reply, T value) {
  // The reply is dropped uncalled, which is different from a reply of nullopt: that one tells the
  // caller there is nothing to show.
  if (silent) return;
  // The closure owns its value, so a setter called before the queue gets to it doesn't alter this
  // reply.
  queue.async([reply = std::move(reply), value = std::move(value)] { reply(value); });
}
}  // namespace

void SimulatedNowPlayingFramework::getNowPlayingInfo(SerialQueue& queue,
                                                     std::function<void(std::optional<QVariantMap>)> reply) {
  // silent() locks mutex_ itself and std::mutex is not recursive, so the flag has to be read
  // before the lock below. The other get functions keep the same order.
  const bool quiet = silent(Function::getNowPlayingInfo);
  std::unique_lock lock(mutex_);
  auto value = info_;
  lock.unlock();
  answer(quiet, queue, std::move(reply), std::move(value));
}

void SimulatedNowPlayingFramework::getIsPlaying(SerialQueue& queue, std::function<void(bool)> reply) {
  const bool quiet = silent(Function::getIsPlaying);
  std::unique_lock lock(mutex_);
  const bool value = isPlaying_;
  lock.unlock();
  answer(quiet, queue, std::move(reply), value);
}

void SimulatedNowPlayingFramework::getClient(SerialQueue& queue,
                                             std::function<void(std::optional<NowPlayingClient>)> reply) {
  const bool quiet = silent(Function::getClient);
  std::unique_lock lock(mutex_);
  auto value = client_;
  lock.unlock();
  answer(quiet, queue, std::move(reply), std::move(value));
}

void SimulatedNowPlayingFramework::getPID(SerialQueue& queue, std::function<void(qint32)> reply) {
  const bool quiet = silent(Function::getPID);
  std::unique_lock lock(mutex_);
  const qint32 value = pid_;
  lock.unlock();
  answer(quiet, queue, std::move(reply), value);
}

std::optional<QString> SimulatedNowPlayingFramework::clientBundleIdentifier(const NowPlayingClient& client) {
  std::lock_guard lock(mutex_);
  auto it = clientFunctions_.find(client.handle);
  // An unknown handle and a known one without an identifier both give nullopt.
  return it == clientFunctions_.end() ? std::nullopt : it->second.first;
}

std::optional<QString> SimulatedNowPlayingFramework::clientDisplayName(const NowPlayingClient& client) {
  std::lock_guard lock(mutex_);
  auto it = clientFunctions_.find(client.handle);
  return it == clientFunctions_.end() ? std::nullopt : it->second.second;
}

void SimulatedNowPlayingFramework::sendCommand(quint32 command) {
  std::lock_guard lock(mutex_);
  sent_.commands.push_back(command);
}

void SimulatedNowPlayingFramework::setElapsedTime(double seconds) {
  std::lock_guard lock(mutex_);
  sent_.elapsedTimes.push_back(seconds);
}

}  // namespace zazur::platform
