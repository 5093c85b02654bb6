/*
 * Measures how bright a screen's desktop picture is and remembers the answer for the latest url.
 * refresh looks up the url, then answers from reading_ or sends meanLuminance to the background.
 * url_ and reading_ are touched on the main thread only, and a finished measurement is stored only
 * if url_ still matches it.
 */
#include "Zazur/weather/WallpaperTone.h"

#include "Zazur/weather/WallpaperPicture.h"
#include "core/lockscreen/LockInk.h"
#include "core/shell/MainThread.h"
#include "core/shell/RegularFile.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <span>

namespace zazur {

WallpaperTone::WallpaperTone(std::shared_ptr<const platform::DesktopPictures> pictures, QObject* parent)
    : QObject(parent), pictures_(std::move(pictures)) {}

void WallpaperTone::refresh(std::optional<std::uint32_t> screenID, std::function<void(std::optional<double>)> onChange) {
  const auto picture = screenID && pictures_ ? pictures_->desktopImageURL(*screenID) : std::nullopt;
  if (!picture) {
    url_.reset();
    // The outer optional is filled and the inner one empty: the answer is known to be none, so
    // isPending is false.
    reading_ = std::optional<double>();
    onChange(std::nullopt);
    return;
  }
  if (picture == url_) {
    // A failed measurement is remembered as well, so the same url is not read again.
    if (reading_) onChange(*reading_);
    return;
  }
  // Both fields are set before the work starts, so a repeated request finds the measurement under
  // way.
  url_ = picture;
  reading_.reset();
  QPointer<WallpaperTone> self = this;
  const QUrl measured = *picture;
  WallpaperPicture::runInBackground([self, measured, onChange = std::move(onChange)] {
    const auto value = meanLuminance(measured);
    postToMain([self, measured, value, onChange] {
      if (!self || self->url_ != measured) return;  // a later request moved on
      self->reading_ = value;
      onChange(value);
    });
  });
}

std::optional<double> WallpaperTone::meanLuminance(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  // A regular file only (a FIFO named as the picture never blocks the read).
  const auto device = openRegularFileDevice(url.toLocalFile());
  if (!device) return std::nullopt;
  QImageReader reader(device.get());
  if (!reader.canRead()) return std::nullopt;
  if (reader.imageCount() > 1) return std::nullopt;  // a dynamic desktop has no single tone
  const QSize size = reader.size();
  // 6000 × 4000 is decoded at 32 × 21; smaller pictures keep their size.
  if (size.isValid() && std::max(size.width(), size.height()) > 32)
    reader.setScaledSize(size.scaled(32, 32, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage thumbnail = reader.read();
  if (thumbnail.isNull()) return std::nullopt;
  // Catches pictures whose size was not known before decoding.
  if (std::max(thumbnail.width(), thumbnail.height()) > 32)
    thumbnail = thumbnail.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage bitmap(thumbnail.size(), QImage::Format_RGBA8888_Premultiplied);
  // A new QImage holds undefined pixels, and the painter blends transparent parts over what is
  // there.
  bitmap.fill(0);
  {
    QPainter p(&bitmap);
    p.drawImage(QRect(QPoint(0, 0), thumbnail.size()), thumbnail);
  }
  // Rows of RGBA8888 are 4 × width bytes, without padding.
  return lockMeanLuminance(std::span<const std::uint8_t>(bitmap.constBits(), std::size_t(bitmap.sizeInBytes())));
}

}  // namespace zazur
