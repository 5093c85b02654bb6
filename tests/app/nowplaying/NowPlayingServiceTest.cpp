/*
 * Runs a NowPlayingService over three fake sources: the scriptable Music and Spotify, and a
 * universal one for whatever else plays. Each step sets what the sources report, fires a trigger
 * (start, clock, notification, push, preference or command) and waits for the publication that
 * ends the pass. The checks then look at which reading was published, which sources were asked and
 * where commands went. The service carries its last choice from pass to pass, so the steps within
 * a test build on one another.
 */
#include "Zazur/nowplaying/NowPlayingService.h"

#include "platform/DistributedNotificationCenter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace zazur;

namespace {

// The mutex covers the reading, the fetch records and the command list, so a test can change or
// read them through the helpers while the service may be fetching on another thread. set takes
// effect at the next fetch and triggers nothing by itself.
class FakeSource : public ObservableNowPlayingSource {
 public:
  explicit FakeSource(MediaPlayer p) : player_(p) {}
  MediaPlayer player() const override { return player_; }
  std::optional<NowPlaying> fetch(const std::optional<NowPlaying>& previous) override {
    std::lock_guard lock(mutex);
    ++fetches;
    previousSeen.push_back(previous.has_value());
    return reading;
  }
  void send(const PlayerCommand& c) override {
    std::lock_guard lock(mutex);
    sent.push_back(c);
  }
  void startObserving(std::function<void()> fn) override { onChange = std::move(fn); }
  void stopObserving() override { onChange = nullptr; }

  void set(std::optional<NowPlaying> r) {
    std::lock_guard lock(mutex);
    reading = std::move(r);
  }
  int fetchCount() {
    std::lock_guard lock(mutex);
    return fetches;
  }
  std::vector<PlayerCommand> sentCommands() {
    std::lock_guard lock(mutex);
    return sent;
  }

  std::mutex mutex;
  MediaPlayer player_;
  std::optional<NowPlaying> reading;
  int fetches = 0;
  std::vector<bool> previousSeen;
  std::vector<PlayerCommand> sent;
  // Filled by startObserving; a test calls it to play the part of a push from the player.
  std::function<void()> onChange;
};

NowPlaying reading(MediaPlayer p, PlaybackState s, const QString& title, std::optional<QString> source = std::nullopt) {
  NowPlaying n;
  n.player = p;
  n.state = s;
  n.track = Track{title, QStringLiteral("Artist"), QString(), 200};
  n.observedAt = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  n.sourceName = std::move(source);
  return n;
}

// sub comes last and so is destroyed first, before the counter its callback writes to and the
// service it listens to. universal reports as music, like the first source, so tests tell the two
// apart by title or source name.
struct Rig {
  ManualClock clock;
  std::shared_ptr<FakeSource> music = std::make_shared<FakeSource>(MediaPlayer::music);
  std::shared_ptr<FakeSource> spotify = std::make_shared<FakeSource>(MediaPlayer::spotify);
  std::shared_ptr<FakeSource> universal = std::make_shared<FakeSource>(MediaPlayer::music);
  std::unique_ptr<NowPlayingService> service;
  int deliveries = 0;
  Subscription sub;

  Rig() {
    service = std::make_unique<NowPlayingService>(
        std::vector<std::shared_ptr<NowPlayingSource>>{music, spotify}, universal, clock);
    sub = service->nowPlaying.subscribe([this](const std::optional<NowPlaying>&) { ++deliveries; });
  }
  // Waits for the next publication and returns it.
  std::optional<NowPlaying> pass(std::function<void()> trigger) {
    // Counted before the trigger runs, so a publication made during the trigger is not missed. An
    // empty result or an unchanged reading counts as well: the tests rely on the service
    // publishing those too.
    const int before = deliveries;
    trigger();
    EXPECT_TRUE(test::waitUntil([&] { return deliveries > before; }));
    return service->nowPlaying.value();
  }
};

}  // namespace

