#pragma once
// The two content transitions the heads-up views use when a value changes
// in place: the symbol-replace effect (the old symbol shrinks and fades out
// while the new one grows in) and the numeric-text roll (the old text slides
// out and the new one in, upwards when the number grows, downwards when it
// shrinks). Each keeps the previous value and when it changed; the views
// draw through them and keep ticking while they animate.

#include "Zazur/notch/design/Symbols.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace zazur {

class SymbolSwap {
 public:
  // The symbol to show from `now`; a different one starts the effect (the
  // first one appears at once).
  void set(const QString& name, double now);
  // Shows `name` at once, without the effect.
  void reset(const QString& name) {
    current_ = name;
    previous_.clear();
    changedAt_ = -1e9;
  }
  void paint(QPainter& painter, const QRectF& box, const Symbols::Style& style, double now) const;
  bool isAnimating(double now) const;
  const QString& current() const { return current_; }

 private:
  QString current_;
  QString previous_;
  double changedAt_ = -1e9;
};

class NumericRoll {
 public:
  static constexpr double duration = 0.3;  // seconds

  // The text to show from `now`; a different one starts the roll, upwards
  // when its number is larger than the old one's (or when either has none),
  // or always in the direction given.
  void set(const QString& text, double now, std::optional<bool> upwards = std::nullopt);
  // Shows `text` at once, without the roll.
  void reset(const QString& text) {
    current_ = text;
    previous_.clear();
    changedAt_ = -1e9;
  }
  // Draws in `box` (one line) with monospaced digits, clipped to the box's
  // height, aligned as asked, with the painter's pen.
  void paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QFont& font, double now) const;
  bool isAnimating(double now) const;
  const QString& current() const { return current_; }
  // The roll's progress at `now` (1 when settled) and its direction.
  double progress(double now) const;
  bool rollsUp() const { return up_; }

 private:
  QString current_;
  QString previous_;
  double changedAt_ = -1e9;
  bool up_ = true;
};

}  // namespace zazur
