#pragma once
// The desktop picture of each screen and how the system draws it, and the
// cut-out of a picture's foreground subject. Simulated here: pictures and
// options are set per screen; the subject finder finds nothing unless told.

#include <QImage>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace zazur::platform {

// Option keys of desktopImageOptions: the image scaling (a number; 3 is
// "proportionally up or down") and whether clipping is allowed (a number
// read as a boolean).
inline constexpr const char* desktopImageScalingKey = "NSWorkspaceDesktopImageScalingKey";
inline constexpr const char* desktopImageAllowClippingKey = "NSWorkspaceDesktopImageAllowClippingKey";

class DesktopPictures {
 public:
  virtual ~DesktopPictures() = default;
  // The file of the screen's desktop picture; none when there is none.
  virtual std::optional<QUrl> desktopImageURL(std::uint32_t screenID) const = 0;
  virtual QVariantMap desktopImageOptions(std::uint32_t screenID) const = 0;
  // The picture's foreground subject on a transparent background, the size
  // of `piece`; none when no subject is found. Any thread.
  virtual std::optional<QImage> foregroundSubject(const QImage& piece) const = 0;
};

class SimulatedDesktopPictures final : public DesktopPictures {
 public:
  std::optional<QUrl> desktopImageURL(std::uint32_t screenID) const override {
    auto it = pictures.find(screenID);
    return it == pictures.end() ? std::nullopt : std::optional<QUrl>(it->second);
  }
  QVariantMap desktopImageOptions(std::uint32_t screenID) const override {
    auto it = options.find(screenID);
    return it == options.end() ? QVariantMap() : it->second;
  }
  std::optional<QImage> foregroundSubject(const QImage& piece) const override {
    return subjectFinder ? subjectFinder(piece) : std::nullopt;
  }

  std::map<std::uint32_t, QUrl> pictures;
  std::map<std::uint32_t, QVariantMap> options;
  std::function<std::optional<QImage>(const QImage&)> subjectFinder;  // must be thread-safe
};

}  // namespace zazur::platform
