#pragma once
// The liquid glass surface the notch pill, the edge HUD and the lock-screen
// pills are drawn on, with its companions: the black cap over the hardware
// notch and the glass border.
//
// The window system here has neither a glass layer tree nor a glass view:
// every surface is the visual-effect material, drawn with QPainter.

#include "Zazur/notch/design/Motion.h"
#include "Zazur/notch/design/Shapes.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QVariantMap>
#include <QWidget>

#include <numbers>
#include <optional>

class QPainter;

namespace zazur {

struct GlassStyle {
  double aberration = 5;
  double aberrationHeight = 30;
  double saturation = 1.15;
  double refraction = 1.6;
  double refractionReach = 1.2;
  double shadowOpacity = 0.4;
  double rimAmount = 0.85;
  double rimThickness = 1.2;
  double rimAngle = std::numbers::pi / 2;
  double frost = 0;
  double faceTint = 0;
  std::optional<QColor> tintColor;
  double borderWidth = 0.9;
  QList<QColor> borderColors;
  QPointF borderStart{0.5, 0};  // unit points, y down
  QPointF borderEnd{0.5, 1};

  static const GlassStyle& notchPill();
  static const GlassStyle& edgeHUD();
  static const GlassStyle& lockPill();
  static const GlassStyle& lockIsland();
};

// What one surface renders; equal configurations are ignored before any work.
struct GlassConfiguration {
  double cornerRadius = 0;
  bool squareTop = false;
  double aberration = 0, aberrationHeight = 0, saturation = 0, refraction = 0, refractionReach = 0,
         shadowOpacity = 0, rimAmount = 0, rimThickness = 0, rimAngle = 0, frost = 0, faceTint = 0;
  std::optional<QColor> tintColor;
  std::optional<QSizeF> elementSize;

  static GlassConfiguration make(const GlassStyle& style, double cornerRadius, bool squareTop,
                                 std::optional<QSizeF> elementSize = std::nullopt);
  bool operator==(const GlassConfiguration&) const = default;
};

// The element's rectangle in a surface of `bounds` size, in y-down
// coordinates: the whole surface, or an element of the given size centred
// horizontally with its top on the surface's top edge.
QRectF glassElementRect(const QSizeF& bounds, const std::optional<QSizeF>& elementSize);
// Corner mask of the element: 3 (bottom corners only) with a square top,
// else 15.
int glassCornerMask(bool squareTop);

// The face level and fill colour of the glass filter.
struct GlassFace {
  double level;
  QColor fill;
};
GlassFace glassFace(const GlassConfiguration& config);
// The glass filter's inputs (shadow, blur and refraction, face and
// aberration, bleed) for a configuration, by key.
QVariantMap glassFilterInputs(const GlassConfiguration& config);
// The two rim highlights' angles: rimAngle and rimAngle − π.
std::pair<double, double> rimAngles(const GlassConfiguration& config);

// Draws the visual-effect material of a surface: the element shape filled
// with the dark HUD material and the face tint.
void paintGlassSurface(QPainter& painter, const QRectF& bounds, const GlassConfiguration& config,
                       double opacity = 1.0);

// A standalone glass surface.
class GlassHostView : public QWidget {
  Q_OBJECT
 public:
  explicit GlassHostView(const GlassConfiguration& configuration, QWidget* parent = nullptr);
  // Applies a new configuration; an equal one changes nothing (returns false).
  bool updateConfiguration(const GlassConfiguration& configuration);
  const GlassConfiguration& configuration() const { return config_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  GlassConfiguration config_;
};

// A glass surface of a style and geometry, as views place it.
using GlassView = GlassHostView;

// Size and corner radius that animate together; the glass under the content
// follows every frame and stays in place at opacity 0 while hidden.
class GlassMorph {
 public:
  struct Frame {
    QSizeF size;
    double cornerRadius;
  };
  GlassMorph(QSizeF size = {}, double cornerRadius = 0);
  void setTarget(QSizeF size, double cornerRadius, const Motion& motion, double now);
  void jumpTo(QSizeF size, double cornerRadius);
  Frame frame(double now) const;
  bool isAnimating(double now) const;

 private:
  AnimatedScalar width_, height_, radius_;
};

// The black cap over the hardware notch: black down to 0.78, black at 0.65
// opacity at 0.9, clear at the bottom.
struct NotchBlackCap {
  static QGradientStops stops();
  static void paint(QPainter& painter, const QRectF& rect);
};

// The glass rim: the shape inset by half the border width, stroked along its
// inside with the style's border gradient; nothing when the width is 0.
void paintGlassBorder(QPainter& painter, const QRectF& rect, double cornerRadius, Corners corners,
                      const GlassStyle& style, double opacity);

}  // namespace zazur
