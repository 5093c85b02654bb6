#pragma once
// The content of the widgets panel over the lock screen: nothing while
// hidden; the status row alone while nothing plays; the status row over the
// player column (artwork, title, bar, transport), beside a synced-lyrics
// column and optionally on a glass card; over all of it, the enlarged
// artwork with its lyrics and, when opened from the island, the controls
// card. Every command goes through the notch view model.

#include "Zazur/lockscreen/LockPlayerViews.h"
#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/lockscreen/StatusWidgetsRow.h"
#include "Zazur/lyrics/LockLyricsView.h"
#include "core/lockscreen/LockInk.h"
#include "core/lockscreen/LyricsIdentity.h"
#include "core/lockscreen/SystemLockScreenState.h"
#include "core/shell/Clock.h"
#include "core/shell/FrameTicker.h"
#include "core/shell/Motion.h"

#include <QPointer>
#include <QImage>
#include <QWidget>

#include <optional>

namespace zazur {

class NotchViewModel;

class SystemLockScreenWidgetsView : public QWidget {
 public:
  SystemLockScreenWidgetsView(NotchViewModel& viewModel, SystemLockScreenState& state, Clock& clock,
                              QWidget* parent = nullptr);
  void setReduceMotion(bool on);

  // The decisions of the last refresh.
  bool showsLyrics() const;
  bool hasLyrics(const NowPlaying& nowPlaying) const;
  bool showsMusicVideo() const;
  LockInk ink() const;
  LockScreenLayouts::WidgetsContent content() const { return content_; }
  // The area given to the player (with the card: the card's rectangle).
  QRectF playerArea() const { return playerArea_; }
  std::optional<QRectF> glassCardRect() const { return cardRect_; }
  LockScreenLayouts::PlayerColumns columns() const { return columns_; }

  StatusWidgetsRow* statusRow() const { return row_; }
  LockNowPlayingView* player() const { return player_; }
  LockLyricsView* lyricsColumn() const { return lyrics_; }
  ExpandedNowPlaying* expanded() const { return expanded_; }

  // The enlarged artwork's opening: 0 closed, 1 open (past 1 in the
  // spring's overshoot). It scales in from 0.9 with a fade (the fade alone
  // with reduce motion) while the player, the row and the card fade out.
  double artworkOpenness() const { return artOpen_.value(clock_.uptime()); }
  double stageOpacity() const;
  bool isAnimating() const { return ticker_.isTicking(); }

  // Refreshes at once (the subscriptions refresh on the next loop turn).
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void scheduleRefresh();
  void applyMotion();
  bool frame(double now);
  void toggleLyrics();
  LockLyricsView* makeLyrics(const NowPlaying& np, const LyricsTimeline& timeline, double fontSize);
  NotchViewModel& viewModel_;
  SystemLockScreenState& state_;
  Clock& clock_;
  bool reduceMotion_ = false;
  bool refreshPending_ = false;
  LockScreenLayouts::WidgetsContent content_ = LockScreenLayouts::WidgetsContent::nothing;
  QRectF playerArea_;
  std::optional<QRectF> cardRect_;
  struct CardKey {
    QRectF rect;
    double tint = 0;
    qreal ratio = 0;
    bool operator==(const CardKey&) const = default;
  };
  CardKey cardKey_;
  QImage card_;
  LockScreenLayouts::PlayerColumns columns_;
  StatusWidgetsRow* row_ = nullptr;
  QPointer<LockNowPlayingView> player_;
  QPointer<LockLyricsView> lyrics_;
  std::optional<LyricsIdentity> lyricsIdentity_;
  QPointer<ExpandedNowPlaying> expanded_;
  bool artTarget_ = false;
  AnimatedScalar artOpen_{0};
  FrameTicker ticker_;
  std::optional<LyricsIdentity> expandedLyricsIdentity_;
};

}  // namespace zazur
