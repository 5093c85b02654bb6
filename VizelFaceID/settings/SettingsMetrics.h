#pragma once
// The named fonts, colours and timings of the face-unlock settings window,
// and its glyphs. Colours come in a light and a dark set; the window picks
// the set for the appearance in effect and repaints when it changes.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace vizel {

struct SettingsPalette {
  bool dark = false;
  QColor windowTint, backdropTop, backdropBottom;
  QColor tabBarTint, tabBarBorder, selectedPill, selectedPillBorder;
  QColor textPrimary, textSecondary, textTertiary;
  QColor rowColor, rowBorder, neutralButtonFill, optionPreviewFill, pickerPillFill, optionPreviewOuterStroke;
  QColor qualityUnrated;
};

namespace SettingsMetrics {

const SettingsPalette& palette(bool dark);
// Whether a widget's palette reads as a dark appearance.
bool isDark(const QWidget* widget);

QColor accent();
QColor destructiveFill();
QColor qualityPoor();
QColor qualityFair();
QColor qualityGood();
QColor optionPreviewShadow();

QFont font(double pointSize, QFont::Weight weight = QFont::Normal);
QFont headerButtonFont();
QFont tabTitleFont();
QFont rowFont();
QFont optionLabelFont();
QFont sectionTitleFont();

inline constexpr int tabSelectionMilliseconds = 350;
inline constexpr int stateTransitionMilliseconds = 280;
inline constexpr double disabledOpacity = 0.4;
inline constexpr double groupCornerRadius = 16;
inline constexpr int minimumRowHeight = 44;
inline constexpr double optionSubtitleMaxWidth = 260;

}  // namespace SettingsMetrics

namespace SettingsGlyphs {

// Draws a named symbol centred in `box`. The window's own glyphs (the face,
// the flask, the space bar, the face frame and a few more) are drawn here;
// every other name goes to the painter the application installs (its symbol
// registry), or is drawn as a plain dot when none is installed.
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, double pointSize);
bool isOwnGlyph(const QString& name);

using SymbolPainter = std::function<bool(QPainter&, const QRectF&, const QString&, const QColor&, double)>;
void setSymbolPainter(SymbolPainter painter);

}  // namespace SettingsGlyphs

}  // namespace vizel
