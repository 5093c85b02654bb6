/*
 * Blends an old symbol or text into a new one according to the time since the change. set keeps
 * the outgoing value and the moment it was replaced, and paint works out the current frame from
 * those and the time it receives. No timer runs here: the caller passes times from one clock to
 * set, isAnimating and paint, and repaints for as long as isAnimating holds.
 */
#include "Zazur/notch/design/ContentTransitions.h"

#include "Zazur/notch/design/Design.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zazur {

namespace {

// The first number in a text ("72%" → 72, "-3°" → -3).
std::optional<double> numberIn(const QString& text) {
  static const QRegularExpression number(QStringLiteral("-?\\d+(?:[.,]\\d+)?"));
  const auto match = number.match(text);
  if (!match.hasMatch()) return std::nullopt;
  QString digits = match.captured();
  digits.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = digits.toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

double easeInOut(double u) {
  u = std::clamp(u, 0.0, 1.0);
  // Two parabolas that meet at one half: 0.25 gives 0.125 and 0.75 gives 0.875, so the motion
  // starts and ends slowly.
  return u < 0.5 ? 2 * u * u : 1 - std::pow(-2 * u + 2, 2) / 2;
}

}  // namespace

void SymbolSwap::set(const QString& name, double now) {
  if (name == current_) return;
  // The first symbol leaves the change time far in the past, so it shows at once. A change during
  // a running effect restarts it from the latest symbol.
  if (!current_.isEmpty()) {
    previous_ = current_;
    changedAt_ = now;
  }
  current_ = name;
}

bool SymbolSwap::isAnimating(double now) const { return now - changedAt_ < Symbols::replaceDuration; }

void SymbolSwap::paint(QPainter& painter, const QRectF& box, const Symbols::Style& style, double now) const {
  if (current_.isEmpty()) return;
  const double since = now - changedAt_;
  if (since >= 0 && since < Symbols::replaceDuration && !previous_.isEmpty())
    Symbols::paintReplacing(painter, box, previous_, current_, style, since / Symbols::replaceDuration);
  else
    Symbols::paint(painter, box, current_, style);
}

void NumericRoll::set(const QString& text, double now, std::optional<bool> upwards) {
  if (text == current_) return;
  if (!current_.isEmpty()) {
    const auto before = numberIn(current_), after = numberIn(text);
    // An explicit direction wins. Otherwise equal numbers, or a text without a number, count as
    // upwards; "72%" to "68%" rolls downwards.
    up_ = upwards.value_or(!before || !after || *after >= *before);
    previous_ = current_;
    changedAt_ = now;
  }
  current_ = text;
}

double NumericRoll::progress(double now) const { return std::clamp((now - changedAt_) / duration, 0.0, 1.0); }

bool NumericRoll::isAnimating(double now) const { return progress(now) < 1; }

void NumericRoll::paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QFont& font,
                        double now) const {
  const double u = easeInOut(progress(now));
  if (u >= 1 || previous_.isEmpty()) {
    Design::drawMonospacedDigits(painter, box, alignment, current_, font);
    return;
  }
  // The texts travel one line height; the new one comes from below when the
  // number grows.
  const double travel = QFontMetricsF(font).height() * 0.6;
  // Positive y points down. With a font height of 20 the travel is 12, so halfway through a
  // growing number the old text sits 6 above its place and the new one 6 below, both at half
  // opacity.
  const double sign = up_ ? 1 : -1;
  painter.save();
  // Widened by a full box on either side, so that only the height clips and a text wider than its
  // box keeps its ends.
  painter.setClipRect(box.adjusted(-box.width(), 0, box.width(), 0), Qt::IntersectClip);
  const double opacity = painter.opacity();
  // Multiplies the caller's opacity instead of replacing it, so a view that is fading keeps its
  // fade during the roll.
  painter.setOpacity(opacity * (1 - u));
  Design::drawMonospacedDigits(painter, box.translated(0, -sign * travel * u), alignment, previous_, font);
  painter.setOpacity(opacity * u);
  Design::drawMonospacedDigits(painter, box.translated(0, sign * travel * (1 - u)), alignment, current_, font);
  painter.restore();
}

}  // namespace zazur
