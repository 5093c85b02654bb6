/*
 * Holds the stateless calculations behind the lock screen's look: wallpaper brightness, text
 * colour, wallpaper placement and display choice. The mean luminance is the kind of value
 * resolveLockInk() takes, and an absent one leads to light text. Each function works from its
 * arguments alone, so they can be called in any order.
 */
#include "core/lockscreen/LockGlassCard.h"
#include "core/lockscreen/LockInk.h"
#include "core/lockscreen/LockScreenDisplayChoice.h"
#include "core/lockscreen/WallpaperFill.h"

#include <algorithm>

namespace zazur {

std::optional<double> lockMeanLuminance(std::span<const std::uint8_t> rgba) {
  const std::size_t n = rgba.size() / 4;
  if (n == 0) return std::nullopt;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto* p = rgba.data() + i * 4;
    sum += (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
  }
  return sum / double(n);
}

LockInk resolveLockInk(std::optional<double> wallpaperLuminance, bool showsAurora, bool cardEnabled,
                       double glassTransparency) {
  if (!wallpaperLuminance || showsAurora) return LockInk::light;
  // With luminance 0.75 and transparency 0.35 the tint is 0.21, leaving 0.79 × 0.75 = 0.5925 and
  // light text; without the card 0.75 stays above 0.62 and gives dark.
  const double tint = cardEnabled ? LockGlassCard::tintOpacity(glassTransparency) : 0;
  const double effective = (1 - tint) * *wallpaperLuminance;
  return effective > 0.62 ? LockInk::dark : LockInk::light;
}

QRectF WallpaperFill::drawnRect(QSizeF imageSize, QSizeF screenSize) {
  // Written as a negated test so that NaN sizes are caught along with zero ones, before the
  // divisions below.
  if (!(imageSize.width() > 0 && imageSize.height() > 0)) return {QPointF(0, 0), screenSize};
  // A 400 × 300 image on a 1000 × 500 screen scales by 2.5, the larger ratio, to 1000 × 750 and
  // starts at y = -125.
  const double scale =
      std::max(screenSize.width() / imageSize.width(), screenSize.height() / imageSize.height());
  const QSizeF drawn = imageSize * scale;
  return {QPointF((screenSize.width() - drawn.width()) / 2, (screenSize.height() - drawn.height()) / 2), drawn};
}

std::optional<QString> LockScreenDisplayChoice::pick(const QString& chosen, const QStringList& connected,
                                                     const std::optional<QString>& builtIn) {
  if (!chosen.isEmpty() && connected.contains(chosen)) return chosen;
  if (builtIn && connected.contains(*builtIn)) return *builtIn;
  if (connected.isEmpty()) return std::nullopt;
  return connected.first();
}

}  // namespace zazur
