/*
 * Runs three lock-screen windows: the widgets, a backdrop below the login interface and a clock.
 * prepare() creates them once, invisible, and subscribes to playback, lyrics and video changes;
 * until it has succeeded, show() does nothing. show() and hide() then switch visibility, with
 * state_ and clockState_ carrying the shared data to the views. While shown, playback changes,
 * screen changes and wake-ups lead back to updateBackdrop(), updateClock() and loadClockPicture().
 */
#include "Zazur/lockscreen/SystemLockScreenWidgetsController.h"

#include "Zazur/lockscreen/LockBackdrop.h"
#include "Zazur/lockscreen/LockClockView.h"
#include "Zazur/lockscreen/LockScreenDisplay.h"
#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"

namespace zazur {

namespace {

// Used to tell whether a music video belongs to the current track; all four fields must match
// exactly.
bool sameTrack(const Track& a, const Track& b) {
  return a.title == b.title && a.artist == b.artist && a.album == b.album && a.duration == b.duration;
}

}  // namespace

SystemLockScreenWidgetsController::SystemLockScreenWidgetsController(
    NotchViewModel& viewModel, std::shared_ptr<platform::LockScreenSpace> space,
    Published<std::optional<Track>>* missingLyrics, Published<std::optional<MusicVideoService::Clip>>* musicVideo,
    std::function<LockScreenStatus()> readStatus, Services services)
    : viewModel_(viewModel), space_(std::move(space)), readStatus_(std::move(readStatus)),
      missingLyrics_(missingLyrics), musicVideo_(musicVideo), services_(std::move(services)),
      clockTimer_(services_.clock ? *services_.clock : Clock::system()),
      statusTimer_(services_.clock ? *services_.clock : Clock::system()) {
  // The timers above need their own fallback because they are built before this line. From here on
  // services_.clock is never null, and the other methods use it unchecked.
  if (!services_.clock) services_.clock = &Clock::system();
  clockState_.now = services_.clock->now();
  wallpaperTone_ = std::make_unique<WallpaperTone>(services_.pictures, this);
}

SystemLockScreenWidgetsController::~SystemLockScreenWidgetsController() {
  // Observers and subscriptions go first, so that none of them calls back into windows being
  // deleted. Deleting a window that was never created is a no-op.
  systemObservers_.clear();
  cancellables_.clear();
  delete widgetsWindow_.data();
  delete backdropWindow_.data();
  delete clockWindow_.data();
}

// The casts here and in the next two methods hold because prepare() builds each window around
// exactly that view type; giving a panel other content means changing its accessor too.
SystemLockScreenWidgetsView* SystemLockScreenWidgetsController::widgetsView() const {
  return widgetsWindow_ ? static_cast<SystemLockScreenWidgetsView*>(widgetsWindow_->content()) : nullptr;
}
LockBackdrop* SystemLockScreenWidgetsController::backdropView() const {
  return backdropWindow_ ? static_cast<LockBackdrop*>(backdropWindow_->content()) : nullptr;
}
LockClockView* SystemLockScreenWidgetsController::clockView() const {
  return clockWindow_ ? static_cast<LockClockView*>(clockWindow_->content()) : nullptr;
}

std::optional<platform::Screen> SystemLockScreenWidgetsController::screen() const {
  if (!services_.screens) return std::nullopt;
  return LockScreenDisplay::screen(viewModel_.settings().lockScreenDisplay(), *services_.screens);
}

LockPanel* SystemLockScreenWidgetsController::makePanel(QWidget* content, const char* name) {
  auto* panel = new LockPanel(content, services_.screens, services_.windowing);
  panel->setObjectName(QString::fromLatin1(name));
  return panel;
}

// The alpha is 0 before the window is ordered in, so nothing flashes up while it joins the space.
// On success it stays ordered in but invisible; on failure it is ordered out and the caller must
// delete it.
bool SystemLockScreenWidgetsController::place(LockPanel& window, platform::LockScreenLayer layer, Panel panel) {
  layout(window, panel);
  window.setAlpha(0);
  if (panel != Panel::backdrop) window.setIgnoresMouseEvents(true);
  window.orderFrontRegardless();
  const bool ok = space_->prepare(&window, layer);
  logger_.notice(QStringLiteral("Lock screen space %1 prepared: %2")
                     .arg(QString::fromLatin1(platform::name(layer)), ok ? "true" : "false"));
  if (!ok) window.orderOut();
  return ok;
}

// Without a screen the frame stays as it was. The clock panel gets the band only as a starting
// frame; updateClock() sets its real one before showing it.
void SystemLockScreenWidgetsController::layout(LockPanel& window, Panel panel) {
  const auto s = screen();
  if (!s) return;
  if (panel == Panel::backdrop) window.setFrame(s->frame);
  else window.setFrame(LockScreenLayouts::bandFrame(s->frame));
}

void SystemLockScreenWidgetsController::prepare() {
  // widgetsWindow_ marks the work as done, so a second call adds no second set of subscriptions.
  // It also means that a backdrop or clock that failed to join the space isn't tried again, while
  // a failure of the widgets window is.
  if (widgetsWindow_) return;
  if (!space_->isAvailable()) {
    logger_.error(QStringLiteral("SkyLight symbols missing; lock screen widgets disabled"));
    return;
  }
  Clock& clock = *services_.clock;
  const bool reduceMotion = services_.windowing && services_.windowing->reduceMotion();
  auto* widgetsView = new SystemLockScreenWidgetsView(viewModel_, state_, clock);
  widgetsView->setReduceMotion(reduceMotion);
  auto* widgets = makePanel(widgetsView, "lockWidgets");
  if (!place(*widgets, platform::LockScreenLayer::aboveLoginInterface, Panel::widgets)) {
    delete widgets;  // a later call tries again
    return;
  }
  widgetsWindow_ = widgets;

  auto* backdropView = new LockBackdrop(viewModel_, state_, clock);
  backdropView->setReduceMotion(reduceMotion);
  auto* backdrop = makePanel(backdropView, "lockBackdrop");
  backdrop->setIgnoresMouseEvents(true);
  if (place(*backdrop, platform::LockScreenLayer::belowLoginInterface, Panel::backdrop)) {
    backdropWindow_ = backdrop;
    // Set only once the backdrop has joined its space, so the state never announces one that
    // failed.
    state_.hasBackdrop = true;
  } else {
    delete backdrop;
  }

  auto* clockPanel = makePanel(new LockClockView(viewModel_, clockState_, state_), "lockClock");
  clockPanel->setIgnoresMouseEvents(true);
  if (place(*clockPanel, platform::LockScreenLayer::aboveLoginInterface, Panel::clock)) clockWindow_ = clockPanel;
  else delete clockPanel;

  // 1. Whether a reading exists.
  cancellables_ += viewModel_.nowPlaying.subscribe(
      map<std::optional<NowPlaying>, bool>([](const std::optional<NowPlaying>& np) { return np.has_value(); },
                                           removeDuplicates<bool>(onMain<bool>(this, [this](const bool& has) {
                                             // Without a reading there is nothing to enlarge, so
                                             // the artwork closes; that change also reaches the
                                             // third subscription below, which calls
                                             // onArtworkClosed.
                                             if (!has) state_.isArtExpanded = false;
                                             if (state_.isVisible()) updateBackdrop(has);
                                           }))));
  // 2. Whether the reading has artwork.
  cancellables_ += viewModel_.nowPlaying.subscribe(map<std::optional<NowPlaying>, bool>(
      [](const std::optional<NowPlaying>& np) { return np && np->artworkData; },
      removeDuplicates<bool>(onMain<bool>(this, [this](const bool&) {
        // Artwork can cover the clock, so its arrival or loss may hide or bring back the clock.
        if (state_.isVisible()) updateClock();
      }))));
  // 3. The enlarged artwork closed.
  cancellables_ += state_.isArtExpanded.subscribe(removeDuplicates<bool>(skipFirst<bool>([this](const bool& open) {
    // The first value is skipped because it is the state at subscription, not the closing of
    // anything.
    if (!open && onArtworkClosed) onArtworkClosed();
  })));
  // 4. The track without synced lyrics.
  if (missingLyrics_)
    cancellables_ += missingLyrics_->subscribe(onMain<std::optional<Track>>(
        this, [this](const std::optional<Track>& track) { state_.lyricsMissingTrack = track; }));
  // 5. The music video of the current track.
  const auto applyClip = [this] {
    // Both values are optionals inside optionals: the outer one is empty until a first report, the
    // inner one when the report was "none". Waiting for both avoids deciding on half the facts.
    if (!lastClip_ || !lastTrack_) return;
    std::optional<QUrl> url;
    // Clip and track arrive separately. After a change from track A to B, a clip still belonging
    // to A gives no URL, and B's video appears only when its own clip is reported.
    if (*lastClip_ && *lastTrack_ && sameTrack((*lastClip_)->track, **lastTrack_)) url = (*lastClip_)->url;
    if (state_.musicVideoURL() == url) return;
    state_.musicVideoURL = url;
    if (state_.isVisible()) updateClock();
  };
  // Without a clip source, lastClip_ is set to a reported "none"; left empty, it would make
  // applyClip() return early every time.
  if (musicVideo_)
    cancellables_ += musicVideo_->subscribe(
        onMain<std::optional<MusicVideoService::Clip>>(this, [this, applyClip](const auto& clip) {
          lastClip_ = clip;
          applyClip();
        }));
  else
    lastClip_ = std::optional<MusicVideoService::Clip>();
  cancellables_ += viewModel_.nowPlaying.subscribe(map<std::optional<NowPlaying>, std::optional<Track>>(
      [](const std::optional<NowPlaying>& np) { return np ? std::optional<Track>(np->track) : std::nullopt; },
      removeDuplicates<std::optional<Track>>(onMain<std::optional<Track>>(this, [this, applyClip](const auto& track) {
        lastTrack_ = track;
        applyClip();
      }))));

  observeScreenAndWake();
  refreshWallpaperTone();
}

void SystemLockScreenWidgetsController::show() {
  if (!widgetsWindow_ || state_.isVisible()) return;
  space_->reassertSpaces();
  // The status is read at once because the timer delivers its first reading only after a full
  // statusInterval.
  state_.status = readStatus_ ? readStatus_() : LockScreenStatus{};
  QPointer<SystemLockScreenWidgetsController> self = this;
  statusTimer_.start(statusInterval, statusInterval, [self] {
    if (self) self->state_.status = self->readStatus_ ? self->readStatus_() : LockScreenStatus{};
  });
  // The reset comes before isVisible turns true, so code reacting to the flag meets a state
  // already reset. The flag in turn must be set before updateBackdrop() and loadClockPicture()
  // below, since both paths test it.
  state_.resetForLock();
  refreshWallpaperTone();
  state_.isVisible = true;
  // The frame is worked out while the window is still transparent, as the screen may have changed
  // since the last lock.
  layout(*widgetsWindow_, Panel::widgets);
  widgetsWindow_->setAlpha(1);
  widgetsWindow_->setIgnoresMouseEvents(false);
  widgetsWindow_->orderFrontRegardless();
  if (auto* view = widgetsView()) view->refresh();
  updateBackdrop(viewModel_.nowPlaying().has_value());
  loadClockPicture();
  logger_.notice(QStringLiteral("Lock screen widgets shown"));
}

void SystemLockScreenWidgetsController::hide() {
  statusTimer_.stop();
  state_.markHidden();
  // The windows are kept and only made transparent, so the next show() need not prepare them
  // again. An invisible widgets window must also ignore the mouse, or it could take clicks; the
  // backdrop has ignored it since prepare().
  for (LockPanel* panel : {widgetsWindow_.data(), backdropWindow_.data(), clockWindow_.data()}) {
    if (!panel) continue;
    panel->setAlpha(0);
    if (panel != backdropWindow_) panel->setIgnoresMouseEvents(true);
  }
  clockTimer_.stop();
}

void SystemLockScreenWidgetsController::openArtwork() { state_.openArtworkFromIsland(); }

// The caller passes in whether a reading exists, which lets the subscription use the value it was
// just given. The frame is refreshed only on the way in, so a fading backdrop doesn't jump.
void SystemLockScreenWidgetsController::updateBackdrop(bool hasNowPlaying) {
  if (!backdropWindow_) return;
  const bool shows = hasNowPlaying && state_.isVisible();
  if (shows) {
    layout(*backdropWindow_, Panel::backdrop);
    backdropWindow_->orderFrontRegardless();
  }
  backdropWindow_->animateAlpha(shows ? 1 : 0, backdropFade);
}

void SystemLockScreenWidgetsController::updateClock() {
  if (!clockWindow_) return;
  const auto s = screen();
  if (!s) return;
  const auto& settings = viewModel_.settings();
  const auto& np = viewModel_.nowPlaying();
  // The clock shows a piece of wallpaper, so it gives way to artwork or video that covers the
  // wallpaper. Each cover counts only if the chosen preset displays it.
  const bool coveredByArtwork = showsAnimatedBackdrop(settings.lockScreenPreset()) && np && np->artworkData;
  const bool coveredByVideo = zazur::showsMusicVideo(settings.lockScreenPreset()) && state_.musicVideoURL();
  const bool allowed = settings.lockClockEnabled() && settings.lockScreenLayout() == LockScreenLayout::player;
  const bool shows = state_.isVisible() && allowed && clockState_.picture() && !coveredByArtwork && !coveredByVideo;
  // Height, time and frame are set before the window is shown, so it never appears with an old
  // time or in an old place.
  clockState_.screenHeight = s->frame.height();
  clockState_.now = services_.clock->now();
  clockWindow_->setFrame(LockScreenLayouts::clockRect(s->frame, s->backingScaleFactor));
  if (shows) {
    clockWindow_->orderFrontRegardless();
    clockWindow_->setAlpha(1);
  } else {
    clockWindow_->setAlpha(0);
  }
  // Stopping first restarts the interval from the time just set, and leaves no timer running for a
  // hidden clock.
  clockTimer_.stop();
  if (shows) {
    QPointer<SystemLockScreenWidgetsController> self = this;
    clockTimer_.start(clockInterval, clockInterval, [self] {
      if (self) self->clockState_.now = self->services_.clock->now();
    });
  }
}

void SystemLockScreenWidgetsController::loadClockPicture() {
  const auto s = screen();
  const auto& settings = viewModel_.settings();
  if (!settings.lockClockEnabled() || !s || !services_.pictures) {
    clockState_.picture = nullptr;
    updateClock();
    return;
  }
  // Each load takes a new number. If load 4 is still running when load 5 starts, the result of 4
  // finds 5 in clockGeneration_ and is dropped.
  const int generation = ++clockGeneration_;
  const QRectF rect = LockScreenLayouts::clockRect(s->frame, s->backingScaleFactor);
  const auto key = WallpaperPicture::keyFor(*s, *services_.pictures, rect, settings.lockClockDepth());
  // This lambda holds a bare this, so the asynchronous callback below must check self before
  // calling it.
  const auto fail = [this](WallpaperPicture::Failure failure) {
    clockState_.picture = nullptr;
    logger_.notice(QStringLiteral("Lock clock off: wallpaper %1").arg(rawValue(failure)));
    updateClock();
  };
  if (!key) {
    fail(key.error());
    return;
  }
  // The picture in place already fits this key, so nothing is loaded. The number was raised before
  // this test, so an older load for another key can't replace the picture afterwards.
  if (clockState_.picture() && clockState_.picture()->key == *key) {
    updateClock();
    return;
  }
  QPointer<SystemLockScreenWidgetsController> self = this;
  WallpaperPicture::load(*s, *key, services_.pictures, this,
                         [self, generation, fail](const std::expected<WallpaperPicture, WallpaperPicture::Failure>& r) {
                           if (!self || self->clockGeneration_ != generation) return;  // a later load wins
                           if (!r) {
                             fail(r.error());
                             return;
                           }
                           // A new shared object replaces the old one, and updateClock() must
                           // follow because the clock stays hidden without a picture.
                           self->clockState_.picture = std::make_shared<const WallpaperPicture>(*r);
                           self->updateClock();
                         });
}

void SystemLockScreenWidgetsController::refreshWallpaperTone() {
  const auto s = screen();
  QPointer<SystemLockScreenWidgetsController> self = this;
  // The luminance arrives through a callback that may outlive the controller, hence the guarded
  // pointer. Without a screen the request carries no display number.
  wallpaperTone_->refresh(s ? s->displayID : std::nullopt, [self](std::optional<double> luminance) {
    if (self) self->state_.wallpaperLuminance = luminance;
  });
}

void SystemLockScreenWidgetsController::observeScreenAndWake() {
  // Clearing first keeps a repeated call from registering the handler twice.
  systemObservers_.clear();
  QPointer<SystemLockScreenWidgetsController> self = this;
  const auto handler = [self] {
    if (self) self->refreshWhileVisible();
  };
  if (services_.screens) systemObservers_.push_back(services_.screens->observeChanges(handler));
  if (services_.power) systemObservers_.push_back(services_.power->observeDidWake(handler));
}

void SystemLockScreenWidgetsController::refreshWhileVisible() {
  // Nothing is lost by skipping this while hidden, because show() repeats the same steps. While
  // visible, frames, status, tone and clock picture are all renewed, since a new screen or a
  // wake-up can make each of them stale.
  if (!state_.isVisible()) return;
  space_->reassertSpaces();
  if (widgetsWindow_) layout(*widgetsWindow_, Panel::widgets);
  updateBackdrop(viewModel_.nowPlaying().has_value());
  state_.status = readStatus_ ? readStatus_() : LockScreenStatus{};
  refreshWallpaperTone();
  loadClockPicture();
}

}  // namespace zazur
