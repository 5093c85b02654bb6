/*
 * Works out which part of a screen's desktop picture lies under a window, then decodes and cuts
 * that part. keyFor comes first and gathers the values the result depends on; load carries the key
 * and the screen's frame to a pool thread, where read does the file and image work, and the
 * outcome returns through postToMain. The geometry is a chain of pure functions: drawnRect places
 * the picture in points, decodeSize turns that into a pixel size, and cutArea maps the window into
 * the decoded picture.
 */
#include "Zazur/weather/WallpaperPicture.h"

#include "core/lockscreen/WallpaperFill.h"
#include "core/shell/MainThread.h"
#include "core/shell/RegularFile.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace zazur {

namespace {

// The smallest whole-pixel rectangle that contains a fractional one.
QRect enclosing(double x, double y, double w, double h) {
  // Near edges round down and far edges round up: x 1.2 with width 2.5 gives left 1 and right 4,
  // so a width of 3.
  const int left = int(std::floor(x)), top = int(std::floor(y));
  const int right = int(std::ceil(x + w)), bottom = int(std::ceil(y + h));
  return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

// With y pointing up, as in Key::window, this is the rectangle's upper edge on the screen.
double maxY(const QRectF& r) { return r.y() + r.height(); }

}  // namespace

// A missing or non-numeric option leaves the answer at true, so an empty map counts as filling.
// Scaling 3 with clipping 0 gives false. The type check keeps out strings, which QVariant would
// otherwise convert to a number.
bool WallpaperPicture::fillsScreen(const QVariantMap& options) {
  auto number = [&](const char* key) -> std::optional<double> {
    const QVariant v = options.value(QString::fromLatin1(key));
    if (!v.isValid()) return std::nullopt;
    const auto type = v.metaType().id();
    if (type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
        type == QMetaType::ULongLong || type == QMetaType::Double || type == QMetaType::Float)
      return v.toDouble();
    return std::nullopt;
  };
  bool fills = true;
  if (auto scaling = number(platform::desktopImageScalingKey)) fills = *scaling == 3;
  if (auto clipping = number(platform::desktopImageAllowClippingKey)) fills = fills && *clipping != 0;
  return fills;
}

std::expected<WallpaperPicture::Key, WallpaperPicture::Failure> WallpaperPicture::keyFor(
    const platform::Screen& screen, const platform::DesktopPictures& pictures, QRectF window, bool wantsDepth) {
  // A url can exist only when displayID is set, which is what lets the options lookup below
  // dereference displayID.
  const auto url = screen.displayID ? pictures.desktopImageURL(*screen.displayID) : std::nullopt;
  if (!url) return std::unexpected(Failure::noPicture);
  if (!fillsScreen(pictures.desktopImageOptions(*screen.displayID))) return std::unexpected(Failure::notFill);
  return Key{*url, window, screen.backingScaleFactor, wantsDepth};
}

QRectF WallpaperPicture::drawnRect(QSize pixelSize, QRectF screenFrame) {
  return WallpaperFill::drawnRect(QSizeF(pixelSize), screenFrame.size());
}

// The drawn size in pixels, rounded up, but never above the stored size: 1512 × 982 points at
// scale 2 ask for 3024, while a picture 2000 pixels wide stays at 2000.
int WallpaperPicture::decodeSize(QSize pixelSize, QRectF drawn, double scale) {
  const double n = std::ceil(std::max(drawn.width(), drawn.height()) * scale);
  return int(std::min(double(std::max(pixelSize.width(), pixelSize.height())), n));
}

QRect WallpaperPicture::cutArea(double decodedWidth, QRectF drawn, QRectF f, QRectF window) {
  // k is decoded pixels per point. The window's y is flipped, because the cut counts down from the
  // top. For a screen of 1000 × 800 at the origin, drawn (0, -100, 1000, 1000) and 2000 decoded
  // pixels, k is 2, and a window at (100, 600) sized 200 × 100 becomes (200, 400) sized 400 × 200.
  const double k = decodedWidth / drawn.width();
  return enclosing((window.x() - f.x() - drawn.x()) * k, (maxY(f) - maxY(window) - drawn.y()) * k, window.width() * k,
                   window.height() * k);
}

std::expected<WallpaperPicture, WallpaperPicture::Failure> WallpaperPicture::read(
    const Key& key, QRectF screenFrame, const platform::DesktopPictures& pictures) {
  if (!key.url.isLocalFile()) return std::unexpected(Failure::unreadable);
  // A regular file only (a FIFO named as the picture never blocks the read).
  const auto device = openRegularFileDevice(key.url.toLocalFile());
  if (!device) return std::unexpected(Failure::unreadable);
  QImageReader reader(device.get());
  reader.setAutoTransform(true);  // the file's orientation applied
  // The stored size; the picture as drawn is the oriented one (a quarter
  // turn swaps its sides). The scaled size is asked in the stored
  // orientation: the reader turns the picture after scaling it.
  const QSize stored = reader.canRead() ? reader.size() : QSize();
  if (!stored.isValid()) return std::unexpected(Failure::unreadable);
  if (reader.imageCount() > 1) return std::unexpected(Failure::dynamic);
  // Rotate90 is a single bit that Qt also sets in the 270° turn and in the mirrored and flipped
  // quarter turns, so one test covers them.
  const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  const QSize pixels = quarterTurn ? stored.transposed() : stored;

  const QRectF drawn = drawnRect(pixels, screenFrame);
  const int decode = decodeSize(pixels, drawn, key.scale);
  // A zero scale ends here, for example.
  if (decode <= 0) return std::unexpected(Failure::unreadable);
  // The reader is only asked to shrink. The square box suits either orientation, and expandedTo
  // keeps a very thin picture from rounding to zero: 10000 × 1 at 3000 would become 3000 × 0.
  if (decode < std::max(pixels.width(), pixels.height()))
    reader.setScaledSize(stored.scaled(decode, decode, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  const QImage thumbnail = reader.read();
  if (thumbnail.isNull()) return std::unexpected(Failure::unreadable);

  // The thumbnail's real width is passed, not decode, which is the height for a portrait picture.
  // The intersection drops what rounding or a window over the edge puts outside, so the piece can
  // be smaller than the window.
  const QRect area = cutArea(thumbnail.width(), drawn, screenFrame, key.window) & thumbnail.rect();
  if (area.isEmpty()) return std::unexpected(Failure::outside);
  WallpaperPicture picture{key, thumbnail.copy(area), std::nullopt};
  if (key.wantsDepth)
    if (auto subject = pictures.foregroundSubject(picture.piece)) picture.subject = keepingDigitsVisible(*subject);
  return picture;
}

std::optional<QImage> WallpaperPicture::keepingDigitsVisible(const QImage& subject) {
  const double w = subject.width(), h = subject.height();
  // For a subject of 400 × 200 this is (100, 60) sized 200 × 120.
  const QRect area = enclosing(0.25 * w, 0.3 * h, 0.5 * w, 0.6 * h) & subject.rect();
  if (area.isEmpty()) return subject;
  QImage bitmap(32, 32, QImage::Format_RGBA8888_Premultiplied);
  bitmap.fill(0);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, 32, 32), subject, area);
  }
  double alpha = 0;
  for (int y = 0; y < 32; ++y) {
    const uchar* line = bitmap.constScanLine(y);
    for (int x = 0; x < 32; ++x) alpha += line[x * 4 + 3];
  }
  // Mean opacity from 0 to 1: 255 is a full alpha byte and 1024 is 32 × 32. A sum of 130560 gives
  // 0.5, which drops the subject.
  const double coverage = alpha / 255.0 / 1024.0;
  if (coverage > 0.35) return std::nullopt;
  return subject;
}

void WallpaperPicture::load(const platform::Screen& screen, const Key& key,
                            std::shared_ptr<const platform::DesktopPictures> pictures, QObject* context,
                            std::function<void(const std::expected<WallpaperPicture, Failure>&)> done) {
  // Copied here so that the worker does not hold on to the caller's screen reference.
  const QRectF frame = screen.frame;
  QPointer<QObject> ctx = context;
  runInBackground([key, frame, pictures, ctx, done = std::move(done)] {
    auto result = pictures ? read(key, frame, *pictures) : std::unexpected(Failure::unreadable);
    postToMain([ctx, result = std::move(result), done] {
      if (ctx) done(result);
    });
  });
}

void WallpaperPicture::runInBackground(std::function<void()> work) {
  // Priority -1 orders the queue only: this work starts after waiting tasks of the default
  // priority 0.
  QThreadPool::globalInstance()->start(std::move(work), -1);
}

}  // namespace zazur
