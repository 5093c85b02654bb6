#pragma once
// The design tokens shared by every view: the two named animations of the
// notch, the system colours and the type faces (Inter stands in for the
// system face).

#include "Zazur/notch/design/Motion.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace zazur {

namespace Design {

// The notch's spring: expansion, collapse and size changes.
// Response 0.3 s, damping fraction 0.86, blend duration 0.06 s.
const Motion& expandSpring();
// Content that fades in or out: ease-in-out over 0.2 s.
const Motion& contentFade();

// The morph animation of the notch: the fade when reduce motion is on,
// the spring otherwise.
inline const Motion& morph(bool reduceMotion) { return reduceMotion ? contentFade() : expandSpring(); }

// System colours (dark appearance).
QColor systemGreen();
QColor systemOrange();
QColor systemRed();
QColor systemYellow();
QColor accent();

inline QColor white(double opacity = 1.0) {
  QColor c(Qt::white);
  c.setAlphaF(float(opacity));
  return c;
}
inline QColor black(double opacity = 1.0) {
  QColor c(Qt::black);
  c.setAlphaF(float(opacity));
  return c;
}

enum class Weight { regular, medium, semibold, bold };

// The system face at `pointSize` (points = device-independent pixels).
// `rounded` asks for the rounded design, which the stand-in face does not
// have; it is accepted so call sites say what they mean.
QFont font(double pointSize, Weight weight = Weight::regular, bool rounded = false);
// Text with monospaced digits: every digit takes the advance of the widest
// one, so that a number that changes (a time, a percentage) keeps its width
// and does not move what is beside it. Other characters keep their own.
double monospacedDigitsWidth(const QFont& font, const QString& text);
// Draws such a text in `box` (one line), aligned as asked, with the
// painter's pen and `font`.
void drawMonospacedDigits(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                          const QFont& font);

// The size in points of a font, whether it was set in points or, as font()
// does, in device-independent pixels (QFont::pointSizeF() is -1 then).
double pointSize(const QFont& font);

// The family name of the system face stand-in.
QString systemFamily();

}  // namespace Design

}  // namespace zazur
