#include "platform/MprisNowPlayingFramework.h"

#include "core/shell/NotificationCenter.h"
#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"
#include "support/TestMprisPlayer.h"

#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

using namespace zazur;
using namespace zazur::platform;

namespace {

template <class T>
T await(const std::function<void(SerialQueue&, std::function<void(T)>)>& query) {
  SerialQueue queue(QStringLiteral("test.mpris"));
  std::mutex m;
  std::condition_variable cv;
  std::optional<T> result;
  query(queue, [&](T v) {
    std::lock_guard lock(m);
    result = std::move(v);
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); });
  return result.value_or(T{});
}

}  // namespace

TEST(MprisNowPlayingFramework, ReadsAndDrivesAPlayerOnAPrivateBus) {
  test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";

  test::PublishedMprisPlayer published(
      bus.address(),
      QVariantMap{
          {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/example/track/1")))},
          {QStringLiteral("xesam:title"), QStringLiteral(" Faixa ")},
          {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Um"), QStringLiteral("Dois")}},
          {QStringLiteral("xesam:album"), QStringLiteral("Disco")},
          {QStringLiteral("mpris:length"), qlonglong(180'000'000)}},
      42'500'000);
  ASSERT_TRUE(published.isRegistered());
  test::TestMprisPlayer* player = &published.player();
  QDBusConnection playerBus = published.bus();

  ManualClock clock;
  auto framework = std::make_shared<MprisNowPlayingFramework>(
      QDBusConnection::connectToBus(bus.address(), QStringLiteral("framework")), clock);
  ASSERT_TRUE(framework->isLoaded());

  const auto info = await<std::optional<QVariantMap>>(
      [&](SerialQueue& q, auto reply) { framework->getNowPlayingInfo(q, std::move(reply)); });
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoTitle")).toString(), QStringLiteral(" Faixa "));
  EXPECT_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtist")).toString(), QStringLiteral("Um, Dois"));
  EXPECT_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoAlbum")).toString(), QStringLiteral("Disco"));
  EXPECT_DOUBLE_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoDuration")).toDouble(), 180.0);
  EXPECT_DOUBLE_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoElapsedTime")).toDouble(), 42.5);
  EXPECT_DOUBLE_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoPlaybackRate")).toDouble(), 1.0);
  EXPECT_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoTimestamp")).toDateTime(), clock.now());
  EXPECT_TRUE(await<bool>([&](SerialQueue& q, auto reply) { framework->getIsPlaying(q, std::move(reply)); }));
  // The player's name comes with a second answer, which a busy bus may
  // deliver after the first reading.
  std::optional<NowPlayingClient> client;
  EXPECT_TRUE(test::waitUntil([&] {
    client = await<std::optional<NowPlayingClient>>(
        [&](SerialQueue& q, auto reply) { framework->getClient(q, std::move(reply)); });
    return client && framework->clientDisplayName(*client).has_value();
  }));
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(framework->clientBundleIdentifier(*client), QStringLiteral("org.example.testplayer"));
  EXPECT_EQ(framework->clientDisplayName(*client), QStringLiteral("Tocador de Teste"));
  EXPECT_GT(await<qint32>([&](SerialQueue& q, auto reply) { framework->getPID(q, std::move(reply)); }), 0);

  framework->sendCommand(2);
  framework->sendCommand(4);
  framework->sendCommand(5);
  framework->sendCommand(6);
  framework->setElapsedTime(12.25);
  // Commands are sent without waiting for the player, in order.
  EXPECT_TRUE(test::waitUntil([&] { return player->received().size() == 5; }));
  EXPECT_EQ(player->received(), (QStringList{"PlayPause", "Next", "Previous", "Shuffle=1",
                                             "SetPosition /org/example/track/1 12250000"}));
  EXPECT_TRUE(framework->raiseClient());
  EXPECT_TRUE(test::waitUntil([&] { return player->received().size() == 6; }));
  EXPECT_EQ(player->received().value(5), QStringLiteral("Raise"));
  // Paused (as the player announced): MPRIS keeps its rate, the framework
  // reports none.
  EXPECT_TRUE(test::waitUntil([&] {
    return !await<bool>([&](SerialQueue& q, auto reply) { framework->getIsPlaying(q, std::move(reply)); });
  }));
  const auto paused = await<std::optional<QVariantMap>>(
      [&](SerialQueue& q, auto reply) { framework->getNowPlayingInfo(q, std::move(reply)); });
  EXPECT_DOUBLE_EQ(paused->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoPlaybackRate")).toDouble(), 0.0);
  EXPECT_FALSE(await<bool>([&](SerialQueue& q, auto reply) { framework->getIsPlaying(q, std::move(reply)); }));

  // Change announcements become the framework's notifications.
  int changes = 0;
  auto token = NotificationCenter::defaultCenter().observe(
      QStringLiteral("kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification"), [&](const Notification&) { ++changes; });
  framework->registerForNotifications();
  player->announce(playerBus, {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
  EXPECT_TRUE(test::waitUntil([&] { return changes >= 1; }));
}

// Between announcements the position runs on from its reading: a query
// does not wake the player again until the reading is old, and a jump of
// our own is read back from the player, announced or not.
TEST(MprisNowPlayingFramework, ThePositionRunsOnBetweenReadings) {
  test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
  test::PublishedMprisPlayer published(
      bus.address(),
      QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/t/1")))},
                  {QStringLiteral("xesam:title"), QStringLiteral("Faixa")},
                  {QStringLiteral("mpris:length"), qlonglong(300'000'000)}},
      42'500'000);
  ASSERT_TRUE(published.isRegistered());
  test::TestMprisPlayer& player = published.player();
  ManualClock clock;
  auto framework = std::make_shared<MprisNowPlayingFramework>(
      QDBusConnection::connectToBus(bus.address(), QStringLiteral("position-framework")), clock);
  auto elapsed = [&] {
    const auto info = await<std::optional<QVariantMap>>(
        [&](SerialQueue& q, auto reply) { framework->getNowPlayingInfo(q, std::move(reply)); });
    return info ? info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoElapsedTime")).toDouble() : -1.0;
  };
  // The first query waits only a moment for the player's first answer.
  ASSERT_TRUE(test::waitUntil([&] { return elapsed() != -1.0; }));
  EXPECT_DOUBLE_EQ(elapsed(), 42.5);
  const int reads = player.positionReads;

  // The player jumps without saying so; every 2 s poll runs on by itself.
  QMetaObject::invokeMethod(&player, [&] { player.position = 100'000'000; }, Qt::BlockingQueuedConnection);
  for (double at : {44.5, 46.5, 48.5, 50.5}) {
    clock.advance(2);
    EXPECT_DOUBLE_EQ(elapsed(), at);
  }
  // An old reading is checked: the answer after it shows the jump.
  clock.advance(MprisNowPlayingFramework::positionResyncSeconds);
  EXPECT_DOUBLE_EQ(elapsed(), 60.5);
  ASSERT_TRUE(test::waitUntil([&] { return player.positionReads > reads; }));
  EXPECT_TRUE(test::waitUntil([&] { return elapsed() == 100.0; }));
  EXPECT_EQ(player.positionReads, reads + 1);

  // Our own jump, which this player does not announce.
  framework->setElapsedTime(30);
  ASSERT_TRUE(test::waitUntil([&] { return elapsed() == 30.0; }));
  EXPECT_EQ(player.received(), QStringList{QStringLiteral("SetPosition /t/1 30000000")});

  // A reading whose answer took a second (a player on a busy machine) is
  // taken, and counts from the middle of the wait, not from its asking nor
  // its answer.
  player.holdPosition();
  const int before = player.positionReads;
  clock.advance(MprisNowPlayingFramework::positionResyncSeconds);
  EXPECT_DOUBLE_EQ(elapsed(), 40.0);
  ASSERT_TRUE(test::waitUntil([&] { return player.positionReads > before; }));
  clock.advance(1);
  QThread::msleep(1000);  // the player is slow: its answer comes a second late
  player.releasePosition();
  ASSERT_TRUE(test::waitUntil([&] { return elapsed() < 40.0; })) << "the slow answer was given up on";
  EXPECT_DOUBLE_EQ(elapsed(), 30.5);
  EXPECT_EQ(player.positionReads, before + 1);
  QDBusConnection::disconnectFromBus(QStringLiteral("position-framework"));
}

namespace {

// A name on the bus whose owner never answers: its object lives on a thread
// that is stuck until the end of the test, as a hung application would be.
class HungMprisName {
 public:
  HungMprisName(const QString& busAddress, const QString& suffix)
      : connectionName_(QStringLiteral("hung-") + suffix),
        bus_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
    thread_.start();
    player_ = new test::TestMprisPlayer();
    new test::TestMprisRoot(player_);
    new test::TestMprisPlayerAdaptor(player_);
    player_->moveToThread(&thread_);
    registered_ = bus_.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), player_, QDBusConnection::ExportAdaptors) &&
                  bus_.registerService(QStringLiteral("org.mpris.MediaPlayer2.") + suffix);
    QMetaObject::invokeMethod(player_, [this] {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return release_; });
    });
  }
  ~HungMprisName() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    bus_.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
    QMetaObject::invokeMethod(player_, [p = player_] { delete p; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(connectionName_);
  }
  bool isRegistered() const { return registered_; }

 private:
  QString connectionName_;
  QDBusConnection bus_;
  QThread thread_;
  test::TestMprisPlayer* player_ = nullptr;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  bool registered_ = false;
};

}  // namespace

