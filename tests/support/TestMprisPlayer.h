/*
 * Plays the part of a media player on D-Bus so that tests can drive a client against it.
 * TestMprisPlayer holds the state and the call log, and its two adaptors turn bus requests into
 * reads and changes of that state. PublishedMprisPlayer puts the three on a connection and a
 * thread of their own, so a test can block a property read there without blocking itself. The
 * mutex guards the log and the hold flags.
 */
#pragma once
// A small MPRIS player for tests: the two interfaces a media player exports
// on the session bus, with the calls it received.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <QThread>

namespace zazur::test {

// State shared by both adaptors, which are its children. Set the plain fields before the object is
// published; use received() for the log, since it copies under the lock.
class TestMprisPlayer : public QObject {
  Q_OBJECT
 public:
  QString status = QStringLiteral("Playing");
  QVariantMap metadata;
  qlonglong position = 0;
  double rate = 1.0;
  bool shuffle = false;
  QStringList calls;  // guarded by mutex
  std::atomic<int> positionReads = 0;  // Position read over the bus (alone or with the others)
  std::mutex mutex;
  std::optional<QDBusConnection> bus;  // where it announces its changes

  // While held, reading the root interface's properties (or the position)
  // waits (at most 20 s), as a slow player's answer would.
  void holdRoot() { hold(rootHeld_, true); }
  void releaseRoot() { hold(rootHeld_, false); }
  void waitForRoot() { waitWhile(rootHeld_); }
  void holdPosition() { hold(positionHeld_, true); }
  void releasePosition() { hold(positionHeld_, false); }
  void waitForPosition() { waitWhile(positionHeld_); }

  QStringList received() {
    std::lock_guard lock(mutex);
    return calls;
  }
  void record(const QString& call) {
    std::lock_guard lock(mutex);
    calls << call;
  }
  // Announces changed properties, as players do.
  void announce(QDBusConnection connection, const QVariantMap& changed) {
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    connection.send(signal);
  }

 private:
  // The flag changes under the mutex, so a waiter cannot miss the change between testing it and
  // going to sleep. The notification follows after the lock is released.
  void hold(bool& held, bool on) {
    {
      std::lock_guard lock(mutex);
      held = on;
    }
    released_.notify_all();
  }
  // Waiting gives up the mutex, so record(), received() and the release calls still work
  // meanwhile. After 20 s it returns even if still held, so a forgotten release cannot hang the
  // player's thread for good.
  void waitWhile(const bool& held) {
    std::unique_lock lock(mutex);
    released_.wait_for(lock, std::chrono::seconds(20), [&] { return !held; });
  }
  bool rootHeld_ = false, positionHeld_ = false;  // guarded by mutex
  std::condition_variable released_;
};

class TestMprisRoot : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(bool CanRaise READ canRaise)
 public:
  explicit TestMprisRoot(TestMprisPlayer* player) : QDBusAbstractAdaptor(player) {}
  // This getter is where a held root waits. Reading all the interface's properties at once
  // includes Identity, so that waits too.
  QString identity() const {
    static_cast<TestMprisPlayer*>(parent())->waitForRoot();
    return QStringLiteral("Tocador de Teste");
  }
  QString desktopEntry() const { return QStringLiteral("org.example.testplayer"); }
  bool canRaise() const { return true; }
 public slots:
  void Raise() { static_cast<TestMprisPlayer*>(parent())->record(QStringLiteral("Raise")); }
};

class TestMprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
 public:
  explicit TestMprisPlayerAdaptor(TestMprisPlayer* player) : QDBusAbstractAdaptor(player), p_(player) {}
  QString playbackStatus() const { return p_->status; }
  QVariantMap metadata() const { return p_->metadata; }
  qlonglong position() const {
    // Counted before the wait, so a test can see that a read has arrived while its answer is still
    // held back.
    ++p_->positionReads;
    p_->waitForPosition();
    return p_->position;
  }
  double rate() const { return p_->rate; }
  bool shuffle() const { return p_->shuffle; }
  void setShuffle(bool s) {
    p_->shuffle = s;
    // The bool is written as a number, so switching shuffle on is logged as "Shuffle=1".
    p_->record(QStringLiteral("Shuffle=%1").arg(s));
  }
 public slots:
  void PlayPause() {
    // Any status other than "Playing" turns into "Playing", so a stopped player starts.
    p_->status = p_->status == QLatin1String("Playing") ? QStringLiteral("Paused") : QStringLiteral("Playing");
    p_->record(QStringLiteral("PlayPause"));
    // The change is announced only when a connection was set; without one, a client has to read
    // the property again.
    if (p_->bus) p_->announce(*p_->bus, {{QStringLiteral("PlaybackStatus"), p_->status}});
  }
  void Next() { p_->record(QStringLiteral("Next")); }
  void Previous() { p_->record(QStringLiteral("Previous")); }
  // The track is logged but not compared with the metadata, and the position is taken as given.
  void SetPosition(const QDBusObjectPath& track, qlonglong micros) {
    p_->position = micros;
    p_->record(QStringLiteral("SetPosition %1 %2").arg(track.path()).arg(micros));
  }
  // The offset is relative and may be negative: 5000000 followed by Seek(-2000000) gives 3000000.
  // The sum is not clamped.
  void Seek(qlonglong offset) {
    p_->position += offset;
    p_->record(QStringLiteral("Seek %1").arg(offset));
  }

 private:
  TestMprisPlayer* p_;
};

// A test player published on a bus as "org.mpris.MediaPlayer2.<suffix>"
// ("testplayer" by default), living on a thread of its own as a separate
// application would.
class PublishedMprisPlayer {
 public:
  explicit PublishedMprisPlayer(const QString& busAddress, QVariantMap metadata = {}, qlonglong positionMicros = 0,
                                const QString& suffix = QStringLiteral("testplayer"))
      : service_(QStringLiteral("org.mpris.MediaPlayer2.") + suffix),
        connectionName_(QStringLiteral("test-mpris-") + suffix),
        bus_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
    thread_.start();
    // The player is built and filled on the calling thread, then moved. The adaptors are its
    // children, so they move with it, and registering comes last so that no bus call meets a
    // half-filled player.
    player_ = new TestMprisPlayer();
    new TestMprisRoot(player_);
    new TestMprisPlayerAdaptor(player_);
    player_->metadata = std::move(metadata);
    player_->position = positionMicros;
    player_->bus = bus_;
    player_->moveToThread(&thread_);
    registered_ = bus_.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), player_,
                                      QDBusConnection::ExportAdaptors) &&
                  bus_.registerService(service_);
  }
  ~PublishedMprisPlayer() {
    bus_.unregisterService(service_);
    bus_.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
    // The player is deleted on its own thread, and the blocking call waits for that. The thread's
    // event loop must still be running, so quit() comes afterwards. Destroying this object from
    // the player's own thread would deadlock.
    QMetaObject::invokeMethod(player_, [p = player_] { delete p; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(connectionName_);
  }
  bool isRegistered() const { return registered_; }
  TestMprisPlayer& player() { return *player_; }
  QDBusConnection& bus() { return bus_; }

 private:
  QString service_, connectionName_;
  // Declared after connectionName_, because members are initialised in this order and the
  // connection is opened under that name.
  QDBusConnection bus_;
  QThread thread_;
  TestMprisPlayer* player_ = nullptr;
  bool registered_ = false;
};

}  // namespace zazur::test
