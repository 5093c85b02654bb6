#pragma once
// What a backdrop-based portal effect needs of the user's own desktop: the
// rectangles of the windows on the overlay's screen and the screen's desktop
// picture, downscaled and placed as the system places it, written into the
// overlay model. The picture is read once per file and appearance, away
// from the main thread.

#include "Zazur/portal/PortalOverlayModel.h"
#include "platform/DesktopPictures.h"
#include "platform/Screens.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace zazur {

class PortalBackdrop : public QObject {
  Q_OBJECT
 public:
  struct Environment {
    std::shared_ptr<const platform::DesktopPictures> pictures;
    // The on-screen windows, front to back (layer, alpha, number, owner,
    // bounds as WindowMask reads them); none where the desktop lists none.
    std::function<QList<QVariantMap>()> windowList;
    QString home;
    std::function<bool()> dark;
  };

  struct Cache {
    QUrl url;
    bool dark = false;
    QImage image;
    std::optional<QSizeF> pixelSize;
  };

  explicit PortalBackdrop(Environment environment) : env_(std::move(environment)) {}

  // Fills model.windows at once and model.wallpaper / model.picture at once
  // from the cache or later from a background read (only while the same
  // presentation runs). `screens` is the system's list (the first carries
  // the menu bar).
  void prepare(PortalOverlayModel& model, const platform::Screen& screen, const std::vector<platform::Screen>& screens,
               qint64 panelNumber, const std::optional<QString>& readableFolder);

  const std::optional<Cache>& cache() const { return cache_; }

 signals:
  void loaded();

 private:
  Environment env_;
  std::optional<Cache> cache_;
};

}  // namespace zazur
