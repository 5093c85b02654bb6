#pragma once
// The in-notch replacement of the system's volume and brightness displays:
// one row under the camera housing with an icon or a name, a level bar and
// the level as a number. Drawn only; it takes no input.

#include "Zazur/notch/SliderHUDLayout.h"
#include "Zazur/notch/design/ContentTransitions.h"
#include "Zazur/notch/design/FrameTicker.h"
#include "Zazur/notch/design/Motion.h"

#include <QColor>
#include <QWidget>

namespace zazur {

class SliderHUDView : public QWidget {
  Q_OBJECT
 public:
  explicit SliderHUDView(Clock& clock = Clock::system(), QWidget* parent = nullptr);

  void setPresentation(const OverlayPresentation& presentation, double notchHeight, HUDLabel label,
                       const QColor& fillColor);
  void setContentOpacity(double opacity);
  const SliderHUDLayout& layout() const { return layout_; }
  // The bar's shown fraction (it eases to each new level over 0.15 s).
  double shownFraction() const;
  // The level's text roll (it counts up on every change).
  const NumericRoll& numberRoll() const { return number_; }
  const SymbolSwap& iconSwap() const { return icon_; }
  void finishAnimations() {
    bar_.jumpTo(bar_.target());
    update();
  }

  // Draws the row into `rect` (the pill's area).
  void paintContent(QPainter& painter, const QRectF& rect) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  SliderHUDLayout layout_;
  double notchHeight_ = 32;
  QColor fill_ = Qt::white;
  double opacity_ = 1;
  AnimatedScalar bar_;
  SymbolSwap icon_;
  NumericRoll number_;
  bool hasValue_ = false;
  FrameTicker ticker_;
};

}  // namespace zazur
