// Scenes of the lock screen: the simulated lock screen with the widgets or
// the island over it, and each of its views alone (island, widgets, status
// row, clock, backdrops, enlarged artwork).

#include "SceneRegistry.h"
#include "scenes/SampleArtwork.h"

#include "Zazur/lockscreen/LockBackdrop.h"
#include "Zazur/lockscreen/LockClockView.h"
#include "Zazur/lockscreen/LockIslandController.h"
#include "Zazur/lockscreen/LockIslandView.h"
#include "Zazur/lockscreen/StatusWidgetsRow.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsController.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/SimulatedLockScreen.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTemporaryDir>

namespace {

using namespace zazur;
using namespace zazur::platform;

// Each line starts at its own time stamp. The default position of 18 s falls between 17 s and 21
// s, so the third line is the current one. The text holds accented letters and is read as UTF-8.
const char* lrc =
    "[00:08.00]Vai minha tristeza\n"
    "[00:12.00]E diz a ela que sem ela não pode ser\n"
    "[00:17.00]Diz-lhe numa prece\n"
    "[00:21.00]Que ela regresse\n"
    "[00:24.00]Porque eu não posso mais sofrer\n"
    "[00:29.00]Chega de saudade\n"
    "[00:33.00]A realidade é que sem ela não há paz\n"
    "[00:38.00]Não há beleza\n";

// A drawn wallpaper: a dusk sky over hills, with the hills as the subject.
QImage wallpaperImage(QSize size, bool bright) {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, size.height());
  if (bright) {
    sky.setColorAt(0, QColor(190, 222, 250));
    sky.setColorAt(1, QColor(250, 236, 214));
  } else {
    sky.setColorAt(0, QColor(28, 36, 84));
    sky.setColorAt(0.6, QColor(120, 72, 140));
    sky.setColorAt(1, QColor(236, 140, 104));
  }
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  // The ridge runs from 30 % of the height at the left edge to 26 % at the right, in fractions of
  // the size, so it has the same shape at any resolution. The two lines after the curves close it
  // along the bottom.
  QPainterPath hills;
  hills.moveTo(0, size.height() * 0.30);
  hills.cubicTo(size.width() * 0.25, size.height() * 0.12, size.width() * 0.45, size.height() * 0.38,
                size.width() * 0.62, size.height() * 0.22);
  hills.cubicTo(size.width() * 0.8, size.height() * 0.1, size.width() * 0.9, size.height() * 0.3, size.width(),
                size.height() * 0.26);
  hills.lineTo(size.width(), size.height());
  hills.lineTo(0, size.height());
  // One flat colour per variant, with no gradient, because LockStage's subject finder picks out
  // the hills by these exact values. A change here needs the same change there.
  p.fillPath(hills, bright ? QColor(196, 224, 200) : QColor(22, 26, 52));
  return image;
}

// The settings, view model, simulated lock screen and both controllers of a
// locked Mac, built from the scene's options.
class LockStage {
 public:
  // The order matters: the settings are filled before the view model is built on them, the
  // wallpaper is on disk before its address is handed out, and the simulated lock screen exists
  // before the controllers ask it for entry points. The track comes last, so it reaches
  // controllers that are already built.
  explicit LockStage(snapshot::SceneContext& ctx) : ctx_(ctx) {
    const auto& o = ctx.options;
    // Only "island" selects the island; a missing or unknown layout gives the player.
    settings.lockScreenLayout = o.string(QStringLiteral("layout")) == QLatin1String("island") ? LockScreenLayout::island
                                                                                              : LockScreenLayout::player;
    // A video frame is drawn by the music-video preset.
    const QString preset = o.flag(QStringLiteral("videoFrame")) ? QStringLiteral("musicVideo") : QStringLiteral("clear");
    // videoFrame only changes the default, so an explicit preset still wins over it. A name that
    // matches no preset falls back to clear, and the format and typeface below fall back in the
    // same way.
    settings.lockScreenPreset = fromRaw<LockScreenPreset>(o.string(QStringLiteral("preset"), preset))
                                    .value_or(LockScreenPreset::clear);
    settings.lockGlassCardEnabled = o.flag(QStringLiteral("card"));
    settings.lockGlassArt = o.flag(QStringLiteral("glassArt"));
    settings.lockClockEnabled = o.flag(QStringLiteral("clock"));
    settings.lockClockDepth = o.flag(QStringLiteral("depth"));
    settings.lockClockFormat = fromRaw<LockClockFormat>(o.string(QStringLiteral("format"), QStringLiteral("system")))
                                   .value_or(LockClockFormat::system);
    settings.lockClockTypeface =
        fromRaw<LockClockTypeface>(o.string(QStringLiteral("typeface"), QStringLiteral("standard")))
            .value_or(LockClockTypeface::standard);
    settings.lockClockWeight = o.number(QStringLiteral("weight"), 600);
    settings.lyricsOnLockScreen = o.flag(QStringLiteral("lyrics"), true);
    vm = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{.settings = settings, .clock = ctx.clock});
    weather.temperature = 23.4;
    weather.condition = WeatherCondition::partlyCloudy;
    weather.isDay = false;
    vm->weather = std::make_shared<const WeatherSnapshot>(weather);

