// Renders views to PNG files for a look:
//   QT_QPA_PLATFORM=offscreen zazur-snapshot OUTPUT_FOLDER [name…]
// Without names every view is rendered.

#include "Zazur/notch/design/Brand.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <functional>
#include <map>

using namespace zazur;

namespace {

// The buffer holds twice the logical size and carries a pixel ratio of 2, so callers draw in
// logical units: {640, 360} gives 1280x720 pixels but is still painted as 640x360.
QImage canvas(QSize size, QColor background) {
  QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(background);
  return image;
}

[[maybe_unused]] QImage renderWidget(QWidget& w, QColor background = QColor(0xF2, 0xF2, 0xF2)) {
  QImage image = canvas(w.size(), background);
  w.render(&image);
  return image;
}

std::map<QString, std::function<QImage()>> views() {
  return {
      {"brand-mark",
       [] {
         QImage image = canvas({640, 360}, QColor(0xF2, 0xF2, 0xF2));
         QPainter p(&image);
         Brand::paintMark(p, QRectF(16, 16, 608, 328), std::nullopt);
         return image;
       }},
      {"brand-lockup",
       [] {
         QImage image = canvas({960, 420}, Qt::white);
         QPainter p(&image);
         Brand::paintLockup(p, QRectF(30, 20, 900, 170), Qt::black, std::nullopt);
         // The second lockup is white, so its half of the canvas has to be blackened before it is
         // drawn.
         p.fillRect(QRectF(0, 210, 960, 210), Qt::black);
         Brand::paintLockup(p, QRectF(30, 230, 900, 170), Qt::white, QColor(Qt::white));
         return image;
       }},
      {"brand-menubar",
       [] {
         QImage image = canvas({200, 60}, QColor(0xE8, 0xE8, 0xE8));
         QPainter p(&image);
         // One icon, made for 11, is painted into the rectangles for 11, 22 and 44 to compare how
         // it scales.
         const QIcon icon = Brand::menuBarImage(11);
         icon.paint(&p, QRect(QPoint(20, 24), Brand::menuBarImageSize(11)));
         icon.paint(&p, QRect(QPoint(60, 10), Brand::menuBarImageSize(22)));
         icon.paint(&p, QRect(QPoint(120, 4), Brand::menuBarImageSize(44)));
         return image;
       }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTextStream out(stdout);
  if (argc < 2) {
    out << "usage: zazur-snapshot OUTPUT_FOLDER [name…]\n";
    for (const auto& [name, fn] : views()) out << "  " << name << "\n";
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // The result is not looked at here; a folder that could not be made shows up as a failed save
  // below.
  QDir().mkpath(folder);
  QStringList wanted;
  for (int i = 2; i < argc; ++i) wanted << QString::fromLocal8Bit(argv[i]);
  int written = 0;
  for (const auto& [name, fn] : views()) {
    // A name that matches no view is passed over without a message. If nothing at all gets
    // rendered, the exit code is 1.
    if (!wanted.isEmpty() && !wanted.contains(name)) continue;
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // The first failed save ends the run; pictures written before it stay on disk.
    if (!fn().save(path)) {
      out << "could not write " << path << "\n";
      return 1;
    }
    out << path << "\n";
    ++written;
  }
  return written > 0 ? 0 : 1;
}
