/*
 * Renders cartoon frames into images off screen, through PortalToonView and at instants of the
 * demo script. load() keeps one still per stage style and emits changed() for each new one, while
 * the functions in PortalStageRender keep nothing and hand their images straight to the caller.
 * Both ways end in renderToon().
 */
#include "Zazur/portal/PortalStageStills.h"

#include "core/portal/PortalPreviewModel.h"
#include "core/portal/PortalStyleAttributes.h"

#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalToonView.h"
#include "core/portal/PortalDemoScript.h"

#include <QPainter>

namespace zazur {

namespace {
QImage renderToon(PortalStyle style, const PortalStageInput& input, const QImage* photo, QSizeF size, double scale) {
  // Sized in pixels and never below 1 × 1. With the device pixel ratio set, the painter still
  // works in points: 320 × 200 at scale 2 gives 640 × 400 pixels.
  QImage image((size * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  PortalToonView{style, input, photo}.paint(painter, size);
  return image;
}
}  // namespace

PortalStageStills& PortalStageStills::shared() {
  // Never deleted, so the reference stays valid until the process ends.
  static PortalStageStills* stills = new PortalStageStills;
  return *stills;
}

double PortalStageStills::stillTime(PortalStyle style) {
  return isEdgeToon(style) ? 0 : PortalMiniScreen::stillTime(style);
}

void PortalStageStills::load(PortalStyle style, QSizeF virtualScreen) {
  // The width check also protects the division below.
  if (style == PortalStyle::rainbow || style == PortalStyle::portal || images_.contains(style) ||
      pending.contains(style) || !(virtualScreen.width() > 0))
    return;
  const PortalStageInput input{PortalDemoScript::moment(stillTime(style), style), 0.45, 0.75, virtualScreen, false, 0, 0};
  // A 1440 × 900 screen gives a frame of 320 × 200.
  const QSizeF frame(320, 320 * virtualScreen.height() / virtualScreen.width());
  const QImage image = renderToon(style, input, &PortalSamplePhoto::cgImage(), frame, 1);
  if (image.isNull()) return;
  images_.insert(style, image);
  emit changed();
}

namespace PortalStageRender {

bool hasDevice() {
  static const bool device = qEnvironmentVariable("ZAZUR_LENS_DISABLED") != QLatin1String("1");
  return device;
}

void frames(PortalStyle style, const QImage* photo, double aspect, const std::vector<double>& times, QSizeF size,
            QSizeF screen, bool reduceMotion, double scale, const std::function<void(int, const QImage&)>& receive) {
  for (std::size_t i = 0; i < times.size(); ++i) {
    const PortalStageInput input{PortalDemoScript::moment(times[i], style), 0.45, aspect, screen, reduceMotion, 0, 0};
    const QImage image = renderToon(style, input, photo, size, scale);
    // The index is the position in times, so a skipped null image leaves a gap in the numbers
    // received.
    if (!image.isNull()) receive(int(i), image);
  }
}

std::optional<QImage> still(PortalStyle style, double at, QSizeF size, QSizeF screen) {
  std::optional<QImage> result;
  // The callback runs before frames() returns, which is why it may capture the local result by
  // reference.
  frames(style, &PortalSamplePhoto::cgImage(), 0.75, {at}, size, screen, false, 1,
         [&](int, const QImage& image) { result = image; });
  return result;
}

}  // namespace PortalStageRender

}  // namespace zazur