    const QString path = dir.filePath(QStringLiteral("wallpaper.png"));
    // Drawn at twice the 1512 x 982 screen, so 3024 x 1964 pixels. It has to be saved before the
    // controllers run, since they are given only the file's address.
    wallpaperImage(QSize(1512, 982) * 2, o.flag(QStringLiteral("bright"))).save(path);
    pictures->pictures[1] = QUrl::fromLocalFile(path);
    // Stands in for real subject detection. It answers with an image of the same size that is
    // transparent except for the hills, and wholly transparent when the piece shows none of them.
    pictures->subjectFinder = [](const QImage& piece) -> std::optional<QImage> {
      // The hills: their own flat colours.
      QImage subject(piece.size(), QImage::Format_ARGB32_Premultiplied);
      subject.fill(Qt::transparent);
      for (int y = 0; y < piece.height(); ++y)
        for (int x = 0; x < piece.width(); ++x) {
          const QColor c = piece.pixelColor(x, y);
          // The three channel differences are added up and must stay below 12, so slightly shifted
          // pixels still count. (24, 28, 55) is 2 + 2 + 3 = 7 away and is kept; the top of the
          // dusk sky, (28, 36, 84), is 6 + 10 + 32 = 48 away and is dropped.
          const bool darkHill = std::abs(c.red() - 22) + std::abs(c.green() - 26) + std::abs(c.blue() - 52) < 12;
          const bool paleHill = std::abs(c.red() - 196) + std::abs(c.green() - 224) + std::abs(c.blue() - 200) < 12;
          if (darkHill || paleHill) subject.setPixelColor(x, y, c);
        }
      return subject;
    };
    lockScreen = std::make_shared<SimulatedLockScreen>(
        SimulatedLockScreen::Dependencies{session, screens, pictures, [](const QString&) { return false; },
                                          o.flag(QStringLiteral("onScreen"))});
    // Each controller gets a bridge of its own, but both bridges lead to the same simulated lock
    // screen, so the two controllers' panels meet there.
    const auto space = [this] {
      return std::make_shared<SkyLightBridge>(lockScreen->entryPoints(), lockScreen->windowReader());
    };
    // The controller keeps the address of clip and a callback that captures this, so the stage
    // must stay where it was built and must not be copied or moved.
    widgets = std::make_unique<SystemLockScreenWidgetsController>(
        *vm, space(), nullptr, &clip,
        [this] {
          LockScreenStatus s;
          s.power = PowerStatus{76, false, false};
          s.airPods = AirPodsBattery{QStringLiteral("AirPods Pro"), 80, 64, 90, std::nullopt, HeadphoneModel::airPodsPro};
          // Read from the options whenever the callback runs, not when the stage is built. Focus
          // is on unless the scene turns it off.
          s.isFocusActive = ctx_.options.flag(QStringLiteral("focus"), true);
          s.focusName = QStringLiteral("Dormir");
          return s;
        },
        SystemLockScreenWidgetsController::Services{screens, nullptr, pictures, nullptr, &ctx.clock});
    island = std::make_unique<LockIslandController>(space(), *vm,
                                                    LockIslandController::Services{screens, nullptr, nullptr, &ctx.clock});
    // Compared as text, so only the exact word "false" leaves the stage without a track; a missing
    // option means music.
    if (o.string(QStringLiteral("music"), QStringLiteral("true")) != QLatin1String("false")) {
      NowPlaying np;
      np.player = MediaPlayer::spotify;
      np.track = {QStringLiteral("Chega de Saudade"), QStringLiteral("João Gilberto"), QStringLiteral("Chega de Saudade"),
                  o.number(QStringLiteral("duration"), 198)};
      np.state = o.string(QStringLiteral("state")) == QLatin1String("paused") ? PlaybackState::paused
                                                                              : PlaybackState::playing;
      np.position = o.number(QStringLiteral("position"), 18);
      // Taken when the scene's clock has settled (it moves 5 s before the render).
      np.observedAt = ctx.clock.now().addSecs(5);
      np.artworkData = snapshot::sampleArtwork(o.string(QStringLiteral("artwork"), QStringLiteral("sunset")));
      // Without lyricsText the track simply has no synced lyrics. This is separate from the lyrics
      // option, which is the user's setting and leaves the text in place.
      if (o.flag(QStringLiteral("lyricsText"), true)) np.syncedLyrics = SyncedLyrics::fromLRC(QString::fromUtf8(lrc));
      vm->nowPlaying = np;
      // Set after the controllers were built; they see it through the published value they hold.
      // Nothing writes a clip.mp4 into the folder: for videoFrame, StageView hands the video view
      // a drawn frame instead.
      if (settings.lockScreenPreset() == LockScreenPreset::musicVideo)
        clip = MusicVideoService::Clip{np.track, QUrl::fromLocalFile(dir.filePath(QStringLiteral("clip.mp4")))};
    }
  }

  // Locks the screen and shows what the plan says, as the delegate would.
  void lock() {
    // Both controllers prepare while the screen is still unlocked, and their panels are shown only
    // after the lock, when the plan is applied.
    widgets->prepare();
    island->prepare();
    lockScreen->lock();
    // Shown as on a display (though off screen unless asked), so the views
    // run their transitions as they do there.
    if (QWidget* window = lockScreen->window(); window && !ctx_.options.flag(QStringLiteral("onScreen"))) {
      // The attribute has to be set before show(), otherwise Qt would put the window on the real
      // display. With it the window counts as visible and lays itself out without appearing.
      window->setAttribute(Qt::WA_DontShowOnScreen);
      window->show();
    }
    showByPlan(false);
    settle();
  }
  // The island's artwork opened: the widgets take over with it enlarged, as
  // the delegate hands over.
  void openArtworkFromIsland() {
    // The plan is applied first, so the widgets are already showing when their artwork is asked to
    // open.
    showByPlan(true);
    widgets->openArtwork();
    settle();
  }
  // Asks the same plan() for both layouts and applies its answer to both controllers, so one that
  // should not show is hidden and not just left alone. Whether a track is set is read from the
  // view model at each call.
  void showByPlan(bool islandArtworkOpen) {
    const auto shown = plan(settings.lockScreenLayout(), true, true, vm->nowPlaying().has_value(), islandArtworkOpen);
    if (shown.showsWidgets) widgets->show();
    else widgets->hide();
    island->setVisible(shown.showsIsland);
  }
  // Brings the stage to a state that can be drawn: it waits for background loading, handles what
  // that loading posted, then ends the panel fades. It can be called again after each change of
  // state, as the scenes do.
  void settle() {
    QElapsedTimer t;
    t.start();
    // The clock's picture and the wallpaper's tone (the ink) load in the
    // background.
    const auto waiting = [this] {
      // Hidden widgets have nothing to wait for. Otherwise the clock's picture is awaited first,
      // if the clock is on, and then the wallpaper's luminance. The wait uses real time and gives
      // up after 3 s, so a load that never finishes delays the scene but does not hang it.
      if (!widgets->state().isVisible()) return false;
      if (settings.lockClockEnabled() && !widgets->clockState().picture()) return true;
      return !widgets->state().wallpaperLuminance().has_value();
    };
    while (t.elapsed() < 3000 && waiting()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Handling one event can post another, so several passes are made after the loading is done.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // A panel that was not created is null and is skipped. The others jump straight to the alpha
    // they were fading to.
    for (LockPanel* panel : {widgets->widgetsWindow(), widgets->backdropWindow(), widgets->clockWindow(), island->window()})
      if (panel) panel->setAlpha(panel->targetAlpha());  // fades finished
  }

  snapshot::SceneContext& ctx_;
  // Holds the refresh that frameAtRenderTime schedules, so it belongs to the stage and not to the
  // function that set it.
  Subscription atRenderTime;
  // Holds the drawn wallpaper. Qt deletes the folder with this object, so it must live as long as
  // anything may still load the picture.
  QTemporaryDir dir;
  InMemoryUserDefaults defaults;
  // Members are destroyed in reverse order, so the ones below may refer to the ones above: the
  // settings to defaults, the view model to the settings, and the widgets controller to clip. Keep
  // this order when adding fields.
  SettingsStore settings{defaults};
  WeatherSnapshot weather;
  std::unique_ptr<NotchViewModel> vm;
  Published<std::optional<MusicVideoService::Clip>> clip;
  std::shared_ptr<SimulatedSession> session = std::make_shared<SimulatedSession>();
  std::shared_ptr<SimulatedScreens> screens = std::make_shared<SimulatedScreens>();
  std::shared_ptr<SimulatedDesktopPictures> pictures = std::make_shared<SimulatedDesktopPictures>();
  std::shared_ptr<SimulatedLockScreen> lockScreen;
  // The controllers come last and so are destroyed first, while the view model, the lock screen
  // and the clip they use still exist.
  std::unique_ptr<SystemLockScreenWidgetsController> widgets;
  std::unique_ptr<LockIslandController> island;
};

