#include "VizelFaceID/onboarding/SweepPixels.h"

#include "core/pixels/PixelRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZAZUR_SWEEP_AVX2 1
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

void scaleUpOver(const QImage& from, double factor, const QRegion& area, QImage& into, QPoint origin) {
  scaleUpOver(from, factor, area, Pixels{into.bits(), into.bytesPerLine(), into.rect().translated(origin)});
}

namespace {

// Where target pixel `at` samples `size` pixels scaled up `factor` times, as
// a smooth drawImage does: the centres line up, and samples past the edge
// repeat the edge (size ≥ 2).
zazur::pixels::Tap tapAt(int at, double factor, int size) {
  const double s = (at + 0.5) / factor - 0.5;
  if (s <= 0) return {0, 0};
  if (s >= size - 1) return {size - 2, 256};
  const int i = int(s);
  return {i, quint32(std::lround((s - i) * 256))};
}

// Each row of the target in `area`: the two rows of `from` about it, scaled
// up across, handed to `row` with the lower one's weight and where the row
// goes. The columns' taps are worked out once for all of the area's rects.
template <typename Row, typename TwoRows = std::nullptr_t>
void scaleUp(const QImage& from, double factor, const QRegion& area, const Pixels& into, Row row, TwoRows twoRows = nullptr) {
  const QRegion region = area & into.rect;
  if (region.isEmpty() || from.width() < 2 || from.height() < 2 || factor <= 0) return;
  const QRect bound = region.boundingRect();
  zazur::pixels::Columns columns;
  columns.resize(bound.width());
  for (int x = 0; x < bound.width(); ++x) columns.set(x, tapAt(bound.left() + x, factor, from.width()));
  // The two rows of `from` in use, scaled up across all the columns: the
  // rects come row by row, so each row is scaled up once.
  std::vector<std::uint32_t> rows[2] = {std::vector<std::uint32_t>(std::size_t(bound.width())),
                                        std::vector<std::uint32_t>(std::size_t(bound.width()))};
  int held[2] = {-1, -1};
  for (const QRect& target : region) {
    const int left = target.left() - bound.left();
    // Row j, keeping row `keep` if it is held (the rects of a band each
    // start again at its top).
    const auto across = [&](int j, int keep) -> const std::uint32_t* {
      for (int k = 0; k < 2; ++k)
        if (held[k] == j) return rows[k].data() + left;
      const int k = held[0] == keep ? 1 : held[1] == keep ? 0 : held[0] < held[1] ? 0 : 1;
      held[k] = j;
      columns.widen(reinterpret_cast<const std::uint32_t*>(from.constScanLine(j)), rows[k].data());
      return rows[k].data() + left;
    };
    const auto rowAt = [&](int y) {
      return reinterpret_cast<std::uint32_t*>(into.bits + (y - into.rect.top()) * into.bytesPerLine) +
             (target.left() - into.rect.left());
    };
    for (int y = target.top(); y <= target.bottom(); ++y) {
      const zazur::pixels::Tap t = tapAt(y, factor, from.height());
      const std::uint32_t* upper = t.weight == 256 ? across(t.index + 1, -1) : across(t.index, t.index + 1);
      const std::uint32_t* lower = t.weight == 0 || t.weight == 256 ? upper : across(t.index + 1, t.index);
      if constexpr (!std::is_same_v<TwoRows, std::nullptr_t>) {
        // The next row from the same two rows of `from`, in the same pass.
        if (y < target.bottom() && t.weight != 0 && t.weight != 256) {
          const zazur::pixels::Tap next = tapAt(y + 1, factor, from.height());
          if (next.index == t.index && next.weight != 0 && next.weight != 256) {
            twoRows(upper, lower, t.weight, next.weight, rowAt(y), rowAt(y + 1), target.width());
            ++y;
            continue;
          }
        }
      }
      row(upper, lower, t.weight == 256 ? 0 : t.weight, rowAt(y), target.width());
    }
  }
}

}  // namespace

void scaleUpOver(const QImage& from, double factor, const QRegion& area, const Pixels& into) {
  scaleUp(from, factor, area, into, blendRowsOver);
}

void scaleUpIntoClear(const QImage& from, double factor, const QRegion& area, const Pixels& into) {
  scaleUp(from, factor, area, into, zazur::pixels::mixRowsIntoClear, zazur::pixels::mixTwoRowsIntoClear);
}

