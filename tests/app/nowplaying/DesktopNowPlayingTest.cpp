#include "Zazur/nowplaying/MediaRemotePlayerSource.h"
#include "Zazur/nowplaying/NowPlayingService.h"

#include "platform/MprisNowPlayingFramework.h"
#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"
#include "support/TestMprisPlayer.h"

#include <gtest/gtest.h>

using namespace zazur;

// What an MPRIS player on the (private) session bus plays reaches the
// service through the framework source, its announcements refresh it, and
// the service's commands reach the player.
TEST(DesktopNowPlaying, AnMprisPlayerIsShownAndDriven) {
  test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
  test::PublishedMprisPlayer published(
      bus.address(),
      QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Vídeo")},
                  {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Canal")}},
                  {QStringLiteral("mpris:length"), qlonglong(300'000'000)}},
      10'000'000);
  ASSERT_TRUE(published.isRegistered());

  ManualClock clock;
  auto framework = std::make_shared<platform::MprisNowPlayingFramework>(
      QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop-framework")), clock);
  auto apps = std::make_shared<platform::SimulatedApplications>();
  auto liked = std::make_shared<LikedTracksStore>(std::make_shared<platform::InMemoryUserDefaults>());
  auto source = std::make_shared<MediaRemotePlayerSource>(framework, liked, apps, clock);
  NowPlayingService service({}, source, clock);
  service.start(PlayerPreference::automatic);

  // The player's properties arrive one answer at a time: wait for the
  // reading that carries its name as well.
  ASSERT_TRUE(test::waitUntil([&] {
    const auto& reading = service.nowPlaying.value();
    return reading && reading->sourceName == QStringLiteral("Tocador de Teste");
  }));
  auto shown = *service.nowPlaying.value();
  EXPECT_EQ(shown.track.title, QStringLiteral("Vídeo"));
  EXPECT_EQ(shown.track.artist, QStringLiteral("Canal"));
  EXPECT_DOUBLE_EQ(shown.track.duration, 300);
  EXPECT_DOUBLE_EQ(shown.position, 10);
  EXPECT_EQ(shown.state, PlaybackState::playing);
  EXPECT_EQ(shown.sourceName, QStringLiteral("Tocador de Teste"));

  service.send(PlayerCommand::Kind::togglePlayPause);
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value()->state == PlaybackState::paused; }));
  service.send(PlayerCommand::seek(20));
  ASSERT_TRUE(test::waitUntil([&] { return published.player().received().size() == 2; }));
  EXPECT_EQ(published.player().received(), (QStringList{"PlayPause", "Seek 10000000"}));

  // The player's own announcement brings a fresh pass without the poll.
  QMetaObject::invokeMethod(&published.player(), [&] { published.player().status = QStringLiteral("Playing"); },
                            Qt::BlockingQueuedConnection);
  published.player().announce(published.bus(), {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value()->state == PlaybackState::playing; }));
  source->stopObserving();
  QDBusConnection::disconnectFromBus(QStringLiteral("desktop-framework"));
}
