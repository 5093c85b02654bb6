#pragma once
// The phase instants and main paths of the goal, meteor, black-hole, party
// and edge cartoons. Times are seconds after the card's release; points are
// on the cartoon's screen (top-left origin, y downward).

#include "core/portal/Toon.h"

#include <QRectF>

#include <array>
#include <optional>

namespace zazur {

namespace GoalToon {
inline constexpr double duration = 3.2;
inline constexpr double toBall = 0.3;
inline constexpr double kick = 0.45;
inline constexpr double net = 1.0;
inline constexpr double back = 1.1;
struct Window {
  double from, to;
};
inline constexpr Window morph{1.3, 1.5};
inline constexpr double deliver = 1.8;
inline constexpr double sinkStart = 2.4;
double base(QSizeF screen);
std::optional<QPointF> ball(double t, QSizeF screen);
}  // namespace GoalToon

namespace MeteorToon {
inline constexpr double duration = 3.2;
inline constexpr double enter = 0.3;
inline constexpr double impact = 0.9;
inline constexpr double jump = 1.1;
inline constexpr double deliver = 1.8;
inline constexpr double puddleEnd = 2.4;
QPointF top(QSizeF screen);
QPointF puddle(QSizeF screen);
QPointF rock(double t, QSizeF screen);
QPointF photo(double t, QSizeF screen);
}  // namespace MeteorToon

namespace BlackHoleToon {
inline constexpr double duration = 3.2;
inline constexpr double opened = 0.3;
inline constexpr double spiralEnd = 1.1;
inline constexpr double hiccup = 1.4;
inline constexpr double deliver = 1.8;
inline constexpr double closed = 2.4;
inline constexpr std::array<double, 4> objectDelays{0.15, 0.35, 0.55, 0.75};
inline constexpr double objectFlight = 0.85;
struct OnSpiral {
  QPointF point;
  double scale = 1;
};
double radius(QSizeF screen);
QRectF panel(QSizeF screen);
double open(const ToonClock& clock);
double objectSize(QSizeF screen);
double objectReach(QSizeF screen);
double objectStretch(double x);
// Indexes are taken modulo 4; a negative index counts from its magnitude.
QPointF objectStart(int n, QSizeF screen);
OnSpiral object(int n, QSizeF screen, double s);
OnSpiral spiral(QPointF from, QPointF center, double s, double delay, double turns, double end);
}  // namespace BlackHoleToon

namespace PartyToon {
inline constexpr double duration = 3.2;
inline constexpr double descended = 0.35;
inline constexpr std::array<double, 2> hits{0.8, 1.05};
inline constexpr double burst = 1.25;
inline constexpr double deliver = 1.8;
inline constexpr double confettiEnd = 2.6;
struct Falling {
  QPointF point;
  double angle = 0;
};
QPointF pinata(QSizeF screen);
std::optional<double> streamer(int n, double s);
QPointF streamerPoint(int n, double u, QSizeF screen, double entry);
Falling photo(double t, QSizeF screen);
}  // namespace PartyToon

namespace EdgeToon {
inline constexpr double reach = 0.24;
double open(const PortalMoment& moment, bool reduceMotion);
QPointF gate(QSizeF screen, double along);
}  // namespace EdgeToon

}  // namespace zazur
