#pragma once
// The text styles and small building blocks the launch windows share.

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace zazur::LaunchText {

// Text sizes in points.
inline constexpr double title2Size = 17, title3Size = 15, headlineSize = 13, bodySize = 13, calloutSize = 12,
                        captionSize = 10;

QFont title2();    // 17 pt semibold
QFont title3();    // 15 pt
QFont headline();  // 13 pt semibold
QFont body();      // 13 pt
QFont callout();   // 12 pt
QFont caption();   // 10 pt
QColor secondaryColor();

// A label; `wraps` lets it take as many lines as it needs.
QLabel* text(const QString& s, const QFont& font, QColor color = QColor(), bool wraps = false);
// Title above a secondary subtitle, leading-aligned, spacing 4.
QWidget* title(const QString& title, const QString& subtitle);
// A symbol 28 points wide beside a wrapping text, aligned at the top, spacing 12.
QWidget* bullet(const QString& symbol, const QString& text);
QFrame* divider();

}  // namespace zazur::LaunchText
