/*
 * Averages Rec. 709 luma over packed four-byte RGBA pixels with integer sums, dividing only at the
 * end.
 */
#include "core/lockscreen/LockInk.h"

#include <cstdint>

namespace zazur::LockInk {

std::optional<double> meanLuminance(const QByteArray& rgba) {
  const qsizetype pixels = rgba.size() / 4;
  if (pixels == 0) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(rgba.constData());
  // In ten-thousandths, so that white gives exactly 1.
  std::uint64_t sum = 0;
  for (qsizetype i = 0; i < pixels; ++i, b += 4) sum += 2126u * b[0] + 7152u * b[1] + 722u * b[2];
  // The weights add up to 10,000, so a white pixel contributes 10,000 × 255 = 2,550,000.
  return double(sum) / 2'550'000.0 / double(pixels);
}

}  // namespace zazur::LockInk
