#include "platform/MprisNowPlayingFramework.h"

#include "core/shell/NotificationCenter.h"
#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"
#include "support/TestMprisPlayer.h"

#include <QDBusMetaType>
#include <QThread>

#include <gtest/gtest.h>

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
  const auto client = await<std::optional<NowPlayingClient>>(
      [&](SerialQueue& q, auto reply) { framework->getClient(q, std::move(reply)); });
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(framework->clientBundleIdentifier(*client), QStringLiteral("org.example.testplayer"));
  EXPECT_EQ(framework->clientDisplayName(*client), QStringLiteral("Tocador de Teste"));
  EXPECT_GT(await<qint32>([&](SerialQueue& q, auto reply) { framework->getPID(q, std::move(reply)); }), 0);

  framework->sendCommand(2);
  framework->sendCommand(4);
  framework->sendCommand(5);
  framework->sendCommand(6);
  framework->setElapsedTime(12.25);
  // The player answers on its own thread: wait for all five calls to land.
  EXPECT_TRUE(test::waitUntil([&] { return player->received().size() >= 5; }));
  EXPECT_EQ(player->received(), (QStringList{"PlayPause", "Next", "Previous", "Shuffle=1",
                                             "SetPosition /org/example/track/1 12250000"}));
  // Paused: MPRIS keeps its rate, the framework reports none.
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
