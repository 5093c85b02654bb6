#pragma once
// The small copy of the current desktop picture that the effect picker's
// miniature screens paint, or a built-in gradient while the picture cannot
// (or may not) be read. One shared instance; main thread.

#include "platform/DesktopPictures.h"
#include "platform/Screens.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zazur {

class PortalPreviewWallpaper : public QObject {
  Q_OBJECT
 public:
  struct Environment {
    std::function<std::vector<platform::Screen>()> screens;
    std::shared_ptr<const platform::DesktopPictures> pictures;
    QString home;
    std::function<bool()> dark;  // whether the dark appearance is in effect
  };

  static constexpr int maxPixelWidth = 640;

  explicit PortalPreviewWallpaper(Environment environment = {});
  static PortalPreviewWallpaper& shared();
  // The delegate hands the shared instance the desktop it reads.
  void setEnvironment(Environment environment) { env_ = std::move(environment); }

  static const QImage& fallback();

  const QImage& image() const { return image_; }
  const std::optional<QSizeF>& pixelSize() const { return pixelSize_; }

  // Refreshes the picture from the current desktop picture; with wait the
  // file is read at once, otherwise in the background.
  void load(const std::optional<QString>& readableFolder, bool wait);
  // Where the picture lies, filling a screen of `size`, in unit coordinates.
  QRectF placement(QSizeF size) const;

 signals:
  void changed();

 private:
  struct Key {
    QUrl url;
    bool dark = false;
    bool operator==(const Key&) const = default;
  };
  void show(std::optional<QImage> image, std::optional<QSizeF> pixelSize, std::optional<Key> key);

  Environment env_;
  QImage image_;
  std::optional<QSizeF> pixelSize_;
  std::optional<Key> loaded_;
};

}  // namespace zazur
