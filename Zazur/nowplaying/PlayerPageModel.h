#pragma once
// The decisions of the player page, as plain functions of the reading, the
// settings and the pointer: what the progress row shows and sends, which
// buttons the control bar holds and how they look, and the page's colours.

#include "core/nowplaying/NowPlaying.h"
#include "core/nowplaying/PlayerCommand.h"
#include "core/shell/SettingsEnums.h"

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

namespace zazur {

namespace PlayerProgress {

// The elapsed time at `now`: the stored position unless playing; while
// playing the position plus the time since the observation (never
// negative), capped at a duration above 0.
double elapsed(const NowPlaying& reading, const QDateTime& now);
// Scrubbing needs a duration above 0.
bool isScrubbable(double duration);
// The bar's fraction: the drag's while dragging, else elapsed over the
// larger of 1 and the duration, clamped to 0…1.
double fraction(double elapsed, double duration, std::optional<double> dragFraction);
// The time on the left: the drag's fraction of the duration while dragging,
// else the elapsed time.
double leftTime(double elapsed, double duration, std::optional<double> dragFraction);
// 6 while dragging; 6 while hovered and 4 otherwise when scrubbable; 4 when
// not scrubbable.
double barHeight(bool dragging, bool hovering, bool scrubbable);
// A touch at `x` on a bar of `width` (at least 1), clamped to 0…1.
double dragFraction(double x, double width);

inline constexpr double redrawInterval = 1.0;   // seconds
inline constexpr double heightAnimation = 0.12;  // ease-out, seconds

}  // namespace PlayerProgress

// The scrub gesture on the progress bar: the fraction follows the touch while
// it moves; only the end sends one seek.
class ScrubGesture {
 public:
  // A move to `x` on a bar of `width`; ignored unless scrubbable.
  void changed(double x, double width, double duration);
  // The end at `x`: the drag is over, and a scrubbable bar sends the seek.
  std::optional<PlayerCommand> ended(double x, double width, double duration);
  std::optional<double> dragFraction() const { return dragFraction_; }
  bool isDragging() const { return dragFraction_.has_value(); }

 private:
  std::optional<double> dragFraction_;
};

// One button of the control bar.
struct ControlButtonSpec {
  QString symbol;
  QString label;  // accessibility text
  double size = 14;
  PlayerCommand command;
  std::optional<QColor> foreground;  // none: the bar's own colour
  bool operator==(const ControlButtonSpec&) const = default;
};

// The left control: a button, or (favourite with an unknown flag) a 32-point
// gap that keeps the row balanced.
struct LeftControl {
  std::optional<ControlButtonSpec> button;
  // The favourite symbol bounces whenever the flag changes.
  bool bouncesOnFavoriteChange = false;
  bool operator==(const LeftControl&) const = default;

  static LeftControl make(const NowPlaying& reading, PlayerLeftButton setting, std::optional<QColor> heartColor);
};

namespace ControlBar {

inline constexpr double height = 32;
inline constexpr double buttonSize = 32;
inline constexpr double padding = 6;
inline constexpr double spacing = 8;  // the row's default spacing

ControlButtonSpec previous();
ControlButtonSpec playPause(PlaybackState state);
ControlButtonSpec next();
ControlButtonSpec openApp(const NowPlaying& reading);
inline const QString outputMenuLabel = QStringLiteral("Saída de áudio");

// The five slots (left control, previous, play/pause, next, output menu) of
// a bar `width` wide: 32-point squares with flexible space between.
std::array<QRectF, 5> buttonFrames(double width);

// The platform's pink, the heart's colour without one of its own.
QColor pink();

}  // namespace ControlBar

// The page's colours and choices for one reading and the settings.
struct PlayerPageLook {
  QColor artworkColor = Qt::white;
  std::optional<QColor> heartColor;  // the artwork colour while it matches the song
  QColor controlTint = Qt::white;    // the artwork colour with tinted controls

  static PlayerPageLook make(const NowPlaying& reading, bool heartMatchesSongColor, bool tintControls);
};

namespace PlayerEmptyState {
inline const QString title = QStringLiteral("Nada tocando");
inline const QString description = QStringLiteral("Abra o Music, Spotify ou outro player.");
inline constexpr double markWidth = 48;
}  // namespace PlayerEmptyState

}  // namespace zazur
