/*
 * Supplies fixed colours and ready-made fonts through small inline functions. Most opaque colours
 * pass through one RGB helper, while the font functions share a builder that joins a cached family
 * name with a size and weight. Nothing is kept between calls except that family name.
 */
#pragma once
// The face-unlock module's palette and type scale. Sizes are points of the
// panel, one device-independent pixel each.

#include <QColor>
#include <QFont>
#include <QFontDatabase>

namespace vizel::VizelTheme {

// Each channel must lie in 0 to 255; outside that, QColor::fromRgb returns an invalid colour.
inline QColor rgb(int r, int g, int b) { return QColor::fromRgb(r, g, b); }

inline QColor accent() { return rgb(52, 153, 255); }
inline QColor accentPale() { return rgb(207, 231, 255); }
inline QColor accentBright() { return rgb(127, 194, 255); }
inline QColor surface() { return rgb(30, 30, 30); }
inline QColor surfaceRaised() { return rgb(50, 50, 50); }
inline QColor panel() { return Qt::black; }
inline QColor textPrimary() { return Qt::white; }
inline QColor textSecondary() { return rgb(148, 148, 148); }
inline QColor textDetail() { return rgb(189, 189, 189); }
inline QColor placeholder() { return rgb(47, 47, 47); }
inline QColor statusGranted() { return rgb(48, 209, 88); }
inline QColor statusDenied() { return rgb(255, 69, 58); }

namespace Font {

// The desktop's counterpart of the system font: Inter when installed.
inline QString family() {
  // Looked up once, on the first call, so that call must come after the QGuiApplication exists; a
  // font installed later is not noticed until restart.
  static const QString name = [] {
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) return QStringLiteral("Inter");
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return name;
}

inline QFont make(double points, QFont::Weight weight) {
  QFont f(family());
  // The size is in pixels, not typographic points, and int() drops a fraction: 12.5 would give 12.
  f.setPixelSize(int(points));
  f.setWeight(weight);
  return f;
}
inline QFont title() { return make(26, QFont::Bold); }
inline QFont button() { return make(13, QFont::Medium); }
inline QFont rowTitle() { return make(13, QFont::Medium); }
inline QFont grantLabel() { return make(12, QFont::DemiBold); }
inline QFont rowDetail() { return make(11, QFont::Normal); }
inline QFont passwordCaption() { return make(12, QFont::Medium); }
inline QFont passwordPlaceholder() { return make(12, QFont::Normal); }
inline QFont instruction() { return make(15, QFont::Medium); }

}  // namespace Font

}  // namespace vizel::VizelTheme
