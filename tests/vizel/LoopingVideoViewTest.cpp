// The looping help clip: restart scheduling on a ManualClock with a scripted
// player, reconfiguration, a missing clip, and the letterboxed drawing.

#include "VizelFaceID/onboarding/LoopingVideoView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

using namespace vizel;

namespace {

// What the scripted players were asked to do, kept after they are gone.
struct PlayerLog {
  // One entry holds the state of one scripted player. The player writes its commands here,
  // Rig::playFor advances the position, and the tests read both and fire the callbacks. Shared
  // ownership keeps it readable after the view destroys the player.
  struct Entry {
    QUrl url;
    bool muted = false;
    bool playing = false;
    bool alive = true;
    int seeks = 0;
    int plays = 0;
    double position = 0;  // seconds into the clip
    std::function<void(const QImage&)> onFrame;
    std::function<void()> onEnd;
  };
  std::vector<std::shared_ptr<Entry>> players;
  // Needs at least one player. The reference stays valid when the vector grows, since the entries
  // live on the heap, but a later call returns the newer player's entry.
  Entry& last() { return *players.back(); }
};

// It merely records commands and moves no time itself, so a clip progresses only through
// Rig::playFor. Seeking and playing are separate: seekToStart() leaves the playing flag as it was.
class ScriptedPlayer final : public LoopingVideoPlayer {
 public:
  explicit ScriptedPlayer(std::shared_ptr<PlayerLog::Entry> e) : e_(std::move(e)) {}
  // Lets a test see that the view really destroyed its player and did not just pause it.
  ~ScriptedPlayer() override { e_->alive = false; }
  void load(const QUrl& url) override { e_->url = url; }
  void play() override {
    e_->playing = true;
    ++e_->plays;
  }
  void pause() override { e_->playing = false; }
  void seekToStart() override {
    e_->position = 0;
    ++e_->seeks;
  }
  void setMuted(bool muted) override { e_->muted = muted; }
  bool isMuted() const override { return e_->muted; }
  void setOnFrame(std::function<void(const QImage&)> fn) override { e_->onFrame = std::move(fn); }
  void setOnEnd(std::function<void()> fn) override { e_->onEnd = std::move(fn); }

 private:
  std::shared_ptr<PlayerLog::Entry> e_;
};

// The factory and the lookup capture this Rig, and the view uses its clock, so the Rig must
// outlive the view. The tests declare it first for that reason.
struct Rig {
  zazur::ManualClock clock;
  PlayerLog log;
  QStringList lookups;
  QStringList shipped{QStringLiteral("logoanimation"), QStringLiteral("idleanimation")};

  std::unique_ptr<LoopingVideoHostView> makeView() {
    return std::make_unique<LoopingVideoHostView>(
        nullptr, clock,
        [this] {
          // The entry is added before the player is built, so log.last() already refers to the
          // player being returned.
          log.players.push_back(std::make_shared<PlayerLog::Entry>());
          return std::make_unique<ScriptedPlayer>(log.players.back());
        },
        [this](const QString& name) -> std::optional<QUrl> {
          // Recorded before the check, so failed lookups count too and a repeated search for a
          // missing clip would show.
          lookups << name;
          if (!shipped.contains(name)) return std::nullopt;
          return QUrl(QStringLiteral("qrc:/clips/") + name + QStringLiteral(".mp4"));
        });
  }

  // Lets `seconds` pass (in exact quarter seconds) while the current clip
  // plays; at its end it pauses on the last frame and reports the end.
  void playFor(double seconds, double clipLength) {
    // Bound once per call: a clip configured during the call would not be followed.
    auto& p = log.last();
    const double step = 0.25;
    // A quarter is exact in binary, so the steps add up without drift; the small margin keeps a
    // rounding error in `seconds` from adding a step.
    for (double t = 0; t < seconds - 1e-9; t += step) {
      // Read before the clock moves, because advancing may fire the restart. With a 3 s clip and a
      // 2 s pause, the step that reaches 5 s starts playback, and that step must not count as
      // played time.
      const bool wasPlaying = p.playing;
      clock.advance(step);
      if (!wasPlaying || !p.playing) continue;
      p.position += step;
      if (p.position >= clipLength - 1e-9) {
        p.position = clipLength;
        // The clip is stopped before the end is reported, so a restart made inside the callback
        // would not be overwritten.
        p.playing = false;
        if (p.onEnd) p.onEnd();
      }
    }
  }
};

}  // namespace

