#pragma once
// The geometry and small decisions of the lock-screen views and windows, in
// the views' own points: the band the island and the widgets sit in, the
// clock rectangle, the island's lyrics room and scale, the enlarged cover,
// the player and lyrics columns of the widgets, the glass card, the position
// bar and the status row's pills.

#include "core/nowplaying/NowPlaying.h"
#include "core/overlay/AccessoryReadings.h"
#include "core/overlay/PowerStatus.h"

#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zazur {

namespace LockScreenLayouts {

// The horizontal band of a screen (global points, y up) that holds the
// island and the widgets: at most 1100 wide, from max(230, 0.28 H) above the
// bottom edge up to 0.73 H.
QRectF bandFrame(const QRectF& screenFrame);
// The clock's window: 0.62 W wide, the top 27 % of the screen, every edge on
// the nearest backing pixel.
QRectF clockRect(const QRectF& screenFrame, double backingScale);

// ---- Island ---------------------------------------------------------------
inline constexpr double islandPillWidth = 340, islandPillHeight = 60, islandPanelWidth = 380;
// Room for the open panel's lyrics in a band `height` tall (min(H − 266, 132)).
double islandLyricsRoom(double bandHeight);
// The lyrics area exists only with at least 60 points of room.
inline bool islandShowsLyricsArea(double lyricsRoom) { return lyricsRoom >= 60; }
// Uniform scale of the island's stack: min(H / 266, 1) open, min(H / 60, 1) closed.
double islandScale(double bandHeight, bool isPanelOpen);

// ---- Enlarged artwork -----------------------------------------------------
struct ExpandedLayout {
  double coverSide = 0;
  double cardWidth = 0;   // 0 without a card
  double lyricsWidth = 0; // 0 without lyrics
};
ExpandedLayout expandedLayout(const QSizeF& size, bool hasCard, bool hasLyrics);

// ---- Widgets view -----------------------------------------------------------
inline constexpr double playerBelowArtwork = 186.8;  // title, bar and transport under the cover
inline constexpr double statusRowHeight = 52;
inline constexpr double lyricsGap = 72;

struct PlayerColumns {
  double artworkSide = 0;    // a
  double naturalHeight = 0;  // a + 186.8
  double scale = 1;          // s
  double columnWidth = 0;    // a × s
  double lyricsWidth = 0;    // 0 unless the lyrics panel is open
  double spacing = 0;        // 72 with the lyrics panel
};
PlayerColumns playerColumns(const QSizeF& area, bool lyricsPanel);
// The lyrics font: 0.068 × the height, 22…34.
double lyricsFontSize(double height);

struct GlassCardLayout {
  double inner = 0;     // the columns' height inside the card
  double height = 0;    // inner + 64
  double offsetY = 0;   // y down: negative moves the card up
};
GlassCardLayout glassCard(double areaHeight, double cardOffset);
// Black tint of the card: 0 at or below 0, else 0.6 × min(t, 1).
double glassCardTint(double transparency);

// What the widgets panel shows.
enum class WidgetsContent { nothing, statusRowOnly, player };
WidgetsContent widgetsContent(bool isVisible, bool hasReading, bool lockWidgetsEnabled);

// The player column's artwork side in the widgets panel given to the island
// hand-over: the panel height minus 186.8, 120…340, and its scale.
double artworkSideForPanel(double panelHeight);

// ---- Player column ----------------------------------------------------------
// The subtitle under the lock-screen title: the trimmed artist for Music
// itself; else artist, " — " and the source label, or the label alone.
QString titleBlockSubtitle(const NowPlaying& nowPlaying);

// What the position bar shows at `now`.
struct ScrubberReading {
  double position = 0;
  double fraction = 0;
  bool isSeekable = false;
  QString elapsed;    // "1:05"
  QString remaining;  // "-2:25"
  QString accessibilityValue;  // "1:05 de 3:30"
};
ScrubberReading scrubberReading(const NowPlaying& nowPlaying, const QDateTime& now,
                                std::optional<double> dragFraction);
// The drag fraction for a pointer at `x` in a bar `width` wide.
double scrubberFraction(double x, double width);

// ---- Status row -------------------------------------------------------------
QString batterySymbol(const PowerStatus& power);

// ---- Backdrop ---------------------------------------------------------------
enum class BackdropBase { nothing, motion, gradient };
BackdropBase backdropBase(bool showsAnimatedBackdrop, const std::optional<NowPlaying>& reading, bool isVisible,
                          std::optional<double> wallpaperLuminance);

}  // namespace LockScreenLayouts

}  // namespace zazur
