#include "VizelFaceID/onboarding/SweepPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vizel::sweeppixels {

namespace {

// (a × x + b × y) / 256 per channel, rounded, a + b = 256.
inline std::uint32_t mix(std::uint32_t x, std::uint32_t a, std::uint32_t y, std::uint32_t b) {
  std::uint32_t t = (x & 0xff00ff) * a + (y & 0xff00ff) * b + 0x800080;
  t = (t >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b + 0x800080;
  return (x & 0xff00ff00) | t;
}

// Source over, premultiplied: `d` × (255 - alpha of `s`) / 255, rounded as
// QPainter rounds it, plus `s`.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
  const std::uint32_t keep = 255 - (s >> 24);
  std::uint32_t lo = (d & 0xff00ff) * keep, hi = ((d >> 8) & 0xff00ff) * keep;
  lo = ((lo + ((lo >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  hi = (hi + ((hi >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return s + (hi | lo);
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
    // Where the frame is clear, what is there stays.
    const Bytes either = x | y;
    std::uint64_t lanes[2];
    __builtin_memcpy(lanes, &either, 16);
    if ((lanes[0] | lanes[1]) == 0) continue;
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
    out[i] = over(mix(a[i], wa, b[i], wb), out[i]);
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

namespace {

// Where along a row `f(x) = a·x + b` keeps 0 ≤ f < limit: [from, to).
void within(double a, double b, double limit, double& from, double& to) {
  if (std::fabs(a) < 1e-12) {
    if (b < 0 || b >= limit) to = from;
    return;
  }
  double lo = -b / a, hi = (limit - b) / a;
  if (a < 0) std::swap(lo, hi);
  from = std::max(from, lo);
  to = std::min(to, hi);
}

}  // namespace

void drawTransformedOver(const QImage& picture, const QTransform& toInto, double opacity, const Pixels& into) {
  const int w = picture.width(), h = picture.height();
  const auto alpha = std::uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
  if (w < 2 || h < 2 || alpha == 0 || !toInto.isInvertible()) return;
  const QRect rows = toInto.mapRect(QRectF(picture.rect())).toAlignedRect() & into.rect;
  if (rows.isEmpty()) return;
  // Each target pixel's centre taken back into the picture, where pixel i's
  // centre is at i: the four pixels about it are mixed. Past the picture's
  // last row and column there is only its clear edge, so just the samples
  // that fall in [0, w - 1) × [0, h - 1) are worked out.
  const QTransform back = toInto.inverted();
  const double au = back.m11(), av = back.m12();
  const auto* const bits = reinterpret_cast<const std::uint32_t*>(picture.constBits());
  const qsizetype stride = picture.bytesPerLine() / 4;
  constexpr double one = 65536;
  const auto du = std::int32_t(std::lround(au * one)), dv = std::int32_t(std::lround(av * one));
  for (int y = rows.top(); y <= rows.bottom(); ++y) {
    const double bu = back.m21() * (y + 0.5) + back.dx() - 0.5 + au * 0.5;
    const double bv = back.m22() * (y + 0.5) + back.dy() - 0.5 + av * 0.5;
    double from = rows.left(), to = rows.right() + 1;
    within(au, bu, w - 1, from, to);
    within(av, bv, h - 1, from, to);
    if (!(from < to)) continue;
    int x0 = int(std::ceil(from)), x1 = int(std::ceil(to));
    // In fixed point, 16 bits of fraction; the ends are trimmed by the same
    // sums the row is walked with, so no sample falls outside.
    const auto fu0 = std::int64_t(std::llround((au * x0 + bu) * one)), fv0 = std::int64_t(std::llround((av * x0 + bv) * one));
    const auto inside = [&](int x) {
      const std::int64_t u = fu0 + std::int64_t(du) * (x - x0), v = fv0 + std::int64_t(dv) * (x - x0);
      return u >= 0 && v >= 0 && (u >> 16) < w - 1 && (v >> 16) < h - 1;
    };
    const int first = x0;
    while (x0 < x1 && !inside(x0)) ++x0;
    while (x1 > x0 && !inside(x1 - 1)) --x1;
    if (x0 >= x1) continue;
    auto fu = std::int32_t(fu0 + std::int64_t(du) * (x0 - first)), fv = std::int32_t(fv0 + std::int64_t(dv) * (x0 - first));
    auto* out = reinterpret_cast<std::uint32_t*>(into.bits + (y - into.rect.top()) * into.bytesPerLine) - into.rect.left();
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), full = _mm_set1_epi16(256);
    // The left pixel's weight in the low four lanes, the right one's above.
    const __m128i rightLanes = _mm_set_epi16(-1, -1, -1, -1, 0, 0, 0, 0);
    for (int x = x0; x < x1; ++x, fu += du, fv += dv) {
      const std::uint32_t* top = bits + qsizetype(fv >> 16) * stride + (fu >> 16);
      std::uint64_t upper, lower;
      __builtin_memcpy(&upper, top, 8);
      __builtin_memcpy(&lower, top + stride, 8);
      if ((upper | lower) == 0) continue;
      const __m128i wy = _mm_set1_epi16(short((fv >> 8) & 0xff));
      const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi64_si128(qint64(upper)), zero);
      const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(qint64(lower)), zero);
      // Down between the rows, then across, faded on the way.
      const __m128i column = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(full, wy)), _mm_mullo_epi16(b, wy)), half), 8);
      const auto right = short((std::uint32_t((fu >> 8) & 0xff) * alpha + 128) >> 8), left = short(alpha - right);
      const __m128i weights = _mm_add_epi16(_mm_set1_epi16(left), _mm_and_si128(rightLanes, _mm_set1_epi16(short(right - left))));
      __m128i s = _mm_mullo_epi16(column, weights);
      s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(s, _mm_srli_si128(s, 8)), half), 8);
      const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)));
      __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(out[x])), zero);
      d = _mm_add_epi16(_mm_mullo_epi16(d, keep), half);
      d = _mm_srli_epi16(_mm_add_epi16(d, _mm_srli_epi16(d, 8)), 8);
      out[x] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(s, d), zero)));
    }
#else
    for (int x = x0; x < x1; ++x, fu += du, fv += dv) {
      const std::uint32_t* top = bits + qsizetype(fv >> 16) * stride + (fu >> 16);
      if ((top[0] | top[1] | top[stride] | top[stride + 1]) == 0) continue;
      const std::uint32_t wx = (fu >> 8) & 0xff, wy = (fv >> 8) & 0xff;
      const std::uint32_t s = mix(mix(top[0], 256 - wx, top[1], wx), 256 - wy, mix(top[stride], 256 - wx, top[stride + 1], wx), wy);
      out[x] = over(mix(s, alpha, 0, 256 - alpha), out[x]);
    }
#endif
  }
}

}  // namespace vizel::sweeppixels
