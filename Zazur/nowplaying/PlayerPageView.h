#pragma once
// The player page of the expanded notch: a header with the artwork, the
// texts, the headphone in use and the level meter; a scrubbable progress row
// with times; and the control bar with its left control, previous,
// play/pause, next and the audio-output menu. Behind the expanded player, in
// the full-art style, the backdrop of blurred artwork. Every control sends a
// PlayerCommand through the notch view model's command handler.

#include "Zazur/nowplaying/ArtworkPalette.h"
#include "Zazur/nowplaying/PlayerPageModel.h"
#include "Zazur/notch/design/Motion.h"
#include "Zazur/system/WaveformIndicator.h"
#include "core/overlay/AccessoryReadings.h"
#include "core/shell/Clock.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <optional>

namespace zazur {

class HeadphoneGlyph;
class NotchViewModel;

using PlayerCommandSender = std::function<void(const PlayerCommand&)>;

// A square button of the control bar: the symbol at `size` semibold in a
// 32 × 32 frame over a rounded hover background.
class ControlBarButton : public QAbstractButton {
 public:
  ControlBarButton(ControlButtonSpec config, QColor foreground, Clock& clock, QWidget* parent = nullptr);
  // A new symbol cross-fades from the old one (`replaces`) or bounces
  // (`bounces`).
  void setSpec(const ControlButtonSpec& config, const QColor& foreground, bool replaces = false, bool bounces = false);
  const ControlButtonSpec& config() const { return config_; }
  QColor foreground() const { return foreground_; }
  bool isHovered() const { return hovered_; }
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  ControlButtonSpec config_;
  QColor foreground_;
  QString previousSymbol_;
  bool hovered_ = false;
  Clock& clock_;
  double changedAt_ = -1e9;
  bool bouncing_ = false;
  QTimer ticker_;
};

// The hover background of the bar's buttons: a rounded rectangle of radius
// 10, white at 0.14 while hovered.
void paintControlBarHover(QPainter& painter, const QRectF& rect, bool hovered);

class ProgressRow : public QWidget {
 public:
  ProgressRow(Clock& clock, PlayerCommandSender send, QWidget* parent = nullptr);
  void setReading(const NowPlaying& reading, const QColor& tint);

  // What is drawn now.
  double shownFraction() const;
  QString leftText() const;
  QString rightText() const;
  double targetBarHeight() const;
  bool isHovering() const { return hovering_; }
  std::optional<double> dragFraction() const { return gesture_.dragFraction(); }
  // The bar's frame in the row.
  QRectF barRect() const;
  QSize sizeHint() const override { return {260, 14}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  double elapsed() const;
  void refreshHeight();
  void setHovering(bool hovering);

  Clock& clock_;
  PlayerCommandSender send_;
  NowPlaying reading_;
  QColor tint_ = Qt::white;
  ScrubGesture gesture_;
  bool hovering_ = false;
  AnimatedScalar height_{4};
  QTimer timeline_;
  QTimer animation_;
};

class GlassControlBar : public QWidget {
 public:
  using OutputMenuMaker = std::function<QWidget*(QWidget* parent, std::function<void(bool)> onVisibilityChange)>;

  GlassControlBar(Clock& clock, PlayerCommandSender send, std::function<void(bool)> onAirPlayPopoverChange,
                  const OutputMenuMaker& makeOutputMenu, QWidget* parent = nullptr);
  void setReading(const NowPlaying& reading, PlayerLeftButton leftButton, std::optional<QColor> heartColor,
                  const QColor& controlTint);

  // The left button, or nothing when the row keeps a gap.
  ControlBarButton* leftButton() const;
  ControlBarButton* playPauseButton() const { return playPause_; }
  ControlBarButton* previousButton() const { return previous_; }
  ControlBarButton* nextButton() const { return next_; }
  QWidget* outputMenu() const { return outputMenu_; }
  QSize sizeHint() const override { return {300, 32}; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  ControlBarButton* makeButton(const ControlButtonSpec& config, const QColor& foreground);

  Clock& clock_;
  PlayerCommandSender send_;
  ControlBarButton* left_;
  ControlBarButton* previous_;
  ControlBarButton* playPause_;
  ControlBarButton* next_;
  QWidget* outputMenu_ = nullptr;
  std::optional<NowPlaying> reading_;
};

class NowPlayingHeader : public QWidget {
 public:
  NowPlayingHeader(double artworkSize, double titleSize, LevelMeterFeeds levels, Clock& clock,
                   QWidget* parent = nullptr);
  void setReading(const NowPlaying& reading, std::optional<HeadphoneModel> headphone, const QColor& artworkColor);

  ArtworkView* artwork() const { return artwork_; }
  HeadphoneGlyph* headphone() const { return headphone_; }
  WaveformIndicator* waveform() const { return waveform_; }
  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }
  QSize sizeHint() const override { return {300, int(artworkSize_)}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();

  double artworkSize_, titleSize_;
  Clock& clock_;
  ArtworkView* artwork_;
  HeadphoneGlyph* headphone_ = nullptr;
  std::optional<HeadphoneModel> headphoneModel_;
  WaveformIndicator* waveform_;
  QString title_, subtitle_;
  // The two lines as laid out for a width: again only when the texts or
  // the width change.
  struct Lines {
    double width = -1;
    QRectF titleBox, subtitleBox;
    QStaticText title, subtitle;
  };
  Lines lines_;
};

class PlayerPageView : public QWidget {
 public:
  PlayerPageView(NotchViewModel& viewModel, LevelMeterFeeds levels = {},
                 GlassControlBar::OutputMenuMaker makeOutputMenu = {}, QWidget* parent = nullptr);

  bool showsEmptyState() const { return !header_->isVisibleTo(this); }
  NowPlayingHeader* header() const { return header_; }
  ProgressRow* progress() const { return progress_; }
  GlassControlBar* controls() const { return controls_; }
  QSize sizeHint() const override { return {316, 98}; }

  // Rereads the view model (called on each of its changes).
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();

  NotchViewModel& viewModel_;
  NowPlayingHeader* header_;
  ProgressRow* progress_;
  GlassControlBar* controls_;
};

// The blurred artwork behind the expanded player in the full-art style.
class PlayerBackdrop : public QWidget {
 public:
  explicit PlayerBackdrop(Clock& clock = Clock::system(), QWidget* parent = nullptr);
  void setArtwork(const std::optional<QByteArray>& artwork, PlayerStyle style);

  // Drawn only in the full-art style with artwork that decodes.
  static bool draws(PlayerStyle style, const ArtworkImage& artwork);
  bool isDrawing() const { return draws(style_, artwork_); }
  // The blurred, more saturated artwork filling `size` (cropped to fill).
  static QImage blurredArtwork(const QImage& artwork, QSize size);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  Clock& clock_;
  ArtworkImage artwork_;
  PlayerStyle style_ = PlayerStyle::glass;
  QImage blurred_;
  QImage previous_;  // the layer that fades out
  AnimatedScalar fade_{1};
  QTimer ticker_;
};

}  // namespace zazur
