#pragma once
// The brand artwork drawn: the mark filled with its gradient (or one colour),
// the lockup of mark and wordmark, and the menu-bar template image. Every
// drawing scales the design box uniformly and centres it in the frame it gets.

#include "core/shell/BrandPath.h"

#include <QColor>
#include <QIcon>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <optional>

class QPainter;

namespace zazur::Brand {

// Shared paths in design coordinates, built once.
const QPainterPath& markPath();
const QPainterPath& wordmarkPath();

// A path of the commands, no transform applied.
QPainterPath pathOf(const std::vector<BrandPath::Command>& commands);
// `path` (designed in a box of `size`) scaled uniformly by the largest factor
// that fits `rect` and centred in it.
QPainterPath fitted(const QPainterPath& path, const QRectF& rect, BrandPath::Size size);
double fitScale(const QRectF& rect, BrandPath::Size size);
// The largest rectangle of the given aspect ratio (width / height) centred in
// `rect`.
QRectF aspectFit(const QRectF& rect, double aspectRatio);

// The mark's gradient stretched over the box `frame` (the mark's frame): from
// markGradientStart to markGradientEnd in unit coordinates of the box.
QLinearGradient markGradient(const QRectF& frame);
QColor colorOf(std::uint32_t hex);
inline constexpr double markAspectRatio = BrandPath::markSize.width / BrandPath::markSize.height;
inline constexpr double lockupAspectRatio = BrandPath::lockupSize.width / BrandPath::lockupSize.height;

// Drawing, shared by the views and the images.
void paintMark(QPainter& p, const QRectF& frame, std::optional<QColor> tint);
void paintLockup(QPainter& p, const QRectF& frame, const QColor& textColor, std::optional<QColor> markTint);

// Where the lockup puts its two parts inside `frame` (aspect-fitted first).
struct LockupLayout {
  QRectF mark;
  QRectF wordmark;
};
LockupLayout lockupLayout(const QRectF& frame);

// The menu-bar template image: the mark in black, drawn on demand at every
// size it is asked for; marked as a mask so the bar may tint it.
QSize menuBarImageSize(int height);
QIcon menuBarImage(int height);

}  // namespace zazur::Brand

namespace zazur {

// The mark, filled with `tint` or with the gradient.
class ZazurMark : public QWidget {
 public:
  explicit ZazurMark(std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);
  void setTint(std::optional<QColor> tint);
  std::optional<QColor> tint() const { return tint_; }
  QSize sizeHint() const override { return {62, 33}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<QColor> tint_;
};

// Mark and wordmark side by side; the wordmark filled with `textColor`.
class ZazurLockup : public QWidget {
 public:
  explicit ZazurLockup(QColor textColor, std::optional<QColor> markTint = std::nullopt, QWidget* parent = nullptr);
  QColor textColor() const { return textColor_; }
  std::optional<QColor> markTint() const { return markTint_; }
  QSize sizeHint() const override { return {170, 31}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor textColor_;
  std::optional<QColor> markTint_;
};

}  // namespace zazur
