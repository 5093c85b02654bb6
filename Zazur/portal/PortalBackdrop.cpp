/*
 * Gathers what an effect needs to redraw the desktop and writes it into the overlay model. prepare
 * sets the window rectangles before it returns, then looks for the desktop picture, which comes
 * from the one-entry cache or from a pool thread that hands its result back through a queued call.
 * That call refreshes the cache even when the presentation has moved on, but touches the model
 * only if startedAt still equals the value taken at the request.
 */
#include "Zazur/portal/PortalBackdrop.h"

#include "Zazur/portal/DesktopImage.h"
#include "core/portal/WallpaperPlacement.h"
#include "core/portal/WindowMask.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace zazur {
namespace {

// The result is in points: 2880 pixels at a backing scale of 2 give 1440. Without a pixel size the
// decoded image's own size is used, and without an image the size is empty.
QSizeF imageSize(const std::optional<QSizeF>& pixelSize, const std::optional<QImage>& image, double backingScale) {
  if (pixelSize) return *pixelSize / std::max(backingScale, 1e-6);
  return image ? QSizeF(image->size()) : QSizeF(0, 0);
}

}  // namespace

void PortalBackdrop::prepare(PortalOverlayModel& model, const platform::Screen& screen,
                             const std::vector<platform::Screen>& screens, qint64 panelNumber,
                             const std::optional<QString>& readableFolder) {
  // Windows: the Dock strips first, then the window rectangles, 16 in all.
  const double primaryHeight = screens.empty() ? screen.frame.height() : screens.front().frame.height();
  const QRectF frame = screen.frame;
  // Flips the vertical axis about the primary screen's height: with a primary 900 high, a screen
  // spanning y 900 to 1700 gets a top of 900 - 1700 = -800.
  const QRectF serverFrame(frame.x(), primaryHeight - frame.bottom(), frame.width(), frame.height());
  const QList<QVariantMap> windows = env_.windowList ? env_.windowList() : QList<QVariantMap>{};
  const QList<QRectF> strips = WindowMask::dockStrips(frame, screen.visibleFrame);
  model.windows = strips + WindowMask::rects(windows, serverFrame, panelNumber, 16 - int(strips.size()));

  const auto url = screen.displayID && env_.pictures ? env_.pictures->desktopImageURL(*screen.displayID) : std::nullopt;
  if (!url || DesktopImage::needsPermission(*url, env_.home, readableFolder)) {
    model.wallpaper.reset();
    return;
  }
  const QVariantMap options = env_.pictures->desktopImageOptions(*screen.displayID);
  std::optional<int> scaling;
  std::optional<bool> clipping;
  if (options.contains(platform::desktopImageScalingKey)) scaling = options.value(platform::desktopImageScalingKey).toInt();
  if (options.contains(platform::desktopImageAllowClippingKey))
    clipping = options.value(platform::desktopImageAllowClippingKey).toBool();
  const auto fit = WallpaperPlacement::fit(scaling, clipping);
  const bool dark = env_.dark && env_.dark();
  const QSizeF screenSize = frame.size();
  const double scale = screen.backingScaleFactor;

  // The file and the appearance must both match. The placement is worked out again because the
  // screen size, scale and fit may differ from the last call.
  if (cache_ && cache_->url == *url && cache_->dark == dark) {
    model.picture = WallpaperPlacement::rect(imageSize(cache_->pixelSize, cache_->image, scale), screenSize, fit);
    model.wallpaper = cache_->image;
    return;
  }
  const int width = int(frame.width());
  const QDateTime token = model.startedAt;
  QPointer<PortalBackdrop> self(this);
  PortalOverlayModel* target = &model;
  const QUrl file = *url;
  QThreadPool::globalInstance()->start([=] {
    const auto picture = DesktopImage::read(file, width, dark);
    const auto image = picture ? std::optional<QImage>(picture->image) : std::nullopt;
    const auto pixels = picture ? std::optional<QSizeF>(picture->pixelSize) : std::nullopt;
    // The application object as context makes the result run on its thread, so self is tested and
    // cache_ written there, not on the pool thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [=] {
          if (!self) return;
          // A failed read empties the cache, so the next prepare reads the file again.
          self->cache_ = image ? std::optional<Cache>(Cache{file, dark, *image, pixels}) : std::nullopt;
          // The model belongs to the controller that owns this object.
          if (target->startedAt == token) {
            target->picture = WallpaperPlacement::rect(imageSize(pixels, image, scale), screenSize, fit);
            target->wallpaper = image;
            target->notify();
          }
          emit self->loaded();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace zazur