TEST(LoopingVideoView, ClipOfThreeSecondsWithPauseOfTwoRestartsEveryFiveFromItsStart) {
  Rig rig;
  auto view = rig.makeView();
  EXPECT_EQ(view->pauseBetweenLoops(), 2);  // before any configuration
  view->configure(QStringLiteral("logoanimation"), 2);
  ASSERT_EQ(rig.log.players.size(), 1u);
  auto& p = rig.log.last();
  EXPECT_EQ(p.url, QUrl(QStringLiteral("qrc:/clips/logoanimation.mp4")));
  EXPECT_TRUE(p.muted);
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(p.plays, 1);

  // Starts at 0, 5, 10, 15 seconds; during each pause it holds the last frame.
  for (int run = 1; run <= 3; ++run) {
    rig.playFor(3, 3);
    EXPECT_FALSE(p.playing) << run;
    EXPECT_EQ(p.position, 3) << run;
    EXPECT_TRUE(view->restartPending()) << run;
    // 3 s of clip plus 1.75 s of the pause: one step before the restart is due, the player must
    // still be idle.
    rig.playFor(1.75, 3);  // 4.75 s into this cycle
    EXPECT_FALSE(p.playing) << run;
    EXPECT_EQ(p.plays, run) << run;
    rig.playFor(0.25, 3);  // 5 s
    EXPECT_TRUE(p.playing) << run;
    EXPECT_EQ(p.plays, run + 1) << run;
    // The first start seeks as well, so seeks and plays stay equal: after the first cycle both are
    // 2.
    EXPECT_EQ(p.seeks, run + 1) << run;
  }
  // The loop reuses the same player instead of building one for each pass.
  EXPECT_EQ(rig.log.players.size(), 1u);
}

TEST(LoopingVideoView, SameNameKeepsTheRunAndTakesTheNewPauseAtTheNextEnd) {
  Rig rig;
  auto view = rig.makeView();
  view->configure(QStringLiteral("logoanimation"), 2);
  rig.playFor(1, 3);
  view->configure(QStringLiteral("logoanimation"), 0.5);
  auto& p = rig.log.last();
  EXPECT_EQ(rig.log.players.size(), 1u);
  // Still the one seek of the first start, so configuring the same name did not rewind the running
  // clip.
  EXPECT_EQ(p.seeks, 1);
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(view->pauseBetweenLoops(), 0.5);
  rig.playFor(2, 3);  // ends at 3 s
  ASSERT_TRUE(view->restartPending());
  // The clip ended at 3 s and the new pause of 0.5 s applies, so it restarts at 3.5 s and not at 5
  // s.
  rig.playFor(0.5, 3);
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(p.plays, 2);
  EXPECT_EQ(rig.lookups.size(), 1);
}

