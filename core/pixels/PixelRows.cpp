#include "core/pixels/PixelRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif


namespace zazur::pixels {

namespace {

// a·ga + b·gb over 256 in each of the four channels (ga + gb ≤ 256).
inline quint32 mix(quint32 a, quint32 b, quint32 ga, quint32 gb) {
  const quint32 rb = ((((a & 0xff00ff) * ga + (b & 0xff00ff) * gb + 0x800080) >> 8) & 0xff00ff);
  const quint32 ag = ((((a >> 8) & 0xff00ff) * ga + ((b >> 8) & 0xff00ff) * gb + 0x800080) & 0xff00ff00);
  return rb | ag;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZAZUR_PIXELS_AVX2 1
// Four target columns at a time where the processor has 256-bit integer
// vectors, with the same sums as two at a time; from `x`, the first column
// it did not do.
template <typename Tap, typename Weights>
__attribute__((target("avx2"))) int widenWide(const quint32* line, const Tap* taps, const Weights* weights, quint32* out, int x,
                                              int to) {
  const __m256i half = _mm256_set1_epi16(128);
  const auto pair = [&](int at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + taps[at].index)); };
  for (; x + 4 <= to; x += 4) {
    // Columns x and x + 1 in the halves of one register, x + 2 and x + 3 in
    // the other, each with its two weights over its pair.
    const __m256i m0 = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pair(x), pair(x + 1))),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x)));
    const __m256i m1 = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pair(x + 2), pair(x + 3))),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x + 2)));
    // Columns x and x + 2 in the low half, x + 1 and x + 3 in the high one.
    const __m256i sum = _mm256_unpacklo_epi64(_mm256_add_epi16(m0, _mm256_srli_si256(m0, 8)),
                                              _mm256_add_epi16(m1, _mm256_srli_si256(m1, 8)));
    const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(sum, half), 8), sum);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1)));
  }
  return x;
}
#endif

}  // namespace

void Columns::resize(int width) {
  taps_.resize(std::size_t(width));
  weights_.resize(std::size_t(width));
}

void Columns::set(int x, Tap tap) {
  taps_[std::size_t(x)] = tap;
  // The tap's two weights, four channels each, for the pair it mixes.
  const auto f = qint16(tap.weight), g = qint16(256 - tap.weight);
  weights_[std::size_t(x)] = {{g, g, g, g, f, f, f, f}};
}

void Columns::widen(const quint32* line, quint32* out) const { widen(line, out, 0, size()); }

void Columns::widen(const quint32* line, quint32* out, int from, int to) const {
  const int width = to;
  int x = from;
#if defined(ZAZUR_PIXELS_AVX2)
  if (hasWideRegisters()) x = widenWide(line, taps_.data(), weights_.data(), out, x, width);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const auto pair = [&](int at) {
    const __m128i pixels =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + taps_[std::size_t(at)].index)), zero);
    return _mm_mullo_epi16(pixels, _mm_load_si128(reinterpret_cast<const __m128i*>(&weights_[std::size_t(at)])));
  };
  for (; x + 2 <= width; x += 2) {
    const __m128i m0 = pair(x), m1 = pair(x + 1);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(m0, m1), _mm_unpackhi_epi64(m0, m1)), half);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero));
  }
#endif
  for (; x < width; ++x) {
    const Tap c = taps_[std::size_t(x)];
    out[x] = mix(line[c.index], line[c.index + 1], 256 - c.weight, c.weight);
  }
}

