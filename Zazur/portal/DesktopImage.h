#pragma once
// Reading a desktop picture file: its pixel size, a downscaled copy (for a
// picture holding several images, the one that matches the light or dark
// appearance) and whether reading it would touch a folder the user keeps
// private. Stateless; any thread.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

namespace zazur::DesktopImage {

// The XMP namespace under which dynamic desktop pictures declare which of
// their images belongs to which appearance.
inline constexpr const char* appearanceNamespace = "http://ns.apple.com/namespace/1.0/";

// The picture scaled to at most maxPixelWidth pixels wide, aspect kept, never
// enlarged; none when the file is no readable image.
std::optional<QImage> downscaled(const QUrl& url, int maxPixelWidth, bool dark);
// The longer side of the copy downscaled() makes of a picture of this size.
int thumbnailSide(QSizeF pixelSize, int maxPixelWidth);
// Width and height in pixels of the file's first image.
std::optional<QSizeF> pixelSize(const QUrl& url);
// The image index one metadata tag ("apr", "solar", "h24"; Base64 of a
// property list) names for the appearance.
std::optional<int> appearanceIndex(const QString& tag, const QString& value, bool dark);
// The index the file's XMP metadata names for the appearance.
std::optional<int> appearanceIndex(const QByteArray& fileStart, bool dark);
// Whether reading the file would touch a private folder: the home folder's
// Desktop, Documents and Downloads, its synced cloud folders, and removable
// volumes; not when it lies inside allowedFolder.
bool needsPermission(const QUrl& url, const QString& home, const std::optional<QString>& allowedFolder);
// Whether url lies in folder (equal paths count; a sibling whose name merely
// begins with the folder's does not).
bool inside(const QUrl& url, const QString& folder);

}  // namespace zazur::DesktopImage
