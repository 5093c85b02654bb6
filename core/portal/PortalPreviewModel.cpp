/*
 * Computes the preview numbers as pure functions of a style, a size, a tile index or a time in
 * seconds. The drawn gesture runs on one clock: ripple and lift share the first 0.2 s, the drag
 * eases from 0.2 to 1.3 s, and at releaseAt the card, its fade and the glow switch to formulas of
 * the time since release.
 */
#include "core/portal/PortalPreviewModel.h"

#include "core/portal/PortalMoment.h"

#include <algorithm>
#include <cmath>

namespace zazur {

QString portalStyleName(PortalStyle style) {
  switch (style) {
    case PortalStyle::rainbow: return QStringLiteral("Arco-íris");
    case PortalStyle::portal: return QStringLiteral("Portal");
    case PortalStyle::rocket: return QStringLiteral("Foguete");
    case PortalStyle::confetti: return QStringLiteral("Festa");
    case PortalStyle::volcano: return QStringLiteral("Vulcão");
    case PortalStyle::goal: return QStringLiteral("Gol");
    case PortalStyle::meteor: return QStringLiteral("Meteoro");
    case PortalStyle::blackhole: return QStringLiteral("Buraco negro");
  }
  return {};
}

namespace PortalMiniScreen {

double stillTime(PortalStyle style) {
  switch (style) {
    case PortalStyle::rainbow:
    case PortalStyle::portal: return 1.7;
    case PortalStyle::rocket: return 4.5;
    case PortalStyle::confetti: return 4.0;
    case PortalStyle::volcano: return 3.3;
    case PortalStyle::goal: return 3.6;
    case PortalStyle::meteor: return 2.65;
    case PortalStyle::blackhole: return 4.1;
  }
  return 1.7;
}

double scale(QSizeF virtualScreen, QSizeF display) {
  const double w = virtualScreen.width() > 0 ? virtualScreen.width() : 1;
  return display.width() / std::max(w, 1.0);
}

QRectF notch(QSizeF virtualScreen) {
  const double w = 0.18 * virtualScreen.width();
  return {(virtualScreen.width() - w) / 2, 0, w, 22};
}

}  // namespace PortalMiniScreen

namespace PortalPhoneGesture {

double progress(double t) {
  const double s = portal::unit((t - 0.2) / 1.1);
  return s * s * (3 - 2 * s);
}

QPointF cardCenter(double t) {
  const double p = progress(t);
  // Starts on the lifted tile: tileCenter(7) is column 1, row 2, so (99, 219). At progress 1 the
  // card is at (88.2, 6.4).
  double y = 219 - 212.6 * p;
  if (t >= releaseAt) {
    // The extra rise is 0 at release, so the card does not jump; 0.1 s later it is 16 + 9 = 25
    // points higher.
    const double d = t - releaseAt;
    y -= 160 * d + 900 * d * d;
  }
  return {99 - 10.8 * p, y};
}

QPointF tileCenter(int i) { return {39.0 + 60 * (i % 3), 99.0 + 60 * (i / 3)}; }

std::pair<PortalColor, PortalColor> tileColors(int i) {
  return {PortalColor::hsb(0.13 * i, 0.45, 0.7), PortalColor::hsb(0.13 * i + 0.08, 0.5, 0.45)};
}

double lift(double t) { return t < releaseAt ? std::clamp(t / 0.2, 0.0, 1.0) : 1.0; }
double fade(double t) { return t < releaseAt ? 1.0 : std::max(0.0, 1 - (t - releaseAt) / 0.35); }

double glowLevel(double t) {
  // The drag brings the level to 0.92; release steps it up to 1, from where it falls to 0 within
  // 0.6 s.
  if (t < releaseAt) return 0.92 * progress(t);
  return std::max(0.0, 1 - (t - releaseAt) / 0.6);
}
double glowPhase(double t) {
  const double v = 0.4 * t;
  return v - std::trunc(v);
}
double glowHeight(double t) { return 18 + 50 * glowLevel(t); }
double glowOpacity(double t) { return 0.2 + 0.8 * glowLevel(t); }

double rippleDiameter(double t) { return 30 + 30 * t / 0.2; }
double rippleOpacity(double t) { return t < 0.25 ? 0.5 * (1 - t / 0.2) : 0.0; }
double fingerOpacity(double t) { return t < releaseAt ? 1.0 : 0.0; }

}  // namespace PortalPhoneGesture
}  // namespace zazur
