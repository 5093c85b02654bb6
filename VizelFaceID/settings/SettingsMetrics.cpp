/*
 * Supplies the colours, fonts and small drawn symbols that the settings views share, so that one
 * change here alters all their users together. Colours come as one of two complete palettes,
 * chosen by a dark flag that can be read off a widget's own palette. Symbols are looked up by
 * name: a few are stroked here as vector paths that scale with the box, other names go to a
 * painter installed at run time, and a plain dot stands in when that painter is absent or
 * declines. The palettes and the installed painter are the only state, created on first use and
 * kept for the life of the program.
 */
#include "VizelFaceID/settings/SettingsMetrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace vizel {

namespace {
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }
QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }
QColor grey(double v, double a) { return QColor::fromRgbF(float(v), float(v), float(v), float(a)); }
QColor rgb(int r, int g, int b, double a = 1) { return QColor(r, g, b, int(a * 255 + 0.5)); }

// Many entries are translucent and get their final shade from what lies beneath: the dark rowColor
// over a backdrop of 44 gives about 61. A colour added to the struct needs a value in both
// branches, or one appearance keeps the struct's default.
SettingsPalette makePalette(bool dark) {
  SettingsPalette p;
  p.dark = dark;
  if (dark) {
    p.windowTint = rgb(55, 55, 55, 0);
    p.backdropTop = rgb(44, 44, 46);
    p.backdropBottom = rgb(32, 32, 34);
    p.tabBarTint = white(0.15);
    p.tabBarBorder = white(0.16);
    p.selectedPill = white(0.10);
    p.selectedPillBorder = white(0.12);
    p.textPrimary = rgb(238, 238, 238);
    p.textSecondary = rgb(191, 191, 191);
    p.textTertiary = rgb(153, 153, 153);
    p.rowColor = white(0.08);
    p.rowBorder = grey(0.8, 0.12);
    p.neutralButtonFill = white(0.14);
    p.optionPreviewFill = white(0.05);
    p.pickerPillFill = white(0.05);
    p.optionPreviewOuterStroke = grey(0.1, 0.35);
    p.qualityUnrated = white(0.22);
  } else {
    p.windowTint = white(0);
    p.backdropTop = rgb(236, 236, 238);
    p.backdropBottom = rgb(226, 226, 230);
    p.tabBarTint = white(0.5);
    p.tabBarBorder = black(0.08);
    p.selectedPill = white(0.70);
    p.selectedPillBorder = black(0.06);
    p.textPrimary = black(0.85);
    p.textSecondary = black(0.5);
    p.textTertiary = black(0.4);
    p.rowColor = white(0.75);
    p.rowBorder = black(0.15);
    p.neutralButtonFill = black(0.10);
    p.optionPreviewFill = black(0.05);
    p.pickerPillFill = black(0.10);
    p.optionPreviewOuterStroke = black(0);
    p.qualityUnrated = black(0.20);
  }
  return p;
}

// Returned by reference so that the setter can assign into the same slot that painting reads; it
// starts out empty.
SettingsGlyphs::SymbolPainter& installedPainter() {
  static SettingsGlyphs::SymbolPainter painter;
  return painter;
}
}  // namespace

namespace SettingsMetrics {

// Both sets are built on the first call and never change, so callers may keep the reference, as
// the views do. A change of appearance needs another call, since a held reference stays with its
// set.
const SettingsPalette& palette(bool dark) {
  static const SettingsPalette light = makePalette(false);
  static const SettingsPalette darkSet = makePalette(true);
  return dark ? darkSet : light;
}

// Judges by the window colour's lightness, with exactly 0.5 counting as light. A null widget is
// taken as white and so gives false.
bool isDark(const QWidget* widget) {
  const QColor window = widget ? widget->palette().color(QPalette::Window) : QColor(Qt::white);
  return window.lightnessF() < 0.5;
}

QColor accent() { return QColor::fromRgbF(52.f / 255.f, 0.6f, 1.0f); }
QColor destructiveFill() { return rgb(224, 59, 47); }
QColor qualityPoor() { return rgb(255, 84, 84); }
QColor qualityFair() { return rgb(255, 190, 84); }
QColor qualityGood() { return rgb(133, 255, 119); }
QColor optionPreviewShadow() { return black(0.15); }

QFont font(double pointSize, QFont::Weight weight) {
  QFont f;
  // Whole pixels only, rounded to nearest: 12.5 becomes 13.
  f.setPixelSize(int(std::lround(pointSize)));  // one design point is one pixel at scale 1
  f.setWeight(weight);
  return f;
}
QFont headerButtonFont() { return font(13, QFont::Medium); }
QFont tabTitleFont() { return font(13, QFont::Medium); }
QFont rowFont() { return font(13); }
QFont optionLabelFont() { return font(12, QFont::Medium); }
QFont sectionTitleFont() { return font(13, QFont::Medium); }

}  // namespace SettingsMetrics