// The transitions (the widgets coming in, the enlarged artwork opening, the
// lyrics column sliding, the island's panel opening) run on the scene's
// clock: the tool moves it by `t` seconds (or far enough to settle) before
// it draws, and the views take that instant's frame then.
void frameAtRenderTime(LockStage& stage, snapshot::SceneContext& ctx) {
  // Guarded pointers, because the callback runs later: if a view has been deleted by then, its
  // pointer is null and it is skipped.
  QPointer<SystemLockScreenWidgetsView> view = stage.widgets->widgetsView();
  QPointer<LockIslandView> island = stage.island->view();
  // The default of 5 s matches the 5 s by which the track's observedAt lies ahead, so a settled
  // scene shows the position that was asked for. With t=0.1 the views are refreshed a tenth of a
  // second into their transitions.
  stage.atRenderTime = ctx.clock.schedule(ctx.options.number(QStringLiteral("t"), 5.0), [view, island] {
    if (view) view->refresh();
    if (island) island->refresh();
  });
}

// `toggleLyrics=true`: once everything has settled, the lyrics are turned
// on or off (beside the player, or beside the enlarged artwork), so `t` is
// into that change.
void toggleLyricsAfterSettling(LockStage& stage, snapshot::SceneContext& ctx) {
  if (!ctx.options.flag(QStringLiteral("toggleLyrics"))) return;
  // Ends the opening transitions first, so only the lyrics are still moving when the frame is
  // taken. The refresh after the toggle lets the view start that change at the present instant.
  // Call this before frameAtRenderTime, whose delay then counts from the toggle.
  ctx.clock.advance(5);
  stage.widgets->state().toggleLyrics(stage.settings.lyricsOnLockScreen());
  if (auto* view = stage.widgets->widgetsView()) view->refresh();
}

