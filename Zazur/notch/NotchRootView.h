#pragma once
// The root view of one notch panel: the black pill that grows out of the
// camera housing, 640 × 260 points with the pill hanging from the top edge,
// centred. It carries the expanded pages, the in-notch slider or the
// collapsed side content, morphs between their sizes, switches its surface
// between black and glass, keeps the housing black under a glass surface and
// asks to expand on a tap.

#include "Zazur/notch/NotchRootLayout.h"
#include "Zazur/notch/design/FrameTicker.h"
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/PaintCache.h"

#include <QWidget>

#include <functional>

class QPainterPath;

namespace zazur {

class CollapsedNotchView;
class ExpandedNotchView;
class SliderHUDView;

class NotchRootView : public QWidget {
  Q_OBJECT
 public:
  NotchRootView(NotchScreen screen, const NotchPageFactory& pages, NotchActions actions,
                Clock& clock = Clock::system(), QWidget* parent = nullptr);
  ~NotchRootView() override;

  void setState(const NotchViewState& state);

  const NotchScreen& screen() const { return screen_; }
  const NotchRootLayout& layout() const { return layout_; }
  const NotchViewState& state() const { return state_; }
  bool isGlassShown() const { return isGlassShown_; }
  // The pill of the current animation frame, in this view's coordinates.
  QRectF pillRect() const;
  // Settles every animation at once (snapshots, tests).
  void finishAnimations();
  bool isAnimating() const;
  // Lays out and repaints the frame of the clock's current time.
  void refreshFrame() { frame(ticker_.now()); }

  // The part of the panel the pill covers in the current frame (empty while
  // the pill is hidden), for windows that must be shaped to it.
  QRegion paintedRegion() const;

  CollapsedNotchView* collapsedView() const { return collapsed_; }
  SliderHUDView* sliderView() const { return slider_; }
  ExpandedNotchView* expandedView() const { return expanded_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void paintSurface(QPainter& p);
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 signals:
  void paintedRegionChanged(const QRegion& region);

 private:
  bool frame(double now);
  void updateGlass(bool isLiquid);
  void transition(NotchContent from, NotchContent to, double now);
  AnimatedScalar& opacityOf(NotchContent content);

  NotchScreen screen_;
  NotchActions actions_;
  NotchViewState state_;
  NotchRootLayout layout_;
  bool hasState_ = false;
  GlassMorph morph_;
  AnimatedScalar fillOpacity_{1};
  AnimatedScalar rimOpacity_{0};
  AnimatedScalar morphOpacity_{1};
  AnimatedScalar collapsedOpacity_{1};
  AnimatedScalar sliderOpacity_{0};
  AnimatedScalar expandedOpacity_{0};
  AnimatedScalar expandedScale_{1};
  AnimatedScalar backdropOpacity_{0};
  bool isGlassShown_ = false;
  DelayedTask glassHide_;
  bool pressed_ = false;
  QWidget* backdrop_ = nullptr;  // the player backdrop, under the surface
  QWidget* surface_ = nullptr;   // black cap, black fill, rim, calibration outline
  struct SurfaceKey {
    QRectF pill;
    double cornerRadius = 0, fade = 0, fill = 0, rim = 0, capHeight = 0;
    bool operator==(const SurfaceKey&) const = default;
  };
  SurfaceKey surfaceKey_;
  PaintCache surfacePicture_;  // the surface at rest
  QRegion lastRegion_;
  CollapsedNotchView* collapsed_;
  SliderHUDView* slider_;
  ExpandedNotchView* expanded_;
  FrameTicker ticker_;
};

}  // namespace zazur