QRegion litArea(const QImage& frame, double pointsPerPixel) {
  const int w = frame.width(), h = frame.height();
  if (w == 0 || h == 0) return {};
  // Runs of lit pixels closer than this are one stretch.
  constexpr int gap = 4;
  const double p = pointsPerPixel;
  // The columns of each row that are not clear.
  std::vector<std::uint8_t> lit(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y));
    for (int x = 0; x < w; ++x) lit[std::size_t(y) * std::size_t(w) + std::size_t(x)] = row[x] != 0;
  }
  std::vector<QRect> rects;
  std::vector<std::pair<int, int>> runs, above;
  std::vector<std::uint8_t> reached(static_cast<std::size_t>(w));
  std::size_t aboveFrom = 0;
  for (int band = 0; band < h; ++band) {
    // The points of this row sample the frame's rows above and below it too.
    const std::uint8_t* middle = lit.data() + std::size_t(band) * std::size_t(w);
    const std::uint8_t* up = band > 0 ? middle - w : middle;
    const std::uint8_t* down = band + 1 < h ? middle + w : middle;
    for (int x = 0; x < w; ++x) reached[std::size_t(x)] = up[x] | middle[x] | down[x];
    runs.clear();
    int start = -1, end = -1;
    for (int x = 0; x < w; ++x) {
      if (!reached[std::size_t(x)]) continue;
      if (start >= 0 && x - end > gap) {
        runs.emplace_back(start, end);
        start = -1;
      }
      if (start < 0) start = x;
      end = x;
    }
    if (start >= 0) runs.emplace_back(start, end);
    const int top = int(std::floor(band * p)), bottom = int(std::floor((band + 1) * p));
    // A row lit as the one above it lengthens its stretches.
    if (!runs.empty() && runs == above) {
      for (std::size_t i = aboveFrom; i < rects.size(); ++i) rects[i].setBottom(bottom - 1);
      continue;
    }
    above = runs;
    aboveFrom = rects.size();
    // A pixel's light reaches half a pixel beyond its neighbours' centres.
    for (const auto& [first, last] : runs)
      rects.emplace_back(QPoint(int(std::floor((first - 0.5) * p)) - 1, top),
                         QPoint(int(std::ceil((last + 1.5) * p)) + 1 - 1, bottom - 1));
  }
  QRegion area;
  area.setRects(rects.data(), int(rects.size()));
  return area;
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

#if defined(ZAZUR_SWEEP_AVX2)
// (a × (256 − w) + b × w) / 256 in each 16-bit lane, rounded, for w < 256
// given as w × 128: the same as a + (b − a) × w / 256 rounded down, which
// one rounding multiply gives.
__attribute__((target("avx2"))) inline __m256i down(__m256i a, __m256i b, __m256i w128) {
  return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w128));
}

// The left and right pixel of each 128-bit half weighted by its lanes of
// `weights` picked by `pick`, and summed into the half's low four lanes.
__attribute__((target("avx2"))) inline __m256i across(__m256i column, __m256i weights, __m256i pick) {
  const __m256i s = _mm256_mullo_epi16(column, _mm256_shuffle_epi8(weights, pick));
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(s, _mm256_srli_si256(s, 8)), _mm256_set1_epi16(128)), 8);
}

