/*
 * Turns a reading, the settings and pointer positions into the values the player page shows,
 * without touching a widget. ScrubGesture holds the only state, the fraction of a running drag;
 * the progress functions take that fraction and prefer it to the elapsed time. The control bar
 * functions and LeftControl describe buttons as data, each with the command it sends.
 */
#include "Zazur/nowplaying/PlayerPageModel.h"

#include "Zazur/nowplaying/ArtworkPalette.h"

#include <cmath>

namespace zazur {

namespace PlayerProgress {

double elapsed(const NowPlaying& reading, const QDateTime& now) { return reading.estimatedPosition(now); }

bool isScrubbable(double duration) { return duration > 0; }

// The drag's fraction passes through as it is, since dragFraction() has already clamped it.
// Otherwise 45 s of 180 s gives 0.25. The NaN test must come before the clamp, because std::clamp
// hands NaN back unchanged.
double fraction(double elapsed, double duration, std::optional<double> dragFraction) {
  if (dragFraction) return *dragFraction;
  const double f = elapsed / std::max(1.0, duration);
  return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
}

double leftTime(double elapsed, double duration, std::optional<double> dragFraction) {
  return dragFraction ? *dragFraction * duration : elapsed;
}

double barHeight(bool dragging, bool hovering, bool scrubbable) {
  if (dragging) return 6;
  if (scrubbable) return hovering ? 6 : 4;
  return 4;
}

double dragFraction(double x, double width) {
  const double f = x / std::max(1.0, width);
  return std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
}

}  // namespace PlayerProgress

// A move on an unscrubbable bar leaves the stored fraction as it was.
void ScrubGesture::changed(double x, double width, double duration) {
  if (!PlayerProgress::isScrubbable(duration)) return;
  dragFraction_ = PlayerProgress::dragFraction(x, width);
}

// The drag is cleared before the check, so it ends even if the duration dropped to 0 meanwhile.
// Released at x 50 on a bar 200 wide, a 240 s track seeks to 60 s.
std::optional<PlayerCommand> ScrubGesture::ended(double x, double width, double duration) {
  dragFraction_.reset();
  if (!PlayerProgress::isScrubbable(duration)) return std::nullopt;
  return PlayerCommand::seek(PlayerProgress::dragFraction(x, width) * duration);
}

namespace ControlBar {

ControlButtonSpec previous() {
  return {QStringLiteral("backward.fill"), QStringLiteral("Faixa anterior"), 14, PlayerCommand::Kind::previous, {}};
}

ControlButtonSpec playPause(PlaybackState state) {
  const bool playing = state == PlaybackState::playing;
  return {playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
          playing ? QStringLiteral("Pausar") : QStringLiteral("Tocar"), 18, PlayerCommand::Kind::togglePlayPause, {}};
}

ControlButtonSpec next() {
  return {QStringLiteral("forward.fill"), QStringLiteral("Próxima faixa"), 14, PlayerCommand::Kind::next, {}};
}

ControlButtonSpec openApp(const NowPlaying& reading) {
  return {QStringLiteral("arrow.up.forward.app"), QStringLiteral("Abrir ") + reading.sourceDisplayName(), 14,
          PlayerCommand::Kind::activate, {}};
}

std::array<QRectF, 5> buttonFrames(double width) {
  // Five squares and four flexible spacers, with the row's spacing between
  // every two neighbours (eight gaps).
  const double inner = width - 2 * padding;
  // At width 300 the inner width is 288, less 160 for squares and 64 for gaps leaves 64, so each
  // spacer is 16. The squares start at 6, 70, 134, 198 and 262, and the last ends at 294. At 236
  // and below the spacer is 0.
  const double spacer = std::max(0.0, (inner - 5 * buttonSize - 8 * spacing) / 4);
  std::array<QRectF, 5> out;
  double x = padding;
  for (QRectF& r : out) {
    r = QRectF(x, 0, buttonSize, height);
    x += buttonSize + spacing + spacer + spacing;
  }
  return out;
}

QColor pink() { return QColor(255, 55, 95); }

}  // namespace ControlBar

LeftControl LeftControl::make(const NowPlaying& reading, PlayerLeftButton setting, std::optional<QColor> heartColor) {
  LeftControl out;
  switch (setting) {
    case PlayerLeftButton::favorite:
      if (!reading.isFavorite) return out;  // unknown: a gap
      out.bouncesOnFavoriteChange = true;
      if (*reading.isFavorite)
        out.button = ControlButtonSpec{QStringLiteral("heart.fill"), QStringLiteral("Remover dos favoritos"), 14,
                                       PlayerCommand::Kind::toggleFavorite, heartColor.value_or(ControlBar::pink())};
      else
        out.button = ControlButtonSpec{QStringLiteral("heart"), QStringLiteral("Favoritar"), 14,
                                       PlayerCommand::Kind::toggleFavorite, QColor(Qt::white)};
      return out;
    case PlayerLeftButton::shuffle:
      // Shuffle is offered only for a native player app; other sources get the button that opens
      // them.
      if (reading.usesNativePlayerApp()) {
        out.button = ControlButtonSpec{QStringLiteral("shuffle"), QStringLiteral("Alternar aleatório"), 14,
                                       PlayerCommand::Kind::toggleShuffle, {}};
        return out;
      }
      out.button = ControlBar::openApp(reading);
      return out;
    case PlayerLeftButton::openApp:
      out.button = ControlBar::openApp(reading);
      return out;
  }
  return out;
}

PlayerPageLook PlayerPageLook::make(const NowPlaying& reading, bool heartMatchesSongColor, bool tintControls) {
  PlayerPageLook look;
  look.artworkColor = ArtworkPalette::color(reading.artworkData);
  // Left empty, the heart colour makes LeftControl::make() fall back to pink.
  if (heartMatchesSongColor) look.heartColor = ArtworkPalette::color(reading.artworkData);
  look.controlTint = tintControls ? look.artworkColor : QColor(Qt::white);
  return look;
}

}  // namespace zazur