namespace {

#if defined(ZAZUR_PIXELS_AVX2)
// Eight pixels at a time where the processor has 256-bit integer vectors
// (most do), from `i`; the pixels it did. (x × (256 − f) + y × f + 128) / 256
// for f < 256 given as f × 128: x + (y − x) × f / 256 rounded down, the same
// sum, which one rounding multiply gives.
__attribute__((target("avx2"))) inline __m256i mixedWide(__m256i x, __m256i toY, __m256i f128) {
  return _mm256_add_epi16(x, _mm256_mulhrs_epi16(toY, f128));
}

__attribute__((target("avx2"))) int mixRowsWide(const quint32* a, const quint32* b, quint32 f, quint32* out, int i, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fw = _mm256_set1_epi16(short(f << 7));
  for (; i + 8 <= n; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    if (_mm256_testz_si256(_mm256_or_si256(x, y), _mm256_or_si256(x, y))) continue;
    const __m256i xl = _mm256_unpacklo_epi8(x, zero), xh = _mm256_unpackhi_epi8(x, zero);
    const __m256i low = mixedWide(xl, _mm256_sub_epi16(_mm256_unpacklo_epi8(y, zero), xl), fw);
    const __m256i high = mixedWide(xh, _mm256_sub_epi16(_mm256_unpackhi_epi8(y, zero), xh), fw);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
  }
  return i;
}

// Two target rows from the same two rows at once, by f and g: the rows are
// read and widened once for both.
__attribute__((target("avx2"))) int mixTwoRowsWide(const quint32* a, const quint32* b, quint32 f, quint32 g, quint32* out,
                                                   quint32* next, int i, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fw = _mm256_set1_epi16(short(f << 7)), gw = _mm256_set1_epi16(short(g << 7));
  for (; i + 8 <= n; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    if (_mm256_testz_si256(_mm256_or_si256(x, y), _mm256_or_si256(x, y))) continue;
    const __m256i xl = _mm256_unpacklo_epi8(x, zero), xh = _mm256_unpackhi_epi8(x, zero);
    const __m256i toYl = _mm256_sub_epi16(_mm256_unpacklo_epi8(y, zero), xl);
    const __m256i toYh = _mm256_sub_epi16(_mm256_unpackhi_epi8(y, zero), xh);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_packus_epi16(mixedWide(xl, toYl, fw), mixedWide(xh, toYh, fw)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(next + i),
                        _mm256_packus_epi16(mixedWide(xl, toYl, gw), mixedWide(xh, toYh, gw)));
  }
  return i;
}

#endif

}  // namespace

void mixTwoRowsIntoClear(const quint32* a, const quint32* b, quint32 f, quint32 g, quint32* out, quint32* next, int n) {
  if (f >= 256 || g >= 256) {
    mixRowsIntoClear(a, b, f, out, n);
    mixRowsIntoClear(a, b, g, next, n);
    return;
  }
  int i = 0;
#if defined(ZAZUR_PIXELS_AVX2)
  // Both rows start at the same column: whole groups land on whole lines of
  // the cache where the rows' stride keeps them in step.
  for (; i < n && (reinterpret_cast<quintptr>(out + i) & 31); ++i)
    if (a[i] | b[i]) {
      out[i] = mix(a[i], b[i], 256 - f, f);
      next[i] = mix(a[i], b[i], 256 - g, g);
    }
  if (hasWideRegisters()) i = mixTwoRowsWide(a, b, f, g, out, next, i, n);
#endif
  mixRowsIntoClear(a + i, b + i, f, out + i, n - i);
  mixRowsIntoClear(a + i, b + i, g, next + i, n - i);
}

bool hasWideRegisters() {
#if defined(ZAZUR_PIXELS_AVX2)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

void mixRowsIntoClear(const quint32* a, const quint32* b, quint32 f, quint32* out, int n) {
  // All of `b`: the same as all of it mixed with itself (the wider path
  // takes weights below 256).
  if (f >= 256) {
    a = b;
    f = 0;
  }
  const quint32 ga = 256 - f, gb = f;
  int i = 0;
  const auto one = [&](int at) {
    if (a[at] | b[at]) out[at] = mix(a[at], b[at], ga, gb);
  };
  // Whole groups land on whole lines of the cache.
  for (; i < n && (reinterpret_cast<quintptr>(out + i) & 31); ++i) one(i);
#if defined(ZAZUR_PIXELS_AVX2)
  if (hasWideRegisters()) i = mixRowsWide(a, b, f, out, i, n);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i wa = _mm_set1_epi16(short(ga)), wb = _mm_set1_epi16(short(gb));
  const auto mixed = [&](__m128i x, __m128i y) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb)), half), 8);
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x, y), zero)) == 0xffff) continue;
    const __m128i low = mixed(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i high = mixed(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < n; ++i) one(i);
}

}  // namespace zazur::pixels
