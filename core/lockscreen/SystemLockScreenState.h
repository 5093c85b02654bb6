#pragma once

#include "core/lockscreen/LockScreenStatus.h"
#include "core/nowplaying/Track.h"
#include "core/shell/Published.h"

#include <QDateTime>
#include <QUrl>

#include <memory>
#include <optional>

namespace zazur {

// The facts the lock-screen panels (widgets, backdrop, clock) share while the
// session is locked. One instance for the life of the process, main thread
// only. Whenever the widgets are hidden, isVisible, isArtExpanded and
// isArtFromIsland are false and lyricsOverride is absent.
class SystemLockScreenState {
 public:
  Published<LockScreenStatus> status;                   // what the status row shows
  Published<bool> isVisible{false};                      // the widgets are showing
  Published<std::optional<bool>> lyricsOverride;         // the user's lyrics choice for this lock
  Published<std::optional<Track>> lyricsMissingTrack;    // no synced lyrics were found for it
  Published<std::optional<double>> wallpaperLuminance;   // 0…1, absent until measured
  Published<bool> hasBackdrop{false};                    // the backdrop panel sits below the login interface
  Published<bool> isArtExpanded{false};                  // the enlarged artwork is open
  Published<bool> isArtFromIsland{false};                // …opened from the compact island
  Published<std::optional<QUrl>> musicVideoURL;          // the current track's preview video
  Published<bool> isMusicVideoReady{false};              // the video backdrop can show it

  // Lyrics follow the setting unless the user chose otherwise during this lock.
  bool showsLyrics(bool lyricsOnLockScreen) const { return lyricsOverride().value_or(lyricsOnLockScreen); }
  // The lyrics toggle: stores the opposite of the choice in effect.
  void toggleLyrics(bool lyricsOnLockScreen) { lyricsOverride = !showsLyrics(lyricsOnLockScreen); }

  // Every lock starts with the lyrics following the setting and the artwork
  // closed; called before isVisible becomes true.
  void resetForLock() {
    lyricsOverride = std::nullopt;
    isArtExpanded = false;
    isArtFromIsland = false;
  }
  // The widgets were hidden.
  void markHidden() {
    isVisible = false;
    resetForLock();
  }
  // Enlarges the artwork as opened from the island, without lyrics; only while
  // the widgets show. Whether it acted.
  bool openArtworkFromIsland() {
    if (!isVisible()) return false;
    lyricsOverride = false;
    isArtFromIsland = true;
    isArtExpanded = true;
    return true;
  }
};

// The clock-area piece of the desktop picture and its cut-out subject; made by
// the wallpaper reader of the application.
struct WallpaperPicture;

// What the lock-screen clock draws from.
class LockClockState {
 public:
  LockClockState() : now(QDateTime::currentDateTime()) {}
  explicit LockClockState(QDateTime createdAt) : now(std::move(createdAt)) {}

  Published<std::shared_ptr<const WallpaperPicture>> picture;  // null when none could be loaded
  Published<double> screenHeight{0};                           // of the lock-screen display
  Published<QDateTime> now;                                    // the time shown
};

}  // namespace zazur
