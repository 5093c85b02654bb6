#pragma once
// The full lock-screen widgets: three panels kept on private spaces while
// the session is locked — the widgets (player, lyrics, status row) above the
// login interface in the band of the chosen screen, the backdrop below it
// over the whole screen, and the clock above it over the top of the screen.
// Builds the panels once, shows and hides them when the delegate says so,
// keeps the shared state current, runs the 30-second status and 2-second
// clock timers, follows now playing, missing lyrics and the music video,
// re-places everything after display changes and wake, and loads the
// wallpaper piece behind the clock. Main thread only.

#include "Zazur/lockscreen/LockPanel.h"
#include "Zazur/lyrics/MusicVideoService.h"
#include "Zazur/system/RepeatingTimer.h"
#include "Zazur/weather/WallpaperPicture.h"
#include "Zazur/weather/WallpaperTone.h"
#include "core/lockscreen/LockScreenStatus.h"
#include "core/lockscreen/SystemLockScreenState.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "core/shell/Subscription.h"
#include "platform/DesktopPictures.h"
#include "platform/LockScreenSpace.h"
#include "platform/PowerManagement.h"
#include "platform/Screens.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zazur {

class NotchViewModel;
class SystemLockScreenWidgetsView;
class LockBackdrop;
class LockClockView;

class SystemLockScreenWidgetsController : public QObject {
 public:
  struct Services {
    std::shared_ptr<platform::Screens> screens;
    std::shared_ptr<platform::PowerManagement> power;  // the wake notification
    std::shared_ptr<const platform::DesktopPictures> pictures;
    platform::NotchWindowing* windowing = nullptr;
    Clock* clock = nullptr;
  };

  SystemLockScreenWidgetsController(NotchViewModel& viewModel, std::shared_ptr<platform::LockScreenSpace> space,
                                    Published<std::optional<Track>>* missingLyrics,
                                    Published<std::optional<MusicVideoService::Clip>>* musicVideo,
                                    std::function<LockScreenStatus()> readStatus, Services services);
  ~SystemLockScreenWidgetsController() override;

  void prepare();
  void show();
  void hide();
  void openArtwork();
  bool isPrepared() const { return widgetsWindow_ != nullptr; }

  std::function<void()> onArtworkClosed;

  SystemLockScreenState& state() { return state_; }
  LockClockState& clockState() { return clockState_; }
  LockPanel* widgetsWindow() const { return widgetsWindow_; }
  LockPanel* backdropWindow() const { return backdropWindow_; }
  LockPanel* clockWindow() const { return clockWindow_; }
  SystemLockScreenWidgetsView* widgetsView() const;
  LockBackdrop* backdropView() const;
  LockClockView* clockView() const;
  bool isStatusTimerRunning() const { return statusTimer_.isActive(); }
  bool isClockTimerRunning() const { return clockTimer_.isActive(); }
  int clockGeneration() const { return clockGeneration_; }

  static constexpr double statusInterval = 30, clockInterval = 2, backdropFade = 0.45;

 private:
  enum class Panel { widgets, backdrop, clock };
  bool place(LockPanel& window, platform::LockScreenLayer layer, Panel panel);
  void layout(LockPanel& window, Panel panel);
  std::optional<platform::Screen> screen() const;
  void updateBackdrop(bool hasNowPlaying);
  void updateClock();
  void loadClockPicture();
  void refreshWallpaperTone();
  void observeScreenAndWake();
  void refreshWhileVisible();
  LockPanel* makePanel(QWidget* content, const char* name);

  Logger logger_{"LockWidgets"};
  NotchViewModel& viewModel_;
  std::shared_ptr<platform::LockScreenSpace> space_;
  std::function<LockScreenStatus()> readStatus_;
  Published<std::optional<Track>>* missingLyrics_;
  Published<std::optional<MusicVideoService::Clip>>* musicVideo_;
  Services services_;
  SystemLockScreenState state_;
  std::unique_ptr<WallpaperTone> wallpaperTone_;
  QPointer<LockPanel> widgetsWindow_, backdropWindow_, clockWindow_;
  LockClockState clockState_;
  RepeatingTimer clockTimer_;
  int clockGeneration_ = 0;
  RepeatingTimer statusTimer_;
  SubscriptionBag cancellables_;
  std::vector<Subscription> systemObservers_;
  std::optional<std::optional<MusicVideoService::Clip>> lastClip_;
  std::optional<std::optional<Track>> lastTrack_;
};

}  // namespace zazur