// A row of drawTransformedOver four target pixels at a time, where the
// processor has 256-bit integer vectors: each pixel's upper and lower pair of
// picture pixels read, mixed and laid over the target with the same sums, so
// the pixels are the same as one at a time. From `x` to at most `x1`; the
// first pixel it did not do, with `fuAt` and `fvAt` moved there.
__attribute__((target("avx2"))) int drawRowWide(const std::uint32_t* bits, int width, qsizetype stride, std::int32_t& fuAt,
                                                std::int32_t& fvAt, std::int32_t du, std::int32_t dv, std::uint32_t alpha,
                                                std::uint32_t* out, int x, int x1) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
  const __m128i steps = _mm_set_epi32(3, 2, 1, 0), byte = _mm_set1_epi32(0xff), fraction = _mm_set1_epi32(0xff << 7);
  const __m128i alphas = _mm_set1_epi32(int(alpha)), rounding = _mm_set1_epi32(128);
  // Each pixel's 16-bit weight over its four channels (or its pair's
  // eight), for the pixels of the unpacked low (0 and 2) and high (1 and 3)
  // halves.
  const __m256i pickLow = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5,
                                           4, 5);
  const __m256i pickHigh = _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6,
                                            7, 6, 7);
  const __m256i pairLow = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11,
                                           10, 11, 10, 11);
  const __m256i pairHigh = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 12, 13, 12, 13, 12, 13, 12, 13, 14, 15,
                                            14, 15, 14, 15, 14, 15);
  // Kept here, not through the references, which the stores to the target
  // could alias; the four pixels' places moved along as vectors.
  std::int32_t fu = fuAt, fv = fvAt;
  __m128i u = _mm_add_epi32(_mm_set1_epi32(fu), _mm_mullo_epi32(steps, _mm_set1_epi32(du)));
  __m128i v = _mm_add_epi32(_mm_set1_epi32(fv), _mm_mullo_epi32(steps, _mm_set1_epi32(dv)));
  const __m128i du4 = _mm_set1_epi32(4 * du), dv4 = _mm_set1_epi32(4 * dv);
  for (; x + 4 <= x1; x += 4, fu += 4 * du, fv += 4 * dv, u = _mm_add_epi32(u, du4), v = _mm_add_epi32(v, dv4)) {
    __m256i upper, lower;
    const int row = fv >> 16, first = fu >> 16, last = (fu + 3 * du) >> 16, from = std::min(first, last);
    if (row == (fv + 3 * dv) >> 16 && std::abs(last - first) <= 6 && from + 8 <= width) {
      // All four in one row of the picture, within eight of its pixels (as
      // on a streak that is not turned far): those read at once and each
      // pixel's pair picked from them.
      const __m256i pick = _mm256_add_epi32(
          _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_sub_epi32(_mm_srai_epi32(u, 16), _mm_set1_epi32(from))),
                                      _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)),
          _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1));
      const std::uint32_t* top = bits + qsizetype(row) * stride + from;
      upper = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)), pick);
      lower = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + stride)), pick);
    } else {
      // Each pixel's pairs read one by one: on this kind of processor that
      // is quicker than a gather.
      const std::uint32_t* a0 = bits + qsizetype(fv >> 16) * stride + (fu >> 16);
      const std::uint32_t* a1 = bits + qsizetype((fv + dv) >> 16) * stride + ((fu + du) >> 16);
      const std::uint32_t* a2 = bits + qsizetype((fv + 2 * dv) >> 16) * stride + ((fu + 2 * du) >> 16);
      const std::uint32_t* a3 = bits + qsizetype((fv + 3 * dv) >> 16) * stride + ((fu + 3 * du) >> 16);
      const auto pair = [](const std::uint32_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); };
      upper = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(pair(a0), pair(a1))),
                                      _mm_unpacklo_epi64(pair(a2), pair(a3)), 1);
      lower = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(pair(a0 + stride), pair(a1 + stride))),
                                      _mm_unpacklo_epi64(pair(a2 + stride), pair(a3 + stride)), 1);
    }
    const __m256i either = _mm256_or_si256(upper, lower);
    if (_mm256_testz_si256(either, either)) continue;
    // Down between the rows: pixels 0 and 2 in the low halves, 1 and 3 high;
    // each pixel's weight (the fraction's top eight bits) times 128.
    const __m128i wy32 = _mm_and_si128(_mm_srli_epi32(v, 1), fraction);
    const __m256i wy = _mm256_broadcastsi128_si256(_mm_packs_epi32(wy32, wy32));
    const __m256i columnLow =
        down(_mm256_unpacklo_epi8(upper, zero), _mm256_unpacklo_epi8(lower, zero), _mm256_shuffle_epi8(wy, pickLow));
    const __m256i columnHigh =
        down(_mm256_unpackhi_epi8(upper, zero), _mm256_unpackhi_epi8(lower, zero), _mm256_shuffle_epi8(wy, pickHigh));
    // Across, faded on the way.
    const __m128i right = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(_mm_and_si128(_mm_srli_epi32(u, 8), byte), alphas), rounding), 8);
    const __m128i left = _mm_sub_epi32(alphas, right);
    const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right));
    const __m256i weights = _mm256_broadcastsi128_si256(pairs);
    // Pixels 0 and 1 in the low half, 2 and 3 in the high one.
    const __m256i s =
        _mm256_unpacklo_epi64(across(columnLow, weights, pairLow), across(columnHigh, weights, pairHigh));
    const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255),
                                          _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3)));
    auto* target = reinterpret_cast<__m128i*>(out + x);
    // d × keep / 255 rounded as QPainter rounds it, (t + t / 256) / 256 with
    // t = d × keep + 128, which is t × 257 / 65536.
    const __m256i d = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(target)), keep), half), _mm256_set1_epi16(257));
    const __m256i packed = _mm256_packus_epi16(_mm256_add_epi16(s, d), zero);
    _mm_storeu_si128(target, _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0))));
  }
  fuAt = fu;
  fvAt = fv;
  return x;
}
#endif

}  // namespace

void prefetch(const QImage& picture) {
  const auto* bytes = reinterpret_cast<const char*>(picture.constBits());
  for (qsizetype at = 0, size = picture.sizeInBytes(); at < size; at += 64) __builtin_prefetch(bytes + at);
}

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
#if defined(ZAZUR_SWEEP_AVX2)
    if (zazur::pixels::hasWideRegisters()) x0 = drawRowWide(bits, w, stride, fu, fv, du, dv, alpha, out, x0, x1);
#endif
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