TEST(NowPlayingService, SelectionAcrossSources) {
  Rig rig;
  rig.music->set(reading(MediaPlayer::music, PlaybackState::paused, QStringLiteral("M")));
  rig.spotify->set(reading(MediaPlayer::spotify, PlaybackState::playing, QStringLiteral("S")));
  rig.universal->set(reading(MediaPlayer::music, PlaybackState::playing, QStringLiteral("Web"), QStringLiteral("Browser")));

  auto shown = rig.pass([&] { rig.service->start(PlayerPreference::automatic); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->track.title, QStringLiteral("S"));
  EXPECT_EQ(rig.universal->fetchCount(), 0) << "a scriptable player plays: the universal source is not asked";

  // Spotify pauses: it stays shown although Music comes first in the list.
  rig.spotify->set(reading(MediaPlayer::spotify, PlaybackState::paused, QStringLiteral("S")));
  // Leaves two paused candidates, M and S, so the outcome rests on which was shown last.
  rig.universal->set(std::nullopt);
  shown = rig.pass([&] { rig.clock.advance(2.0); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->track.title, QStringLiteral("S"));

  // The universal source reports paused Music itself: the scriptable reading wins.
  rig.universal->set(reading(MediaPlayer::music, PlaybackState::paused, QStringLiteral("dup")));
  // With the shown source gone, the choice is between two paused Music readings, M from the player
  // and dup from the universal source.
  rig.spotify->set(std::nullopt);
  shown = rig.pass([&] { rig.service->playerDidAnnounceChange(); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->track.title, QStringLiteral("M"));

  // Both players gone, a browser plays.
  rig.music->set(std::nullopt);
  rig.universal->set(reading(MediaPlayer::music, PlaybackState::playing, QStringLiteral("Web"), QStringLiteral("Browser")));
  shown = rig.pass([&] { platform::DistributedNotificationCenter::defaultCenter().post(QStringLiteral("com.apple.Music.playerInfo")); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->sourceName, QStringLiteral("Browser"));

  // Preference music: Music not running, nothing shown, universal not asked.
  const int universalFetches = rig.universal->fetchCount();
  shown = rig.pass([&] { rig.service->updatePreference(PlayerPreference::music); });
  EXPECT_FALSE(shown.has_value());
  EXPECT_EQ(rig.universal->fetchCount(), universalFetches);
  // The four are start, poll, announced change and posted notification; the fifth pass, under the
  // music preference, adds none.
  EXPECT_EQ(rig.spotify->fetchCount(), 4) << "spotify is not eligible under the music preference";
}

TEST(NowPlayingService, PushChannelAndPollDriveRefreshes) {
  Rig rig;
  rig.music->set(reading(MediaPlayer::music, PlaybackState::playing, QStringLiteral("M")));
  rig.pass([&] { rig.service->start(PlayerPreference::automatic); });
  // start must have registered the callback; calling an empty one would throw.
  ASSERT_TRUE(rig.universal->onChange);
  const int fetches = rig.music->fetchCount();
  rig.pass([&] { rig.universal->onChange(); });
  EXPECT_EQ(rig.music->fetchCount(), fetches + 1);
  rig.pass([&] { rig.clock.advance(2.0); });
  rig.pass([&] { rig.clock.advance(2.0); });
  // One fetch from the push and one from each of the two polls.
  EXPECT_EQ(rig.music->fetchCount(), fetches + 3);
  // The previous reading is passed back only to the source that produced it.
  EXPECT_FALSE(rig.music->previousSeen.front());
  EXPECT_TRUE(rig.music->previousSeen.back());
}

TEST(NowPlayingService, CommandsGoToTheShownSourceAndAreFollowedByAPass) {
  Rig rig;
  // Before anything is chosen a command is dropped, and a pass follows.
  rig.pass([&] { rig.service->send(PlayerCommand::Kind::next); });
  EXPECT_TRUE(rig.music->sentCommands().empty());
  EXPECT_TRUE(rig.universal->sentCommands().empty());

  rig.universal->set(reading(MediaPlayer::music, PlaybackState::playing, QStringLiteral("Web"), QStringLiteral("Browser")));
  rig.pass([&] { rig.service->start(PlayerPreference::automatic); });
  rig.pass([&] { rig.service->send(PlayerCommand::seek(42)); });
  ASSERT_EQ(rig.universal->sentCommands().size(), 1u);
  EXPECT_EQ(rig.universal->sentCommands()[0], PlayerCommand::seek(42));
  EXPECT_TRUE(rig.music->sentCommands().empty());

  rig.universal->set(std::nullopt);
  rig.spotify->set(reading(MediaPlayer::spotify, PlaybackState::playing, QStringLiteral("S")));
  // Commands go to the source chosen by the last pass, so Spotify must be picked by this poll
  // before the toggle is sent.
  rig.pass([&] { rig.clock.advance(2.0); });
  rig.pass([&] { rig.service->send(PlayerCommand::Kind::togglePlayPause); });
  EXPECT_EQ(rig.spotify->sentCommands().size(), 1u);
}
