#pragma once
// Small drawn pieces of the step views: the check mark that draws itself,
// the close button, the too-far chevron, the notice symbol and the face
// glyphs of the intro and the pre-setup step.

#include <QColor>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace vizel {

// The check mark path in a w × h box (y down): (0.16, 0.52) → (0.40, 0.78) →
// (0.86, 0.22), drawn from 0 to `progress` of its length.
class AnimatedCheckmark : public QWidget {
 public:
  AnimatedCheckmark(QColor color, double lineWidth, QWidget* parent = nullptr);
  // Draws itself in 0.28 s (Bézier 0.65, 0 / 0.35, 1).
  void start();
  double progress() const { return progress_; }
  void setProgress(double p);
  static constexpr int drawMilliseconds = 280;
  // Snapshots draw the finished mark at once.
  static inline bool animationsEnabled = true;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  double lineWidth_;
  double progress_ = 0;
  QVariantAnimation animation_;
};

class CloseButton : public QPushButton {
 public:
  explicit CloseButton(std::function<void()> action, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Two upward chevrons that bounce while shown.
class TooFarChevron : public QWidget {
  Q_OBJECT  // so that findChild<TooFarChevron*> finds this one and no other widget

 public:
  explicit TooFarChevron(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVariantAnimation bounce_;
  double offset_ = 0;
};

class NoticeSymbol : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Drawn in place of the two looping help clips when they are not shipped: a
// face outline with a scan arc.
class FaceGlyph : public QWidget {
 public:
  enum class Kind { logo, unlock };
  explicit FaceGlyph(Kind kind, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Kind kind_;
};

}  // namespace vizel
