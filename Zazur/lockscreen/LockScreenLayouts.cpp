/*
 * Turns sizes, playback readings and power readings into frames, scales, labels and choices for
 * the lock screen. The functions keep no state of their own, so they can be called again whenever
 * a size or reading changes. Most of the work is clamping, which keeps the results usable on very
 * small or very large areas.
 */
#include "Zazur/lockscreen/LockScreenLayouts.h"

#include "Zazur/notch/design/Formatters.h"
#include "core/lockscreen/LockInk.h"

#include <algorithm>
#include <cmath>

namespace zazur::LockScreenLayouts {

QRectF bandFrame(const QRectF& f) {
  const double width = std::min(f.width() - 96, 1100.0);
  // On a 1440 × 900 screen at the origin, lift is 252 and the band runs from y 252 to 657, 1100
  // wide from x 170. Below a height of about 315 the fixed 230 passes 0.73 H, and the height stops
  // at 0 instead of going negative.
  const double lift = std::max(230.0, 0.28 * f.height());
  const double height = std::max(0.0, 0.73 * f.height() - lift);
  return {f.center().x() - width / 2, f.y() + lift, width, height};
}

QRectF clockRect(const QRectF& f, double backingScale) {
  const double scale = backingScale > 0 ? backingScale : 1;
  const double width = 0.62 * f.width();
  const double height = 0.27 * f.height();
  // The edges are rounded, not the size, so the width and height are whole backing pixels too. At
  // scale 2 on a 1440 wide screen, 273.6 becomes 273.5 and 1166.4 becomes 1166.5, which makes the
  // width 893 rather than 892.8.
  const auto snap = [scale](double v) { return std::round(v * scale) / scale; };
  const double left = snap(f.center().x() - width / 2);
  const double right = snap(f.center().x() + width / 2);
  const double top = snap(f.y() + f.height());
  const double bottom = snap(f.y() + f.height() - height);
  return {left, bottom, right - left, top - bottom};
}

// The result can be negative in a short band; islandShowsLyricsArea() then rejects it. A band of
// 405 gives the full 132, one of 300 gives 34 and so no lyrics area.
double islandLyricsRoom(double h) { return std::min(h - islandPillHeight - 10 - 196, 132.0); }

double islandScale(double h, bool isPanelOpen) { return std::min(h / (isPanelOpen ? 266.0 : 60.0), 1.0); }

ExpandedLayout expandedLayout(const QSizeF& size, bool hasCard, bool hasLyrics) {
  ExpandedLayout out;
  // With a card, its room comes off the height first: 500 gives 470 − 162 − 16 = 292. The width
  // limit for lyrics comes after the floor of 120, so a view narrower than 300 can still push the
  // cover below 120.
  double side = hasCard ? size.height() * 0.94 - 162 - 16 : size.height() * 0.78;
  side = std::max(std::min(side, 380.0), 120.0);
  if (hasLyrics) side = std::min(side, size.width() * 0.4);
  out.coverSide = side;
  out.cardWidth = hasCard ? std::max(side * 0.86, 224.0) : 0;
  // The wider of cover and card sets the left column, since the card's minimum of 224 can exceed a
  // small cover.
  if (hasLyrics) out.lyricsWidth = std::clamp(size.width() - std::max(side, out.cardWidth) - 64, 0.0, 560.0);
  return out;
}

PlayerColumns playerColumns(const QSizeF& area, bool lyricsPanel) {
  PlayerColumns out;
  const double h = area.height();
  // The artwork takes what the fixed parts leave, and scale steps in only once its floor is
  // reached. A height of 405 gives 218.2 at scale 1; a height of 250 gives 120, a natural height
  // of 306.8 and a scale of about 0.81.
  out.artworkSide = std::clamp(h - playerBelowArtwork, 120.0, 340.0);
  out.naturalHeight = out.artworkSide + playerBelowArtwork;
  out.scale = std::min(1.0, h / out.naturalHeight);
  out.columnWidth = out.artworkSide * out.scale;
  out.spacing = lyricsPanel ? lyricsGap : 0;
  if (lyricsPanel) out.lyricsWidth = std::clamp(area.width() - out.columnWidth - lyricsGap, 0.0, 560.0);
  return out;
}

double lyricsFontSize(double height) { return std::clamp(0.068 * height, 22.0, 34.0); }

GlassCardLayout glassCard(double h, double offset) {
  GlassCardLayout out;
  // 526.8 is the largest artwork, 340, plus playerBelowArtwork, so the card stops growing when the
  // player does.
  out.inner = std::max(0.0, std::min(h - 64, 526.8));
  out.height = out.inner + 64;
  // The offset moves the card only within the spare height, so it can't leave the area. At h 700
  // the card is 590.8 tall and d is 54.6; at 405 it fills the area and d is 0.
  const double d = h >= out.height ? (h - out.height) / 2 : 0;
  // NaN needs its own test because std::clamp would pass it through.
  const double f = std::isnan(offset) ? 0 : std::clamp(offset, -1.0, 1.0);
  out.offsetY = -f * d;
  return out;
}

double glassCardTint(double t) { return t <= 0 || std::isnan(t) ? 0 : 0.6 * std::min(t, 1.0); }

WidgetsContent widgetsContent(bool isVisible, bool hasReading, bool lockWidgetsEnabled) {
  if (!isVisible) return WidgetsContent::nothing;
  if (hasReading) return WidgetsContent::player;
  return lockWidgetsEnabled ? WidgetsContent::statusRowOnly : WidgetsContent::nothing;
}

double artworkSideForPanel(double panelHeight) { return std::clamp(panelHeight - playerBelowArtwork, 120.0, 340.0); }

QString titleBlockSubtitle(const NowPlaying& np) {
  const QString artist = np.track.artist.trimmed();
  if (np.player == MediaPlayer::music && !np.sourceName) return artist;
  const QString label = np.sourceDisplayName();
  return artist.isEmpty() ? label : artist + QStringLiteral(" — ") + label;
}

ScrubberReading scrubberReading(const NowPlaying& np, const QDateTime& now, std::optional<double> dragFraction) {
  ScrubberReading out;
  const double duration = np.track.duration;
  if (dragFraction) {
    out.position = *dragFraction * duration;
  } else if (np.state == PlaybackState::playing) {
    // Playback is projected from the last observation; a clock reading earlier than observedAt
    // counts as no time passed. A position of 60 seen 5 seconds ago in a 210 second track gives
    // "1:05", "-2:25" and a fraction of about 0.31.
    const double elapsed = np.observedAt.isValid() ? std::max(0.0, np.observedAt.msecsTo(now) / 1000.0) : 0;
    out.position = np.position + elapsed;
    if (duration > 0) out.position = std::min(out.position, duration);
  } else {
    out.position = np.position;
  }
  out.isSeekable = duration > 0;
  out.fraction = duration > 0 ? std::clamp(out.position / duration, 0.0, 1.0) : 0;
  out.elapsed = Formatters::duration(out.position);
  out.remaining = QStringLiteral("-") + Formatters::duration(std::max(0.0, duration - out.position));
  out.accessibilityValue = out.elapsed + QStringLiteral(" de ") + Formatters::duration(duration);
  return out;
}

double scrubberFraction(double x, double width) { return std::clamp(x / std::max(width, 1.0), 0.0, 1.0); }

QString batterySymbol(const PowerStatus& power) {
  if (power.isPluggedIn) return QStringLiteral("bolt.fill");
  // The limits lie halfway between the symbols' levels: 37 still shows 25percent, 38 shows
  // 50percent.
  if (power.percentage <= 12) return QStringLiteral("battery.0percent");
  if (power.percentage <= 37) return QStringLiteral("battery.25percent");
  if (power.percentage <= 62) return QStringLiteral("battery.50percent");
  if (power.percentage <= 87) return QStringLiteral("battery.75percent");
  return QStringLiteral("battery.100percent");
}

BackdropBase backdropBase(bool showsAnimatedBackdrop, const std::optional<NowPlaying>& reading, bool isVisible,
                          std::optional<double> wallpaperLuminance) {
  // Motion is tested first and doesn't depend on isVisible; the gradient does, and also needs the
  // light ink.
  if (showsAnimatedBackdrop && reading && reading->artworkData) return BackdropBase::motion;
  if (isVisible && reading && resolveLockInk(wallpaperLuminance, false, false, 0) == LockInk::light)
    return BackdropBase::gradient;
  return BackdropBase::nothing;
}

}  // namespace zazur::LockScreenLayouts
