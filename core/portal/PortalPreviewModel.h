#pragma once
// The numbers behind the effect picker's previews: the style names, the
// moment a frozen tile shows, the miniature screen's layout and the drawn
// phone's gesture clock.

#include "core/portal/PortalStyle.h"
#include "core/portal/PortalStyleAttributes.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <utility>

namespace zazur {

inline constexpr std::array<PortalStyle, 8> allPortalStyles{
    PortalStyle::rainbow, PortalStyle::portal, PortalStyle::rocket, PortalStyle::confetti,
    PortalStyle::volcano, PortalStyle::goal,   PortalStyle::meteor, PortalStyle::blackhole};

// The style's name as the user sees it.
QString portalStyleName(PortalStyle style);

namespace PortalMiniScreen {
// The card of every preview.
inline constexpr double aspect = 0.75;
inline constexpr double along = 0.45;
inline constexpr std::uint64_t seed = 7;
// The moment a frozen tile shows.
double stillTime(PortalStyle style);
// Display points per point of the imagined screen (a width of 0 or less counts as 1).
double scale(QSizeF virtualScreen, QSizeF display);
// The notch on the imagined screen: 0.18 of its width, 22 high, top centre.
QRectF notch(QSizeF virtualScreen);
}  // namespace PortalMiniScreen

// The drawn phone of the showcase (design space 196 × 424, its screen inset
// by 6 on every side; points below are in the screen's coordinates).
namespace PortalPhoneGesture {
inline constexpr QSizeF design{196, 424};
inline constexpr double screenInset = 6;
inline constexpr double releaseAt = 1.4;
inline constexpr int tileCount = 15;
inline constexpr int liftedTile = 7;
// The drag's progress p (0 at rest, 1 at the screen's top edge).
double progress(double t);
QPointF cardCenter(double t);
QPointF tileCenter(int i);
// The tile's gradient, top to bottom (hues above 1 wrap).
std::pair<PortalColor, PortalColor> tileColors(int i);
double lift(double t);   // 0…1, the card's shadow and scale
double fade(double t);   // the card's opacity
double glowLevel(double t);
double glowPhase(double t);  // the glow band's offset, wrapping every 2.5 s
double glowHeight(double t);
double glowOpacity(double t);
// The tap ripple around the finger: diameter and opacity (≤ 0 draws nothing).
double rippleDiameter(double t);
double rippleOpacity(double t);
double fingerOpacity(double t);
}  // namespace PortalPhoneGesture

}  // namespace zazur
