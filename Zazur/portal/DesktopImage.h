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

// Pictures larger than this are refused unread: far beyond any desktop
// picture, and the header's claim is checked before a pixel is decoded.
inline constexpr qint64 maxFileBytes = qint64(512) * 1024 * 1024;
// An 8K screen shows 33 million pixels; a picture may be twice that.
inline constexpr qint64 maxPixels = 64 * 1024 * 1024;

struct Picture {
  QImage image;       // at most maxPixelWidth wide, aspect kept, never enlarged
  QSizeF pixelSize;   // width and height of the file's first image
};
// The picture file read once: a regular file (links followed to one) within
// maxFileBytes, whose image is within maxPixels; for a picture holding
// several images, the one that matches the appearance. None when the file is
// anything else or no readable image. Blocks while it decodes: call it off
// the GUI thread.
std::optional<Picture> read(const QUrl& url, int maxPixelWidth, bool dark);
// The longer side of the copy downscaled() makes of a picture of this size.
int thumbnailSide(QSizeF pixelSize, int maxPixelWidth);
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
