#pragma once
// Still pictures of the stage styles' cartoons for the effect picker's tiles,
// each rendered once from the same cartoon the overlay draws, at a chosen
// instant of the demo gesture; and offline renders of cartoon frames.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/PortalStyle.h"

#include <QImage>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace zazur {

class PortalStageStills : public QObject {
  Q_OBJECT

 public:
  static PortalStageStills& shared();

  // The instant of the demo gesture each stage style's still is taken at.
  static double stillTime(PortalStyle style);

  const QMap<PortalStyle, QImage>& images() const { return images_; }
  // Renders the style's still once (320 points wide, the virtual screen's
  // proportions); the edge styles get none.
  void load(PortalStyle style, QSizeF virtualScreen);
  QSet<PortalStyle> pending;

 signals:
  void changed();

 private:
  QMap<PortalStyle, QImage> images_;
};

namespace PortalStageRender {
// "ZAZUR_LENS_DISABLED" = "1" keeps the GPU device absent (read once); the
// renders below never need it.
bool hasDevice();
void frames(PortalStyle style, const QImage* photo, double aspect, const std::vector<double>& times, QSizeF size,
            QSizeF screen, bool reduceMotion, double scale, const std::function<void(int, const QImage&)>& receive);
std::optional<QImage> still(PortalStyle style, double at, QSizeF size, QSizeF screen);
}  // namespace PortalStageRender

}  // namespace zazur