// The whole lock screen: wallpaper, backdrop, login interface, widgets or
// island, clock.
class LockScreenScene : public QWidget {
 public:
  explicit LockScreenScene(snapshot::SceneContext& ctx) : stage_(ctx) {
    ctx.backdrop = QStringLiteral("none");
    // The size in points for which the wallpaper was drawn at double resolution.
    resize(1512, 982);
    stage_.lock();
    const auto& o = ctx.options;
    // fromIsland has an effect only together with expanded. It goes through the hand-over from the
    // island; otherwise the enlarged state is simply set on the widgets.
    if (o.flag(QStringLiteral("expanded"))) {
      if (o.flag(QStringLiteral("fromIsland"))) stage_.openArtworkFromIsland();
      else stage_.widgets->state().isArtExpanded = true;
    }
    if (o.flag(QStringLiteral("panel"))) stage_.island->model().isPanelOpen = true;
    // Settles again, because the options above changed the state after lock() had settled it. The
    // refresh then takes in the new state before the drawing instant is scheduled.
    stage_.settle();
    if (auto* view = stage_.widgets->widgetsView()) view->refresh();
    frameAtRenderTime(stage_, ctx);
    // On a real display: keep the lock screen up for a while (for a
    // screenshot of the display).
    if (o.has(QStringLiteral("hold"))) {
      // Real seconds, not the scene's clock: hold=8 keeps the constructor here for 8000 ms, with
      // events still handled so that the window keeps painting.
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < o.number(QStringLiteral("hold"), 0) * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QWidget* window = stage_.lockScreen->window();
    // Until there is a lock screen window this widget paints nothing. Otherwise the window is
    // drawn into it together with its background and children, which brings in the panels as well.
    if (!window) return;
    QPainter p(this);
    window->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }

 private:
  LockStage stage_;
};

const snapshot::SceneRegistration screen{
    "lockscreen.screen", "The simulated lock screen with the widgets or the island over it",
    {QStringLiteral("layout=player|island"), QStringLiteral("music=false"), QStringLiteral("preset=clear|aurora|musicVideo"),
     QStringLiteral("card=true (glass card)"), QStringLiteral("clock=true depth=true"), QStringLiteral("lyrics=false"),
     QStringLiteral("expanded=true fromIsland=true"), QStringLiteral("panel=true (island opened)"),
     QStringLiteral("state=paused"), QStringLiteral("bright=true (bright wallpaper: dark ink)"),
     QStringLiteral("focus=false"),
     QStringLiteral("onScreen=true hold=8 (shows the lock screen on the display for 8 s, for a screenshot)")},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> { return std::make_unique<LockScreenScene>(ctx); }};

// One view of the stage alone, over the dark wallpaper.
class StageView : public QWidget {
 public:
  enum class Kind { island, widgets, clock, backdrop, statusRow };
  // Builds the same full stage as the whole-screen scene, then picks one panel as the source to
  // draw. The scene takes that panel's size, so it is chosen before settling but measured only at
  // the end.
  StageView(snapshot::SceneContext& ctx, Kind kind) : stage_(ctx), kind_(kind) {
    ctx.backdrop = QStringLiteral("none");
    stage_.lock();
    const auto& o = ctx.options;
    QWidget* source = nullptr;
    switch (kind) {
      case Kind::island:
        // The panel is open unless open=false asks for the closed pill.
        stage_.island->model().isPanelOpen = o.flag(QStringLiteral("open"), true);
        source = stage_.island->window();
        break;
      case Kind::widgets:
        if (o.flag(QStringLiteral("expanded"))) {
          if (o.flag(QStringLiteral("fromIsland"))) stage_.openArtworkFromIsland();
          else stage_.widgets->state().isArtExpanded = true;
        }
        source = stage_.widgets->widgetsWindow();
        break;
      case Kind::clock: source = stage_.widgets->clockWindow(); break;
      case Kind::backdrop: source = stage_.widgets->backdropWindow(); break;
      case Kind::statusRow: break;
    }
    stage_.settle();
    // Has to sit between settling and scheduling: the toggle needs finished transitions before it,
    // and the scheduled frame must count its time from the toggle.
    if (kind == Kind::widgets) toggleLyricsAfterSettling(stage_, ctx);
    frameAtRenderTime(stage_, ctx);
    // The row is not a panel of its own, so a new one is made here from the stage's weather and
    // status. Returning early leaves source_ null, and paintEvent then draws a flat colour behind
    // the row.
    if (kind == Kind::statusRow) {
      row_ = new StatusWidgetsRow(this);
      row_->setInputs(stage_.vm->weather(), stage_.widgets->state().status(), true);
      resize(int(row_->rowWidth()) + 40, 80);
      row_->setGeometry(rect());
      return;
    }
    // Only a preset that shows a video has a video view; with another one videoFrame changes
    // nothing more.
    if (kind == Kind::backdrop && o.flag(QStringLiteral("videoFrame")))
      if (auto* video = stage_.widgets->backdropView()->video()) {
        QImage frame(640, 360, QImage::Format_RGB32);
        QPainter fp(&frame);
        QLinearGradient g(0, 0, 640, 360);
        g.setColorAt(0, QColor(20, 90, 120));
        g.setColorAt(1, QColor(200, 80, 60));
        fp.fillRect(frame.rect(), g);
        // The painter must let go of the image before it is handed on, as an image still being
        // painted should not be shared.
        fp.end();
        video->showFrame(frame);
        // The frame fades in over 0.9 s.
        QElapsedTimer t;
        // Waits in real time until the frame is fully opaque, for 3 s at most, and then settles
        // the panels once more.
        t.start();
        while (t.elapsed() < 3000 && video->opacity() < 1) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        stage_.settle();
      }
    source_ = source;
    if (source_) resize(source_->size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The wallpaper under the view's own area.
    QWidget* window = stage_.lockScreen->window();
    // The backdrop is drawn without the wallpaper beneath it. For the other panels the wallpaper
    // is scaled to the whole window and only the part behind the panel is copied: a panel at (100,
    // 200) gets the piece that starts at (100, 200), as on the lock screen.
    if (kind_ != Kind::backdrop && window && source_) {
      const QImage wallpaper =
          wallpaperImage(window->size() * 2, stage_.ctx_.options.flag(QStringLiteral("bright"))).scaled(window->size());
      p.drawImage(QPoint(0, 0), wallpaper, QRect(source_->pos(), size()));
    } else if (kind_ == Kind::statusRow) {
      p.fillRect(rect(), QColor(40, 44, 80));
    }
    // Without the window background flag, so the panel's see-through parts leave the wallpaper
    // visible.
    if (source_) source_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  }

 private:
  LockStage stage_;
  Kind kind_;
  // Not owned: it points to a panel window of one of the stage's controllers. It stays null for
  // the status row, or when the controller has no such window.
  QWidget* source_ = nullptr;
  StatusWidgetsRow* row_ = nullptr;
};

// Turns a kind into a plain function with the signature a registration takes, so scenes that need
// no extra options can pass it directly.
template <StageView::Kind K>
std::unique_ptr<QWidget> stageView(snapshot::SceneContext& ctx) {
  return std::make_unique<StageView>(ctx, K);
}

const snapshot::SceneRegistration island{
    "lockscreen.island", "The lock-screen island: the pill, opened into its panel with lyrics",
    {QStringLiteral("open=false (the closed pill)"), QStringLiteral("lyrics=false"), QStringLiteral("lyricsText=false"),
     QStringLiteral("state=paused")},
    [](snapshot::SceneContext& ctx) {
      // The layout must be in the options before the stage is built, since its constructor reads
      // them. Inserting replaces a layout given by the user, so this scene is bound to the island.
      ctx.options = snapshot::SceneOptions([&] {
        auto v = ctx.options.values();
        v.insert(QStringLiteral("layout"), QStringLiteral("island"));
        return v;
      }());
      return stageView<StageView::Kind::island>(ctx);
    }};

const snapshot::SceneRegistration widgets{
    "lockscreen.widgets", "The widgets panel: status row, player and lyrics, optionally on the glass card or enlarged",
    {QStringLiteral("music=false"), QStringLiteral("lyrics=false"), QStringLiteral("card=true"),
     QStringLiteral("glassArt=true"), QStringLiteral("expanded=true fromIsland=true"), QStringLiteral("state=paused"),
     QStringLiteral("bright=true"),
     QStringLiteral("t=0.1 (seconds into the widgets coming in and the enlarged artwork's opening)"),
     QStringLiteral("toggleLyrics=true (lyrics turned on or off once settled; t= is then into their slide)")},
    stageView<StageView::Kind::widgets>};

const snapshot::SceneRegistration clock{
    "lockscreen.clock", "The lock clock over its copy of the wallpaper",
    {QStringLiteral("format=system|twelveHour|twentyFourHour"), QStringLiteral("typeface=standard|rounded|serif|monospaced"),
     QStringLiteral("weight=100…900"), QStringLiteral("depth=true")},
    [](snapshot::SceneContext& ctx) {
      // The clock is off by default, and without it there would be no clock panel to draw. Both
      // values replace what the user gave: the clock is forced on and the track is left out.
      auto v = ctx.options.values();
      v.insert(QStringLiteral("clock"), QStringLiteral("true"));
      v.insert(QStringLiteral("music"), QStringLiteral("false"));
      ctx.options = snapshot::SceneOptions(v);
      return stageView<StageView::Kind::clock>(ctx);
    }};

const snapshot::SceneRegistration backdrop{
    "lockscreen.backdrop", "The backdrop below the login interface: motion, gradient or music video",
    {QStringLiteral("preset=aurora (motion) | clear (gradient) | musicVideo"), QStringLiteral("videoFrame=true")},
    stageView<StageView::Kind::backdrop>};

const snapshot::SceneRegistration statusRow{
    "lockscreen.statusRow", "The status row: weather, battery, headphones and Focus",
    {QStringLiteral("focus=false")}, stageView<StageView::Kind::statusRow>};

}  // namespace
