#pragma once
// What lies behind the lock-screen widgets, in the panel below the login
// interface: the animated artwork backdrop when the preset allows it and the
// track has artwork, else a darkening gradient where light text needs it,
// and over either the muted, looping music video once its first frame is
// ready.

#include "Zazur/lockscreen/LockPanel.h"
#include "Zazur/nowplaying/ArtworkPalette.h"
#include "core/lockscreen/SystemLockScreenState.h"
#include "core/lyrics/CoverPalette.h"
#include "core/shell/Clock.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QMediaPlayer;
class QVideoSink;

namespace zazur {

class NotchViewModel;

// The readability layers both backdrops put over their picture: black at
// 0.24 over everything, a shade over the top 260 points and one over the
// bottom 280.
struct LockBackdropContrast {
  static void paint(QPainter& painter, const QRectF& rect, double dimmingOpacity = 1);
};

// Clear over the top, darkening towards the bottom.
struct LockContrastGradient {
  static void paint(QPainter& painter, const QRectF& rect);
};

// The blurred cover drifting and turning slowly, with three glows in the
// cover's colours wandering along closed paths and breathing.
class LockMotionBackdrop : public QWidget, public LockPanelFading {
 public:
  explicit LockMotionBackdrop(Clock& clock, QWidget* parent = nullptr);
  // The picture stretched at `opacity` over what is under it, in one pass.
  bool paintFaded(QPainter& painter, double opacity, const LockPanelUnderlay& under) override;
  void update(const std::optional<QByteArray>& artwork, bool reduceMotion);
  const std::array<PaletteColor, 3>& palette() const { return palette_; }
  bool hasCover() const { return !cover_.isNull(); }
  bool isMoving() const { return ticker_.isActive(); }
  // The picture of the current instant, composed at frameSize() (drawn
  // again only when the clock moved on or another side is asked for).
  const QImage& frame(int side = frameSide);

  // Milliseconds between frames while moving.
  static constexpr int frameInterval = 500;
  // The longer side of the composed picture, in pixels; while its panel
  // fades, when every frame of the fade composes it anew, half as long.
  static constexpr int frameSide = 320;
  static constexpr int fadingFrameSide = 160;
  static QSize frameSize(QSize viewSize, int side = frameSide);
  // The 576 pixels the palette reads: the artwork's centred square at 24 × 24.
  static std::vector<PaletteColor> palettePixels(const QImage& artwork);

  static constexpr std::array<double, 3> glowDurations{21, 27, 33};
  // Where glow `index` is at `t` seconds into its loop, in fractions of the
  // view (y up).
  static QPointF glowPosition(int index, double t);
  // The cover's transform progress at `t` (0…1…0 over 26 s each way).
  static double coverProgress(double t);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  bool hasMotion() const;
  void restartTicker();
  void compose(double t, QSize small);
  bool stretchOnto(QPainter& painter, const QImage& picture, const QRegion& region, double opacity,
                   const LockPanelUnderlay& under = {});
  void drawPicture(QPainter& painter, const QImage& picture, const QRectF& area) const;

  Clock& clock_;
  std::optional<QByteArray> artwork_;
  bool hasArtwork_ = false;
  bool reduceMotion_ = false;
  QImage cover_;
  std::array<PaletteColor, 3> palette_{};
  bool hasPalette_ = false;
  std::array<QImage, 3> glows_;
  QImage contrast_;
  QImage frame_;
  std::optional<double> frameTime_;
  double startedAt_ = 0;
  QTimer ticker_;
};

// The music video behind the widgets: muted, looping, following play and
// pause, transparent until its first frame can be shown, then fading in over
// 0.9 s. Reports readiness through the callback.
class MusicVideoBackdropView : public QWidget {
 public:
  explicit MusicVideoBackdropView(QWidget* parent = nullptr);
  ~MusicVideoBackdropView() override;
  std::function<void(bool)> onReadyChange;
  void update(const QUrl& url, bool isPlaying, bool isFocused);
  void stop();
  bool isReady() const { return isReady_; }
  std::optional<QUrl> url() const { return url_; }
  bool isPlaying() const { return isPlaying_; }
  double dimming() const { return dimming_.endValue().isValid() ? dimming_.endValue().toDouble() : 1; }
  double opacity() const { return opacity_; }
  // Decoded frames reach here (also from tests).
  void showFrame(const QImage& frame);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void load(const QUrl& url);
  void setReady(bool ready);
  QMediaPlayer* player_ = nullptr;
  QVideoSink* sink_ = nullptr;
  std::optional<QUrl> url_;
  bool isPlaying_ = false;
  bool isReady_ = false;
  QImage frame_;
  double opacity_ = 0;
  QVariantAnimation fade_;
  QVariantAnimation dimming_;
  double dimmingValue_ = 1;
};

// The backdrop panel's content.
class LockBackdrop : public QWidget, public LockPanelFading {
 public:
  LockBackdrop(NotchViewModel& viewModel, SystemLockScreenState& state, Clock& clock, QWidget* parent = nullptr);
  // In place while only one of the motion backdrop and the gradient shows
  // (the music video shows over them: then not).
  bool paintFaded(QPainter& painter, double opacity, const LockPanelUnderlay& under) override;
  void setReduceMotion(bool on);
  void refresh();

  bool showsGradient() const { return showsGradient_; }
  LockMotionBackdrop* motion() const { return motion_; }
  // The music video, while it is shown (visible widgets, the music-video
  // preset and an address).
  MusicVideoBackdropView* video() const { return video_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  NotchViewModel& viewModel_;
  SystemLockScreenState& state_;
  Clock& clock_;
  bool reduceMotion_ = false;
  bool showsGradient_ = false;
  QPointer<LockMotionBackdrop> motion_;
  QPointer<MusicVideoBackdropView> video_;
};

}  // namespace zazur