TEST(LoopingVideoView, DifferentNameStopsTheOldClipCancelsItsRestartAndStartsTheNew) {
  Rig rig;
  auto view = rig.makeView();
  view->configure(QStringLiteral("logoanimation"), 2);
  rig.playFor(3, 3);
  ASSERT_TRUE(view->restartPending());
  auto old = rig.log.players.front();

  view->configure(QStringLiteral("idleanimation"), 2);
  // The old player is paused and then destroyed, and its pending restart is dropped, all before
  // configure() returns.
  EXPECT_FALSE(old->playing);
  EXPECT_FALSE(old->alive);
  EXPECT_FALSE(view->restartPending());
  ASSERT_EQ(rig.log.players.size(), 2u);
  auto& fresh = rig.log.last();
  EXPECT_EQ(fresh.url, QUrl(QStringLiteral("qrc:/clips/idleanimation.mp4")));
  EXPECT_EQ(fresh.position, 0);
  EXPECT_TRUE(fresh.playing);
  EXPECT_TRUE(fresh.muted);
  // This reaches 5.5 s, past the old restart at 5 s, yet stays short of the new clip's own end
  // after 3 s. A second play on either entry would therefore come from the cancelled restart.
  rig.playFor(2.5, 3);  // the old clip's restart would have fired here
  EXPECT_EQ(old->plays, 1);
  EXPECT_EQ(fresh.plays, 1);
}

TEST(LoopingVideoView, MissingClipLeavesTheViewEmptyAndIsNotLookedUpAgain) {
  Rig rig;
  auto view = rig.makeView();
  view->configure(QStringLiteral("logoanimation"), 2);
  view->configure(QStringLiteral("nosuchclip"), 2);
  EXPECT_FALSE(view->hasPlayer());
  EXPECT_FALSE(rig.log.players.front()->alive);
  // The name is kept although no clip was found; that is how the next call recognises it and skips
  // the lookup.
  EXPECT_EQ(view->currentResourceName(), QStringLiteral("nosuchclip"));
  view->configure(QStringLiteral("nosuchclip"), 3);
  EXPECT_EQ(rig.lookups, (QStringList{QStringLiteral("logoanimation"), QStringLiteral("nosuchclip")}));
  // A repeated name still takes the new pause, even with no player.
  EXPECT_EQ(view->pauseBetweenLoops(), 3);
  EXPECT_EQ(rig.log.players.size(), 1u);
}

TEST(LoopingVideoView, ReleasedViewIgnoresLateEndsAndRestarts) {
  Rig rig;
  auto view = rig.makeView();
  view->configure(QStringLiteral("logoanimation"), 2);
  auto entry = rig.log.players.front();
  // A copy of the callback outlives the player, like an end notice already on its way when the
  // view is destroyed.
  auto onEnd = entry->onEnd;
  rig.playFor(3, 3);
  // The one pending timer is the restart, due 2 s after the end.
  ASSERT_EQ(rig.clock.pendingCount(), 1u);
  view.reset();
  EXPECT_FALSE(entry->alive);
  onEnd();  // a late end for a view that is gone
  // Runs well past the restart time; the play count must stay at 1 and nothing may touch the
  // destroyed view.
  rig.clock.advance(5);
  EXPECT_EQ(entry->plays, 1);
}

TEST(LoopingVideoView, FrameIsLetterboxedInsideAnySize) {
  using V = LoopingVideoHostView;
  // The scale is the smaller of the two side ratios: 100/200 = 0.5 gives 100 x 50, and the spare
  // height of 50 is split into 25 above and below.
  EXPECT_EQ(V::fittedRect({200, 100}, {0, 0, 100, 100}), QRectF(0, 25, 100, 50));
  EXPECT_EQ(V::fittedRect({100, 200}, {0, 0, 100, 100}), QRectF(25, 0, 50, 100));
  // Small frames are enlarged: min(300/50, 100/50) = 2 gives 100 x 100, centred at x = 10 + (300 -
  // 100) / 2 = 110.
  EXPECT_EQ(V::fittedRect({50, 50}, {10, 0, 300, 100}), QRectF(110, 0, 100, 100));
  // A frame without size has no ratio to keep, so the result is empty.
  EXPECT_TRUE(V::fittedRect({0, 0}, {0, 0, 10, 10}).isEmpty());

  Rig rig;
  auto view = rig.makeView();
  view->resize(100, 100);
  view->configure(QStringLiteral("idleanimation"), 2);
  QImage frame(200, 100, QImage::Format_ARGB32);
  frame.fill(Qt::red);
  rig.log.last().onFrame(frame);
  const QImage shot = view->grab().toImage();
  EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::red));
  // The 200 x 100 frame fills y 25 to 75 of the square view, so y 10 and y 90 fall in the bars.
  EXPECT_NE(shot.pixelColor(50, 10), QColor(Qt::red));
  EXPECT_NE(shot.pixelColor(50, 90), QColor(Qt::red));
  // The last frame stays while the clip holds at its end.
  rig.playFor(3, 3);
  EXPECT_EQ(view->grab().toImage().pixelColor(50, 50), QColor(Qt::red));
}

