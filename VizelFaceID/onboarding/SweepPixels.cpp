#include "VizelFaceID/onboarding/SweepPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vizel::sweeppixels {

namespace {

// (a × x + b × y) / 256 per channel, rounded, a + b = 256.
inline std::uint32_t mix(std::uint32_t x, std::uint32_t a, std::uint32_t y, std::uint32_t b) {
  std::uint32_t t = (x & 0xff00ff) * a + (y & 0xff00ff) * b + 0x800080;
  t = (t >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b + 0x800080;
  return (x & 0xff00ff00) | t;
}

// Sixteen bytes at a time, widened to sixteen bits: the vertical blend of two
// rows, which the compiler turns into vector code on every target.
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Words = std::uint16_t __attribute__((vector_size(32)));

// Two rows blended by `weightB` (of 256) and laid over `out`: source over,
// premultiplied, four pixels at a time (in one register where the processor
// has 256-bit integer vectors, chosen when the program loads).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("avx2", "default")]]
#endif
void blendRowsOver(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t weightB, std::uint32_t* out, int count) {
  const auto wa = std::uint16_t(256 - weightB), wb = std::uint16_t(weightB);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    Bytes x, y;
    __builtin_memcpy(&x, a + i, 16);
    __builtin_memcpy(&y, b + i, 16);
    const Words s = (__builtin_convertvector(x, Words) * wa + __builtin_convertvector(y, Words) * wb + 128) >> 8;
    const Words alpha = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    Bytes under;
    __builtin_memcpy(&under, out + i, 16);
    // d × (255 - sa) / 255, rounded as QPainter rounds it.
    Words d = __builtin_convertvector(under, Words) * (255 - alpha) + 128;
    d = (d + (d >> 8)) >> 8;
    const Bytes r = __builtin_convertvector(s + d, Bytes);
    __builtin_memcpy(out + i, &r, 16);
  }
  for (; i < count; ++i) {
    const std::uint32_t s = mix(a[i], wa, b[i], wb), keep = 255 - (s >> 24);
    std::uint32_t lo = (out[i] & 0xff00ff) * keep, hi = ((out[i] >> 8) & 0xff00ff) * keep;
    lo = ((lo + ((lo >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    hi = (hi + ((hi >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    out[i] = s + (hi | lo);
  }
}

}  // namespace

void scaleUpOver(const QImage& from, double factor, const QRect& area, QImage& into, QPoint origin) {
  scaleUpOver(from, factor, area, Pixels{into.bits(), into.bytesPerLine(), into.rect().translated(origin)});
}

void scaleUpOver(const QImage& from, double factor, const QRect& area, const Pixels& into) {
  const QRect target = area & into.rect;
  if (target.isEmpty() || from.isNull() || factor <= 0) return;
  const int w = from.width(), h = from.height();
  // Where each column samples `from`, as a smooth drawImage does: the
  // centres line up, and samples past the edge repeat the edge.
  struct Tap {
    int left, right;
    std::uint32_t weight;
  };
  const auto tap = [&](int at, int size) {
    const double s = (at + 0.5) / factor - 0.5;
    if (s <= 0) return Tap{0, 0, 0};
    if (s >= size - 1) return Tap{size - 1, size - 1, 0};
    const int i = int(s);
    return Tap{i, i + 1, std::uint32_t(std::lround((s - i) * 256)) & 0x1ff};
  };
  std::vector<Tap> columns(std::size_t(target.width()));
  for (int x = 0; x < target.width(); ++x) columns[std::size_t(x)] = tap(target.left() + x, w);
  // The two rows of `from` in use, scaled up across.
  std::vector<std::uint32_t> rows[2] = {std::vector<std::uint32_t>(columns.size()), std::vector<std::uint32_t>(columns.size())};
  int held[2] = {-1, -1};
  const auto across = [&](int j) -> const std::uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (held[k] == j) return rows[k].data();
    const int k = held[0] < held[1] ? 0 : 1;  // the row further up is done with
    held[k] = j;
    const auto* line = reinterpret_cast<const std::uint32_t*>(from.constScanLine(j));
    auto* out = rows[k].data();
    for (std::size_t x = 0; x < columns.size(); ++x) {
      const Tap& t = columns[x];
      out[x] = t.weight == 0 ? line[t.left] : mix(line[t.left], 256 - t.weight, line[t.right], t.weight);
    }
    return out;
  };
  for (int y = target.top(); y <= target.bottom(); ++y) {
    const Tap t = tap(y, h);
    auto* out = reinterpret_cast<std::uint32_t*>(into.bits + (y - into.rect.top()) * into.bytesPerLine) +
                (target.left() - into.rect.left());
    const std::uint32_t* upper = across(t.left);
    const std::uint32_t* lower = t.weight == 0 ? upper : across(t.right);
    blendRowsOver(upper, lower, t.weight, out, int(columns.size()));
  }
}

}  // namespace vizel::sweeppixels
