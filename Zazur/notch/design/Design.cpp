#include "Zazur/notch/design/Design.h"

#include <QFontDatabase>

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
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Inter", "Inter Display"})
      if (families.contains(QLatin1String(name))) return QString::fromLatin1(name);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

double pointSize(const QFont& font) { return font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF(); }

QFont font(double pointSize, Weight weight, bool rounded) {
  Q_UNUSED(rounded);
  QFont f(systemFamily());
  f.setPixelSize(std::max(1, int(std::lround(pointSize))));
  switch (weight) {
    case Weight::regular: f.setWeight(QFont::Normal); break;
    case Weight::medium: f.setWeight(QFont::Medium); break;
    case Weight::semibold: f.setWeight(QFont::DemiBold); break;
    case Weight::bold: f.setWeight(QFont::Bold); break;
  }
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace zazur::Design