TEST(LoopingVideoView, ClipsAreFoundInTheClipsFolderBesideTheProgram) {
  // The process id keeps the name from clashing with a real clip or with another test run at the
  // same time.
  const QString name = QStringLiteral("zazur-test-clip-%1").arg(QCoreApplication::applicationPid());
  EXPECT_FALSE(bundledClipUrl(name));
  const QDir dir(QCoreApplication::applicationDirPath());
  const bool made = dir.mkpath(QStringLiteral("clips"));
  const QString file = dir.filePath(QStringLiteral("clips/") + name + QStringLiteral(".mp4"));
  {
    // The inner block closes the file before the lookup and the removal. It stays empty, since
    // finding a clip depends on the file and not on its content.
    QFile f(file);
    ASSERT_TRUE(made && f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(bundledClipUrl(name), QUrl::fromLocalFile(file));
  QFile::remove(file);
  QDir(dir.filePath(QStringLiteral("clips"))).rmdir(QStringLiteral("."));
  // rmdir removes empty directories only, so a folder that holds other clips survives.
  dir.rmdir(QStringLiteral("clips"));
  // None ship with the program: the onboarding draws its glyphs instead.
  EXPECT_FALSE(bundledClipUrl(QStringLiteral("logoanimation")));
  EXPECT_FALSE(bundledClipUrl(QStringLiteral("idleanimation")));
}

#include "support/TempHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

TEST(LoopingVideoView, RealPlayerLoopsAGeneratedClip) {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed; no clip to play";
  // Declared before the view, so it is destroyed after it: the player is gone before the clip is
  // deleted.
  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("loop.mp4"));
  QProcess make;
  make.start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc=size=160x90:rate=10:duration=0.5"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip});
  if (!make.waitForFinished(60000) || make.exitCode() != 0 || !QFile::exists(clip))
    GTEST_SKIP() << "ffmpeg could not make a clip: " << make.readAllStandardError().toStdString();

  // The lookup ignores the name and returns the generated clip for any, so the later switch to
  // "other" also finds one.
  LoopingVideoHostView view(nullptr, zazur::Clock::system(), makeMediaPlayer,
                            [&](const QString&) -> std::optional<QUrl> { return QUrl::fromLocalFile(clip); });
  view.resize(160, 160);
  view.configure(QStringLiteral("loop"), 0.2);
  using zazur::test::waitUntil;
  if (!waitUntil([&] { return !view.lastFrame().isNull(); }, 15000))
    GTEST_SKIP() << "the media backend decodes no H.264 here (QT_MEDIA_BACKEND=ffmpeg does)";
  EXPECT_EQ(view.lastFrame().size(), QSize(160, 90));
  // It reaches the end, holds, and plays again from the start.
  ASSERT_TRUE(waitUntil([&] { return view.restartPending(); }));
  // The flag clears when the restart fires; seeing it set once more below proves that the second
  // pass also reached its end.
  ASSERT_TRUE(waitUntil([&] { return !view.restartPending(); }));
  ASSERT_TRUE(waitUntil([&] { return view.restartPending(); }));
  // Switching during the pause must cancel the restart and drop the old picture at once, so both
  // are checked without waiting.
  view.configure(QStringLiteral("other"), 0.2);
  EXPECT_FALSE(view.restartPending());
  EXPECT_TRUE(view.lastFrame().isNull());
}
