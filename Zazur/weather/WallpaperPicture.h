#pragma once
// The piece of a screen's desktop picture under an area of the screen, at
// the screen's pixel resolution, with the picture's cut-out foreground
// subject when depth is wanted: the lock-screen clock stands between the
// two. Names the reason when the effect cannot work. Holds no state.

#include "core/shell/Enum.h"
#include "platform/DesktopPictures.h"
#include "platform/Screens.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace zazur {

struct WallpaperPicture {
  enum class Failure { noPicture, notFill, unreadable, dynamic, outside };

  // What was asked for; equal keys need no reload.
  struct Key {
    QUrl url;         // the screen's desktop picture
    QRectF window;    // the area, global points, y up
    double scale = 1; // pixels per point
    bool wantsDepth = false;
    bool operator==(const Key&) const = default;  // a NaN scale equals nothing
  };

  Key key;
  QImage piece;                   // the picture under key.window, in the screen's pixels
  std::optional<QImage> subject;  // the piece's subject on transparency, the same size

  // The key for a screen, or why there is none (noPicture, notFill). Main thread.
  static std::expected<Key, Failure> keyFor(const platform::Screen& screen, const platform::DesktopPictures& pictures,
                                            QRectF window, bool wantsDepth);
  // Whether the system draws the picture so that it fills the screen.
  static bool fillsScreen(const QVariantMap& desktopImageOptions);
  // Reads the piece in the background and hands the result to `done` on the
  // main thread (nothing once `context` is gone): unreadable, dynamic or
  // outside on failure. A failed subject cut-out only leaves the subject out.
  static void load(const platform::Screen& screen, const Key& key,
                   std::shared_ptr<const platform::DesktopPictures> pictures, QObject* context,
                   std::function<void(const std::expected<WallpaperPicture, Failure>&)> done);
  // The image work of load, on the calling thread.
  static std::expected<WallpaperPicture, Failure> read(const Key& key, QRectF screenFrame,
                                                       const platform::DesktopPictures& pictures);

  // The geometry of the piece: where the picture lies on the screen (points,
  // relative to the screen), the decode size (longer side, pixels), and the
  // area to cut from a decoded picture of `decodedWidth` pixels (its pixels,
  // origin top left).
  static QRectF drawnRect(QSize pixelSize, QRectF screenFrame);
  static int decodeSize(QSize pixelSize, QRectF drawn, double scale);
  static QRect cutArea(double decodedWidth, QRectF drawn, QRectF screenFrame, QRectF window);

  // The subject, unless it covers more than 35 % of the digits' area (the
  // middle half of the width, 30 % to 90 % of the height).
  static std::optional<QImage> keepingDigitsVisible(const QImage& subject);

  // Image work away from the main thread, at low priority.
  static void runInBackground(std::function<void()> work);
};

}  // namespace zazur

ZAZUR_RAW_ENUM_TABLE(zazur::WallpaperPicture::Failure, {zazur::WallpaperPicture::Failure::noPicture, "no picture file"},
                     {zazur::WallpaperPicture::Failure::notFill, "not drawn to fill the screen"},
                     {zazur::WallpaperPicture::Failure::unreadable,
                      "unreadable (deleted, or in a folder macOS protects)"},
                     {zazur::WallpaperPicture::Failure::dynamic, "dynamic (several images in one file)"},
                     {zazur::WallpaperPicture::Failure::outside, "the clock area falls outside the picture"});