// A player that leaves its first call for its name unanswered (a busy
// desktop, a player still starting) and answers the next one.
class LateNamePlayer : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("GetAll") || message.arguments().isEmpty()) return false;
    const QString interface = message.arguments().first().toString();
    QVariantMap props;
    if (interface == QLatin1String("org.mpris.MediaPlayer2.Player")) {
      props = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")},
               {QStringLiteral("Metadata"), QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Faixa")}}}};
    } else if (rootAsked_.fetch_add(1) == 0) {
      return true;  // never answered
    } else {
      props = {{QStringLiteral("Identity"), QStringLiteral("Tocador Lento")}};
    }
    connection.send(message.createReply(QVariant::fromValue(props)));
    return true;
  }
  int rootAsked() const { return rootAsked_; }

 private:
  std::atomic<int> rootAsked_ = 0;
};

// A player whose name misses its call's bound is asked again, so it is named
// once it answers instead of staying nameless until it restarts.
TEST(MprisNowPlayingFramework, ANameThatMissesItsCallIsAskedAgain) {
  test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
  QDBusConnection playerBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("late-name-player"));
  LateNamePlayer player;
  ASSERT_TRUE(playerBus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player));
  ASSERT_TRUE(playerBus.registerService(QStringLiteral("org.mpris.MediaPlayer2.lento")));

  {
    // A short bound, so the first call is missed soon.
    MprisNowPlayingFramework framework(QDBusConnection::connectToBus(bus.address(), QStringLiteral("framework-late")),
                                       Clock::system(), 250);
    EXPECT_TRUE(test::waitUntil([&] {
      const auto client = await<std::optional<NowPlayingClient>>(
          [&](SerialQueue& q, auto reply) { framework.getClient(q, std::move(reply)); });
      return client && framework.clientDisplayName(*client) == QStringLiteral("Tocador Lento");
    }));
    EXPECT_GE(player.rootAsked(), 2);
  }
  playerBus.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
  QDBusConnection::disconnectFromBus(QStringLiteral("late-name-player"));
}

