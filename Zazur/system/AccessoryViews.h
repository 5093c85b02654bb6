#pragma once
// The small views of accessory alerts, shared by the accessory card, the
// collapsed pill and the player header: the headphone glyph (the model's
// symbol in brushed metal, swaying gently in 3D under a sweeping light
// streak), the listening-mode badge, the ring gauge and the battery bar.
// Each is a paint function of its inputs (and of the animation time), with a
// small widget around it.

#include "core/overlay/AccessoryCard.h"
#include "core/shell/Clock.h"
#include "Zazur/notch/design/Motion.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <optional>

class QPainter;

namespace zazur {

namespace AccessoryColors {
QColor blue();
QColor orange();
QColor violet();
QColor batteryGreen();
QColor batteryYellow();
QColor batteryRed();
// Green above 29, yellow from 15 to 29, red below 15.
QColor battery(int level);
}  // namespace AccessoryColors

// The fill of the mode badge in `box`: grey, blue, orange, or a gradient
// from blue to orange (top-leading to bottom-trailing) for adaptive.
QBrush badgeFill(ListeningMode mode, const QRectF& box);
// The icon colour of a mode label.
QColor modeColor(ListeningMode mode);

// Seconds since 1 January 2001 (UTC): the time of the glyph's timeline.
double referenceSeconds(const QDateTime& date);

namespace HeadphoneMotion {

// Sway w = sin(2π t / 3.2), 0 without a time.
double sway(std::optional<double> t);
// The tilt in degrees (18 × w) about the axis (−0.3 × w, 1, 0).
double tiltDegrees(std::optional<double> t);
// The streak's horizontal offset in unit points: sweeps from −1.1 to 1.1 in
// the first 55 % of every 2.8 s and rests at 1.1 for the rest.
double shineOffset(double t);
// The glyph's 3D tilt at `t` for a glyph of `size`, as a projective map about
// the centre of `box` (perspective 0.5).
QTransform tilt(std::optional<double> t, const QRectF& box);

// Whether the glyph waits for its entrance spring (scale 0.6, transparent).
bool isWaiting(bool entered, bool reduceMotion, bool animates, bool frozen);
// Whether the glyph moves (a timeline redraws it).
bool moves(bool reduceMotion, bool animates, bool frozen);
// The entrance: spring of response 0.45 s and damping fraction 0.55.
const Motion& entranceSpring();

// The metal gradient of the glyph over `box`.
QLinearGradient metal(const QRectF& box);
// The light streak's gradient over `box` at `t`.
QLinearGradient shine(double t, const QRectF& box);

}  // namespace HeadphoneMotion

// Draws one glyph frame: the symbol in metal, with the streak when `t` is
// given, tilted for `t`; `scale` and `opacity` are the entrance's.
void paintHeadphoneGlyph(QPainter& painter, const QRectF& box, const QString& symbolName, std::optional<double> t,
                         double scale = 1, double opacity = 1);

// The mode's symbol in white bold at half the diameter on its fill, ringed
// black (line width 0.08 × d) inside the edge.
void paintModeBadge(QPainter& painter, const QRectF& box, ListeningMode mode);

// The bar, 6 high, as wide as `rect`: the track and the level in a
// horizontal gradient of the battery colour.
void paintBatteryBar(QPainter& painter, const QRectF& rect, const BatteryRing& ring);
// The level capsule's width for an offered width.
double batteryBarFill(double width, int level);

// The ring gauge: its size for the options, and the painting at `topLeft`.
QSizeF batteryRingSize(const BatteryRing& ring, double diameter, bool showsLabel);
void paintBatteryRing(QPainter& painter, const QPointF& topLeft, const BatteryRing& ring, double diameter,
                      double lineWidth, bool showsLabel, bool showsValue);
// The arc's sweep in degrees (clockwise from the top), 0 for no arc.
double batteryRingSweep(int level);
// "Esquerdo, 80%".
QString batteryRingAccessibilityLabel(const BatteryRing& ring);

class HeadphoneGlyph : public QWidget {
 public:
  HeadphoneGlyph(QString symbolName, double size, bool animates, std::optional<double> frozenAt,
                 Clock& clock = Clock::system(), QWidget* parent = nullptr);

  void setReduceMotion(bool reduceMotion);
  void setSymbolName(const QString& name);
  // Whether a timeline redraws the glyph.
  bool isMoving() const;
  // The entrance's scale and opacity now.
  double entranceScale() const;
  double entranceOpacity() const;
  // The animation time of the frame drawn now (none for a still glyph).
  std::optional<double> frameTime() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void refreshTicker();

  QString symbolName_;
  double size_;
  bool animates_;
  std::optional<double> frozenAt_;
  bool reduceMotion_ = false;
  bool entered_ = false;
  Clock& clock_;
  AnimatedScalar scale_;
  AnimatedScalar opacity_;
  QTimer ticker_;
};

class ModeBadge : public QWidget {
 public:
  ModeBadge(ListeningMode mode, double diameter, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ListeningMode mode_;
  double diameter_;
};

class BatteryRingView : public QWidget {
 public:
  BatteryRingView(BatteryRing ring, double diameter, double lineWidth, bool showsLabel, bool showsValue,
                  QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  BatteryRing ring_;
  double diameter_, lineWidth_;
  bool showsLabel_, showsValue_;
};

class BatteryBar : public QWidget {
 public:
  explicit BatteryBar(BatteryRing ring, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {150, 6}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  BatteryRing ring_;
};

}  // namespace zazur
