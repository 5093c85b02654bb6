#pragma once
// The content of the closed pill: a picture left of the camera housing
// (symbol, artwork, glyph, badge or ring gauge) and a value right of it
// (percentage, short text, level bar or waveform). Taps go to the root view.

#include "Zazur/notch/CollapsedNotchLayout.h"
#include "Zazur/notch/design/ContentTransitions.h"
#include "Zazur/notch/design/FrameTicker.h"
#include "Zazur/notch/design/Motion.h"

#include <QImage>
#include <QWidget>

namespace zazur {

class CollapsedNotchView : public QWidget {
  Q_OBJECT
 public:
  explicit CollapsedNotchView(Clock& clock = Clock::system(), QWidget* parent = nullptr);

  void setState(const NotchViewState& state, QSizeF notchSize);
  void setContentOpacity(double opacity);
  const CollapsedLayout& layout() const { return layout_; }
  // The in-place transitions of the two sides (0 leading, 1 trailing).
  const SymbolSwap& symbolSwap(int side) const { return symbols_[side]; }
  const NumericRoll& numberRoll(int side) const { return texts_[side]; }
  void finishAnimations() {
    crossFade_.jumpTo(1);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintLayout(QPainter& p, const CollapsedLayout& layout, double opacity) const;
  // `live` is the side (0 leading, 1 trailing) of the current layout, whose
  // in-place changes animate; -1 for the layout fading out.
  void paintSide(QPainter& p, const CollapsedSide& side, const QRectF& box, bool trailing, int live) const;
  static QString sideText(const CollapsedSide& side);
  bool changesInPlace(double now) const;
  // The waveform symbol sweeps: it needs frames.
  bool sweeps() const;

  CollapsedLayout layout_;
  CollapsedLayout previous_;
  AnimatedScalar crossFade_{1};
  QSizeF notchSize_{200, 32};
  double sideWidth_ = 0;
  double opacity_ = 1;
  QList<double> levels_;
  bool isPlaying_ = false;
  QByteArray artworkKey_;
  QImage artwork_;
  SymbolSwap symbols_[2];  // leading, trailing
  NumericRoll texts_[2];
  FrameTicker ticker_;
};

// Drawing of the small pictures the collapsed pill shows; other views use
// them too.
namespace NotchGlyphs {
void artwork(QPainter& p, const QRectF& box, const QImage& image, double cornerRadius);
void ring(QPainter& p, const QRectF& box, std::optional<double> fraction, const QColor& tint, double lineWidth,
          bool dimmed, const QString& centre);
}  // namespace NotchGlyphs

}  // namespace zazur