TEST(MprisNowPlayingFramework, HungPlayersDoNotHideThePlayingOne) {
  test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
  // "aaa" and "bbb" sort before the playing one, so a reader that asks them
  // first (and waits) is caught out.
  HungMprisName first(bus.address(), QStringLiteral("aaa"));
  HungMprisName second(bus.address(), QStringLiteral("bbb"));
  ASSERT_TRUE(first.isRegistered() && second.isRegistered());
  test::PublishedMprisPlayer playing(bus.address(), {{QStringLiteral("xesam:title"), QStringLiteral("Tocando")}}, 0,
                                     QStringLiteral("zzz"));
  ASSERT_TRUE(playing.isRegistered());

  QElapsedTimer timer;
  timer.start();
  MprisNowPlayingFramework framework(QDBusConnection::connectToBus(bus.address(), QStringLiteral("framework-hung")));
  const auto info = await<std::optional<QVariantMap>>(
      [&](SerialQueue& q, auto reply) { framework.getNowPlayingInfo(q, std::move(reply)); });
  const qint64 elapsed = timer.elapsed();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoTitle")).toString(), QStringLiteral("Tocando"));
  RecordProperty("first_answer_ms", int(elapsed));
  EXPECT_LT(elapsed, 500) << "the first answer took " << elapsed << " ms";
  // Later queries answer from what is kept, without waiting for the scan
  // (a wait would be the whole start wait).
  timer.restart();
  EXPECT_TRUE(await<bool>([&](SerialQueue& q, auto reply) { framework.getIsPlaying(q, std::move(reply)); }));
  EXPECT_LT(timer.elapsed(), MprisNowPlayingFramework::startWaitMs);

  // The playing player leaves: nothing is shown (the hung names never answered),
  // and the calls still waiting on them hold up no query.
  playing.bus().unregisterService(QStringLiteral("org.mpris.MediaPlayer2.zzz"));
  EXPECT_TRUE(test::waitUntil([&] {
    return !await<std::optional<QVariantMap>>(
                [&](SerialQueue& q, auto reply) { framework.getNowPlayingInfo(q, std::move(reply)); })
                .has_value();
  }));
  timer.restart();
  EXPECT_FALSE(await<bool>([&](SerialQueue& q, auto reply) { framework.getIsPlaying(q, std::move(reply)); }));
  EXPECT_LT(timer.elapsed(), MprisNowPlayingFramework::startWaitMs);
  QDBusConnection::disconnectFromBus(QStringLiteral("framework-hung"));
}

