/*
 * Supplies the shared motions, colours and fonts, and draws text whose digits all take the same
 * width. Fonts come from one family, chosen on first use and kept from then on. Measuring and
 * drawing share the same digit cell, the advance of the font's widest digit, so a width measured
 * here matches what is drawn and a number doesn't jitter as its digits change.
 */
#include "Zazur/notch/design/Design.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zazur::Design {

const Motion& expandSpring() {
  static const Motion spring = Motion::spring(0.3, 0.86, 0.06);
  return spring;
}

const Motion& contentFade() {
  static const Motion fade = Motion::easeInOut(0.2);
  return fade;
}

QColor systemGreen() { return QColor(48, 209, 88); }
QColor systemOrange() { return QColor(255, 159, 10); }
QColor systemRed() { return QColor(255, 69, 58); }
QColor systemYellow() { return QColor(255, 214, 10); }
QColor accent() { return QColor(10, 132, 255); }

QString systemFamily() {
  // Runs once, on the first call, which must come after the application object exists because the
  // font database depends on it. The names are tried in order before the system's general font.
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Inter", "Inter Display"})
      if (families.contains(QLatin1String(name))) return QString::fromLatin1(name);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

namespace {
double digitAdvance(const QFontMetricsF& fm) {
  double widest = 0;
  for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, fm.horizontalAdvance(QChar(c)));
  return widest;
}
}  // namespace

double monospacedDigitsWidth(const QFont& font, const QString& text) {
  const QFontMetricsF fm(font);
  const double digit = digitAdvance(fm);
  double width = 0;
  // With a digit cell of 8 and a percent sign of 11, "72%" and "11%" both measure 27.
  for (const QChar c : text) width += c.isDigit() ? digit : fm.horizontalAdvance(c);
  return width;
}

void drawMonospacedDigits(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                          const QFont& font) {
  const QFontMetricsF fm(font);
  const double digit = digitAdvance(fm);
  const double total = monospacedDigitsWidth(font, text);
  // Left and top are the fallbacks when the alignment names no other edge or centre.
  double x = box.left();
  if (alignment & Qt::AlignRight) x = box.right() - total;
  else if (alignment & Qt::AlignHCenter) x = box.center().x() - total / 2;
  double top = box.top();
  if (alignment & Qt::AlignBottom) top = box.bottom() - fm.height();
  else if (alignment & Qt::AlignVCenter) top = box.center().y() - fm.height() / 2;
  // Drawing at a point places the text's baseline there, not its top, so the ascent is added.
  const double baseline = top + fm.ascent();
  painter.save();
  painter.setFont(font);
  for (const QChar c : text) {
    const double advance = c.isDigit() ? digit : fm.horizontalAdvance(c);
    // A digit sits centred in its cell.
    const double inset = c.isDigit() ? (digit - fm.horizontalAdvance(c)) / 2 : 0;
    // Each character is drawn on its own, because drawing the whole string would use the font's
    // own digit widths.
    painter.drawText(QPointF(x + inset, baseline), QString(c));
    x += advance;
  }
  painter.restore();
}

// A font sized in pixels reports -1 as its point size, so the pixel size is asked first; fonts
// made by font() take this path.
double pointSize(const QFont& font) { return font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF(); }

QFont font(double pointSize, Weight weight, bool rounded) {
  Q_UNUSED(rounded);
  QFont f(systemFamily());
  // The size is rounded to whole pixels, 11.5 becoming 12, and held at 1 or more because QFont
  // rejects a pixel size of zero or less.
  f.setPixelSize(std::max(1, int(std::lround(pointSize))));
  switch (weight) {
    case Weight::regular: f.setWeight(QFont::Normal); break;
    case Weight::medium: f.setWeight(QFont::Medium); break;
    case Weight::semibold: f.setWeight(QFont::DemiBold); break;
    case Weight::bold: f.setWeight(QFont::Bold); break;
  }
  // Unhinted glyphs keep their designed shapes and spacing instead of snapping to the pixel grid.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace zazur::Design
