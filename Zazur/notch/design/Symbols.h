#pragma once
// The system symbols the views name ("speaker.wave.3.fill", "airpods"…),
// drawn with glyphs of the Material icon font or with paths of our own.
// Every symbol name used in the code must be registered here; a test scans
// the sources for names that are not.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace zazur {

namespace Symbols {

// How a registered name is drawn.
struct Glyph {
  QString name;          // the system symbol name
  QString material;      // the Material icon name, empty for a drawn symbol
  char32_t codepoint;    // its codepoint in the Material icon font, 0 when drawn
  QColor multicolor;     // the colour of the multicolour rendering (invalid: the foreground)
};

bool isRegistered(const QString& name);
std::optional<Glyph> glyph(const QString& name);
QStringList registeredNames();

// The Material font family, and whether the font is installed.
QString iconFamily();
bool isIconFontAvailable();

struct Style {
  QColor color = Qt::white;
  double pointSize = 13;          // the size of the surrounding text
  std::optional<double> variableValue;  // 0…1 for symbols with levels
  bool multicolor = false;
};

// The glyph that stands for `name` at a variable value (for example the
// speaker with fewer waves at a low volume).
QString resolvedName(const QString& name, std::optional<double> variableValue);

// Draws the symbol centred in `box`. An unknown name draws a question mark
// (and logs once).
void paint(QPainter& painter, const QRectF& box, const QString& name, const Style& style);

// The replace transition between two symbols at progress u (0…1): the old
// one shrinks and fades out while the new one grows in.
inline constexpr double replaceDuration = 0.2;  // seconds
void paintReplacing(QPainter& painter, const QRectF& box, const QString& from, const QString& to, const Style& style,
                    double u);

// The square side the symbol takes at a text size.
double side(double pointSize);

}  // namespace Symbols

}  // namespace zazur
