/*
 * Holds the desktop picture the previews are drawn over, with a painted gradient standing in
 * whenever no picture can be had. A load picks a screen, asks for its picture's location, and
 * reads the file either at once or on a pool thread. Both ways end in `show`, which replaces the
 * image, its size and its key together and then emits `changed`.
 */
#include "Zazur/portal/PortalPreviewWallpaper.h"

#include "Zazur/portal/DesktopImage.h"
#include "core/portal/WallpaperPlacement.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QThreadPool>

namespace zazur {

// Starting from the fallback means there is a picture to draw before the first load.
PortalPreviewWallpaper::PortalPreviewWallpaper(Environment environment)
    : env_(std::move(environment)), image_(fallback()) {}

// Created on first use and never deleted, so it is not destroyed during static teardown at exit.
PortalPreviewWallpaper& PortalPreviewWallpaper::shared() {
  static auto* instance = new PortalPreviewWallpaper();
  return *instance;
}

const QImage& PortalPreviewWallpaper::fallback() {
  static const QImage picture = [] {
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From the top-left to the bottom-right corner.
    QLinearGradient base(0, 0, 320, 240);
    base.setColorAt(0, QColor::fromRgbF(0.22f, 0.30f, 0.48f));
    base.setColorAt(1, QColor::fromRgbF(0.50f, 0.34f, 0.42f));
    p.fillRect(image.rect(), base);
    QRadialGradient glow(QPointF(90, 70), 160);
    glow.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.18f));
    glow.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    p.fillRect(image.rect(), glow);
    return image;
  }();
  return picture;
}

void PortalPreviewWallpaper::load(const std::optional<QString>& readableFolder, bool wait) {
  std::vector<platform::Screen> screens = env_.screens ? env_.screens() : std::vector<platform::Screen>{};
  std::optional<platform::Screen> screen = platform::builtInScreen(screens);
  if (!screen && !screens.empty()) screen = screens.front();
  // Every dead end goes through `show` with nothing, which also drops a picture loaded earlier.
  if (!screen || !screen->displayID || !env_.pictures) return show(std::nullopt, std::nullopt, std::nullopt);
  const auto url = env_.pictures->desktopImageURL(*screen->displayID);
  if (!url) return show(std::nullopt, std::nullopt, std::nullopt);
  // Tested before any read, so a file that needs permission is not opened from here.
  if (DesktopImage::needsPermission(*url, env_.home, readableFolder)) return show(std::nullopt, std::nullopt, std::nullopt);
  const Key key{*url, env_.dark && env_.dark()};
  // The key pairs location with dark mode, so a change in either reads again. An unchanged key
  // returns without emitting `changed`.
  if (loaded_ == key) return;
  const auto shown = [](std::optional<DesktopImage::Picture> picture) {
    return picture ? std::pair(std::optional<QImage>(std::move(picture->image)), std::optional<QSizeF>(picture->pixelSize))
                   : std::pair(std::optional<QImage>(), std::optional<QSizeF>());
  };
  if (wait) {
    auto [image, size] = shown(DesktopImage::read(key.url, maxPixelWidth, key.dark));
    return show(std::move(image), size, key);
  }
  // The worker uses only its captured copies. The QPointer is tested back on the application's
  // thread, in case this object has gone while the file was being read.
  QPointer<PortalPreviewWallpaper> self(this);
  QThreadPool::globalInstance()->start([self, key, shown] {
    auto [image, size] = shown(DesktopImage::read(key.url, maxPixelWidth, key.dark));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, key, image = std::move(image), size] {
          if (self) self->show(image, size, key);
        },
        Qt::QueuedConnection);
  });
}

void PortalPreviewWallpaper::show(std::optional<QImage> image, std::optional<QSizeF> pixelSize, std::optional<Key> key) {
  const bool has = image.has_value();
  // The key is kept only with a picture; after a failed read the next load tries again.
  loaded_ = has ? key : std::nullopt;
  image_ = has ? std::move(*image) : fallback();
  pixelSize_ = has ? pixelSize : std::nullopt;
  emit changed();
}

QRectF PortalPreviewWallpaper::placement(QSizeF size) const {
  // The reported size of the picture is preferred to that of `image_`. For the fallback it is 320
  // × 240.
  const QSizeF imageSize = pixelSize_.value_or(QSizeF(image_.size()));
  return WallpaperPlacement::rect(imageSize, size, WallpaperPlacement::Fit::fill);
}

}  // namespace zazur
