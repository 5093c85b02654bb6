#pragma once
// The mean luminance of a screen's desktop picture, for the ink of the
// lock-screen widgets: measured at most once per picture file, away from the
// main thread, and reported to the caller. Main thread only.

#include "platform/DesktopPictures.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zazur {

class WallpaperTone : public QObject {
 public:
  explicit WallpaperTone(std::shared_ptr<const platform::DesktopPictures> pictures, QObject* parent = nullptr);

  // Reports the luminance (0 black … 1 white; none without a usable
  // picture) of the screen's picture: at once when it is known, later when
  // it has to be measured, or not at all when this picture's measurement is
  // already under way for an earlier request.
  void refresh(std::optional<std::uint32_t> screenID, std::function<void(std::optional<double>)> onChange);

  // The mean luminance of a picture file through a thumbnail of at most 32
  // pixels; none for a file that cannot be read or holds several images.
  static std::optional<double> meanLuminance(const QUrl& url);

  std::optional<QUrl> url() const { return url_; }
  bool isPending() const { return !reading_.has_value(); }

 private:
  std::shared_ptr<const platform::DesktopPictures> pictures_;
  std::optional<QUrl> url_;
  std::optional<std::optional<double>> reading_;  // none: a measurement is in flight
};

}  // namespace zazur