namespace SettingsGlyphs {

void setSymbolPainter(SymbolPainter painter) { installedPainter() = std::move(painter); }

bool isOwnGlyph(const QString& name) {
  // Keep these names in step with the branches in paint(); the match is exact and case-sensitive.
  static const QStringList own{QStringLiteral("face.outline"), QStringLiteral("flask"), QStringLiteral("space"),
                               QStringLiteral("faceid")};
  return own.contains(name);
}

void paint(QPainter& p, const QRectF& box, const QString& name, const QColor& color, double pointSize) {
  const double s = std::min(box.width(), box.height());
  // The largest centred square: a 40 x 20 box gives a side of 20, starting 10 in from the left.
  // The shapes below are fractions of this side, so they keep their proportions in any box.
  const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The floor of 1.2 keeps small symbols visible; it holds up to a side of 14.4, and a side of 24
  // gets a width of 2.
  QPen pen(color, std::max(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (name == QLatin1String("face.outline") || name == QLatin1String("faceid")) {
    // A face: for "faceid" inside corner brackets, like a scanning frame.
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF face = r.adjusted(s * 0.18, s * 0.12, -s * 0.18, -s * 0.08);
    if (name == QLatin1String("faceid")) {
      const double c = s * 0.28;
      QPainterPath brackets;
      for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks right over left and bit 1 bottom over top, so i = 1 is the top right
        // corner. The signs of dx and dy turn both arms inward.
        const double x = (i % 2) ? r.right() : r.left(), y = (i / 2) ? r.bottom() : r.top();
        const double dx = (i % 2) ? -c : c, dy = (i / 2) ? -c : c;
        brackets.moveTo(x + dx, y);
        brackets.lineTo(x, y);
        brackets.lineTo(x, y + dy);
      }
      p.drawPath(brackets);
      // Replaces the larger outline box so that the features clear the brackets; its width is 0.4
      // of the side.
      face = r.adjusted(s * 0.3, s * 0.28, -s * 0.3, -s * 0.28);
      const double fs = face.width();
      p.drawLine(QPointF(face.left() + fs * 0.2, face.top() + fs * 0.15),
                 QPointF(face.left() + fs * 0.2, face.top() + fs * 0.35));
      p.drawLine(QPointF(face.right() - fs * 0.2, face.top() + fs * 0.15),
                 QPointF(face.right() - fs * 0.2, face.top() + fs * 0.35));
      p.drawLine(QPointF(face.center().x(), face.top() + fs * 0.15), QPointF(face.center().x() - fs * 0.1, face.top() + fs * 0.6));
      QPainterPath smile;
      smile.moveTo(face.left() + fs * 0.15, face.bottom() - fs * 0.2);
      smile.quadTo(face.center().x(), face.bottom() + fs * 0.05, face.right() - fs * 0.15, face.bottom() - fs * 0.2);
      p.drawPath(smile);
    } else {
      p.drawEllipse(face);
      const double fs = face.width();
      // The eyes are filled without an outline; pen and brush are then swapped back, or the smile
      // would be a filled shape with no stroke.
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(face.left() + fs * 0.32, face.top() + face.height() * 0.4), fs * 0.07, fs * 0.07);
      p.drawEllipse(QPointF(face.right() - fs * 0.32, face.top() + face.height() * 0.4), fs * 0.07, fs * 0.07);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      QPainterPath smile;
      smile.moveTo(face.left() + fs * 0.28, face.top() + face.height() * 0.65);
      // The curve only reaches halfway to its control point: with ends at 0.65 and control at 0.82
      // of the height, its lowest point is at 0.735.
      smile.quadTo(face.center().x(), face.top() + face.height() * 0.82, face.right() - fs * 0.28,
                   face.top() + face.height() * 0.65);
      p.drawPath(smile);
    }
  } else if (name == QLatin1String("flask")) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath flask;
    const double neckL = r.left() + s * 0.38, neckR = r.right() - s * 0.38;
    flask.moveTo(neckL, r.top() + s * 0.1);
    flask.lineTo(neckL, r.top() + s * 0.4);
    flask.lineTo(r.left() + s * 0.12, r.bottom() - s * 0.12);
    flask.lineTo(r.right() - s * 0.12, r.bottom() - s * 0.12);
    flask.lineTo(neckR, r.top() + s * 0.4);
    flask.lineTo(neckR, r.top() + s * 0.1);
    p.drawPath(flask);
    p.drawLine(QPointF(neckL - s * 0.06, r.top() + s * 0.1), QPointF(neckR + s * 0.06, r.top() + s * 0.1));
    // The ends are fitted to the sloping walls, which at this height lie about 0.245 of the side
    // in; moving the walls means moving this line too.
    p.drawLine(QPointF(r.left() + s * 0.25, r.bottom() - s * 0.35), QPointF(r.right() - s * 0.25, r.bottom() - s * 0.35));
  } else if (name == QLatin1String("space")) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath bar;
    bar.moveTo(r.left() + s * 0.08, r.center().y() - s * 0.08);
    bar.lineTo(r.left() + s * 0.08, r.center().y() + s * 0.16);
    bar.lineTo(r.right() - s * 0.08, r.center().y() + s * 0.16);
    bar.lineTo(r.right() - s * 0.08, r.center().y() - s * 0.08);
    p.drawPath(bar);
  } else if (!(installedPainter() && installedPainter()(p, box, name, color, pointSize))) {
    // Reached when no painter is installed or it returned false, so an unknown name still leaves a
    // visible mark.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(r.center(), s * 0.18, s * 0.18);
  }
  p.restore();
}

}  // namespace SettingsGlyphs

}  // namespace vizel
