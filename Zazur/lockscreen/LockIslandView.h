#pragma once
// The content of the island's window. Closed: a glass pill, 340 × 60, with
// the artwork, title, subtitle and a waveform. Open: a glass panel under it
// with the compact controls and, room permitting, the synced lyrics. A tap
// on the artwork closes the panel and asks for the full widgets with the
// enlarged artwork.

#include "Zazur/lockscreen/LockIslandController.h"
#include "Zazur/lockscreen/LockPlayerViews.h"
#include "Zazur/lyrics/LockLyricsView.h"
#include "core/lockscreen/LyricsIdentity.h"
#include "Zazur/notch/design/Motion.h"
#include "core/nowplaying/NowPlaying.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace zazur {

class LockLyricsView;
class NotchViewModel;

class LockIslandView : public QWidget {
 public:
  LockIslandView(NotchViewModel& viewModel, LockIslandModel& model, Clock& clock, QWidget* parent = nullptr);
  void setReduceMotion(bool on) { reduceMotion_ = on; }

  // What the view decides, for tests and accessibility.
  QRectF pillRect() const;
  QRectF pillArtworkRect() const;
  std::optional<QRectF> panelRect() const;
  double lyricsRoom() const;
  double contentScale() const;
  LockCompactControls* controls() const { return controls_; }
  LockLyricsView* lyrics() const { return lyrics_; }
  bool isWaveMoving() const { return waveTicker_.isActive(); }
  QString pillAccessibilityLabel() const;
  QString pillAccessibilityHint() const;
  QString artworkAccessibilityLabel() const;
  static QString artworkAccessibilityHint() { return QStringLiteral("Abre a capa com o clipe"); }

  void openArtwork();
  // Reads the model and lays the view out for this instant.
  void refresh();

  // The panel opens and closes with this spring (the content fade with
  // reduce motion): 0 closed, 1 open, past 1 in the overshoot.
  static const Motion& spring();
  double openness() const;
  double panelOpacity() const;
  // The lyrics area of the open panel on the same motion: 0 none, 1 shown;
  // the panel grows and shrinks with it and the lyrics fade.
  double lyricsShown() const { return lyricsShown_.value(clock_.uptime()); }
  bool isOpening() const { return motionTicker_.isActive(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void relayout();
  double panelHeight() const;
  bool showsLyricsArea() const;
  bool showsPanel() const;
  NotchViewModel& viewModel_;
  LockIslandModel& model_;
  Clock& clock_;
  bool reduceMotion_ = false;
  std::optional<NowPlaying> nowPlaying_;
  ArtworkImage artwork_;
  QColor waveColor_ = Qt::white;
  LockCompactControls* controls_ = nullptr;
  QPointer<LockLyricsView> lyrics_;
  std::optional<LyricsIdentity> lyricsIdentity_;
  QTimer waveTicker_;
  AnimatedScalar openness_{0};
  AnimatedScalar lyricsShown_{0};
  bool lyricsTarget_ = false;
  bool lastShowsLyrics_ = true;
  QTimer motionTicker_;
};

}  // namespace zazur