TEST(MprisNowPlayingFramework, RemoteArtworkGoesThroughTheFetcherOnce) {
  test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
  test::PublishedMprisPlayer published(
      bus.address(), {{QStringLiteral("xesam:title"), QStringLiteral("Capa")},
                      {QStringLiteral("mpris:artUrl"), QStringLiteral("https://i.scdn.co/image/ab67616d")}});
  ASSERT_TRUE(published.isRegistered());
  MprisNowPlayingFramework framework(QDBusConnection::connectToBus(bus.address(), QStringLiteral("framework-art")));
  std::atomic<int> fetches = 0;
  framework.setRemoteArtworkFetcher([&](const QString& url) -> std::optional<QByteArray> {
    ++fetches;
    return url == QLatin1String("https://i.scdn.co/image/ab67616d") ? std::optional(QByteArray("imagem")) : std::nullopt;
  });
  for (int i = 0; i < 2; ++i) {
    const auto info = await<std::optional<QVariantMap>>(
        [&](SerialQueue& q, auto reply) { framework.getNowPlayingInfo(q, std::move(reply)); });
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtworkData")).toByteArray(), "imagem");
  }
  EXPECT_EQ(fetches, 1) << "the same address is not downloaded again";
  QDBusConnection::disconnectFromBus(QStringLiteral("framework-art"));
}
