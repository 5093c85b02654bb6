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

  // The main content's entrance: the player stack scales in from 0.96, the
  // status row alone from 0.94, both about the panel's centre and fading in
  // (the fade alone with reduce motion), when the widgets show or something
  // starts or stops playing. What leaves goes the same way out, drawn from
  // the picture it had.
  struct Presentation {
    double scale = 1;
    double opacity = 1;
  };
  Presentation entering() const;
  std::optional<Presentation> leaving() const;
  // The lyrics column beside the player: 0 closed, 1 open (past 1 in the
  // spring's overshoot). Opening, the player moves aside and the column
  // comes in from the trailing edge, fading in; closing, the other way.
  static const Motion& lyricsSpring();
  double lyricsPanel() const { return lyricsPanel_.value(clock_.uptime()); }
  // The player column's and the lyrics column's places at this instant.
  QRectF playerColumnRect() const;
  std::optional<QRectF> lyricsColumnRect() const;
  // The lyrics beside the enlarged artwork: 0 none, 1 shown.
  double artworkLyrics() const { return artLyrics_.value(clock_.uptime()); }

  // Refreshes at once (the subscriptions refresh on the next loop turn).
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void scheduleRefresh();
  void applyMotion();
  void layoutColumns();
  QImage stageSnapshot() const;
  QTransform entryTransform(double scale) const;
  bool frame(double now);
  void toggleLyrics();
  LockLyricsView* makeLyrics(const NowPlaying& np, const LyricsTimeline& timeline, double fontSize);
  NotchViewModel& viewModel_;
  SystemLockScreenState& state_;
  Clock& clock_;
  bool reduceMotion_ = false;
  bool refreshPending_ = false;
  mutable bool drawingSnapshot_ = false;  // drawing children sends their pending resizes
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
  // The entrance of what the panel shows, and the picture of what left.
  LockScreenLayouts::WidgetsContent shownContent_ = LockScreenLayouts::WidgetsContent::nothing;
  bool wasVisible_ = false;
  bool hadReading_ = false;
  AnimatedScalar entry_{1};
  double entryFrom_ = 0.96;
  QImage leaving_;
  double leavingFrom_ = 0.96;
  // The lyrics column's opening, and the places it moves between.
  AnimatedScalar lyricsPanel_{0};
  bool lyricsTarget_ = false;
  struct ColumnPlaces {
    QRectF area;
    double closedX = 0, openX = 0;  // the player column's left edge
    double lyricsX = 0, lyricsWidth = 0;
  } places_;
  bool artLyricsTarget_ = false;
  bool artShowsLyrics_ = false;
  AnimatedScalar artLyrics_{0};
  FrameTicker ticker_;
  std::optional<LyricsIdentity> expandedLyricsIdentity_;
};

}  // namespace zazur
