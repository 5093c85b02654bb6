#pragma once
// The desktop picture as the desktop's own settings name it: the GNOME
// background settings (also read by Cinnamon-, MATE- and Budgie-style
// desktops through the same schema), read with the `gsettings` tool, or
// Plasma's desktop containments file. The desktop has one picture for every
// screen here (Plasma's first screen's). No subject finder: the cut-out is
// always none. Settings are read again when older than a couple of seconds.

#include "platform/DesktopPictures.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace zazur::platform {

struct DesktopPictureSetting {
  QUrl url;
  QVariantMap options;  // desktopImageScalingKey / desktopImageAllowClippingKey
};

namespace DesktopPictureSettings {
// The setting from `gsettings list-recursively org.gnome.desktop.background`
// output; `dark` picks picture-uri-dark when it is set. None when the
// options say "none" or no picture is named.
std::optional<DesktopPictureSetting> fromGSettings(const QString& listing, bool dark);
// The GNOME picture-options value as option keys.
QVariantMap gnomeOptions(const QString& pictureOption);
// The setting from Plasma's plasma-org.kde.plasma.desktop-appletsrc text; a
// wallpaper package folder is resolved to its largest image.
std::optional<DesktopPictureSetting> fromPlasma(const QString& appletsrc);
// A GVariant text value ('…' with escapes) as plain text.
QString unquote(const QString& value);
}  // namespace DesktopPictureSettings

class DesktopSettingsPictures final : public DesktopPictures {
 public:
  enum class Source { gnome, plasma };
  // The source this session's desktop keeps its picture in; none when it has
  // neither (then the simulated twin stands in).
  static std::optional<Source> detect();
  explicit DesktopSettingsPictures(Source source);

  std::optional<QUrl> desktopImageURL(std::uint32_t screenID) const override;
  QVariantMap desktopImageOptions(std::uint32_t screenID) const override;
  std::optional<QImage> foregroundSubject(const QImage& piece) const override;

 private:
  const std::optional<DesktopPictureSetting>& current() const;
  Source source_;
  mutable QElapsedTimer read_;
  mutable std::optional<DesktopPictureSetting> setting_;
};

}  // namespace zazur::platform
