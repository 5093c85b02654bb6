#include "Zazur/nowplaying/MediaRemotePlayerSource.h"
#include "Zazur/nowplaying/NowPlayingService.h"

#include "platform/MprisNowPlayingFramework.h"
#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"
#include "support/TestMprisPlayer.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// The service over the desktop framework on a private bus, as the
// application assembles it (its clock moves only when told: no polls).
struct DesktopService {
  DesktopService(const QString& address, const QString& name,
                 int callTimeoutMs = platform::MprisNowPlayingFramework::defaultCallTimeoutMs)
      : name(name),
        framework(std::make_shared<platform::MprisNowPlayingFramework>(QDBusConnection::connectToBus(address, name),
                                                                       clock, callTimeoutMs)),
        source(std::make_shared<MediaRemotePlayerSource>(
            framework, std::make_shared<LikedTracksStore>(std::make_shared<platform::InMemoryUserDefaults>()),
            std::make_shared<platform::SimulatedApplications>(), clock)),
        service({}, source, clock) {
    service.start(PlayerPreference::automatic);
  }
  ~DesktopService() {
    source->stopObserving();
    QDBusConnection::disconnectFromBus(name);
  }

  QString name;
  ManualClock clock;
  std::shared_ptr<platform::MprisNowPlayingFramework> framework;
  std::shared_ptr<MediaRemotePlayerSource> source;
  NowPlayingService service;
};

}  // namespace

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

  DesktopService desktop(bus.address(), QStringLiteral("desktop-framework"));
  NowPlayingService& service = desktop.service;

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
  EXPECT_TRUE(shown.desktopPlayer);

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
}

// A player whose name answers after its track: the reading first shows it
// by its entry, then by its name as soon as that arrives, without a poll.
TEST(DesktopNowPlaying, APlayersNameArrivingLastIsShownWithoutAPoll) {
  test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
  test::PublishedMprisPlayer published(bus.address(), QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Faixa")}});
  ASSERT_TRUE(published.isRegistered());
  published.player().holdRoot();

  // A slow answer, not a lost one: the name's call waits for it.
  DesktopService desktop(bus.address(), QStringLiteral("desktop-late-name"));
  NowPlayingService& service = desktop.service;

  ASSERT_TRUE(test::waitUntil([&] {
    const auto& reading = service.nowPlaying.value();
    return reading && reading->track.title == QStringLiteral("Faixa");
  }));
  EXPECT_NE(service.nowPlaying.value()->sourceName, QStringLiteral("Tocador de Teste"));
  published.player().releaseRoot();
  EXPECT_TRUE(test::waitUntil([&] {
    const auto& reading = service.nowPlaying.value();
    return reading && reading->sourceName == QStringLiteral("Tocador de Teste");
  }));
}
