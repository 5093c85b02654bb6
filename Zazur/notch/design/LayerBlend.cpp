#include "Zazur/notch/design/LayerBlend.h"

#include <QPaintEngine>
#include <QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

namespace zazur::LayerBlend {

Target target(QPainter& p) {
  if (p.compositionMode() != QPainter::CompositionMode_SourceOver) return {};
  QPaintEngine* engine = p.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
      engine->paintDevice()->devType() != QInternal::Image)
    return {};
  auto* image = static_cast<QImage*>(engine->paintDevice());
  // Shared pixels would be copied on write, away from what is shown.
  if (!image->isDetached()) return {};
  const auto format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return {};
  const QTransform m = p.deviceTransform();
  if (m.type() > QTransform::TxScale || m.m11() <= 0 || m.m22() <= 0) return {};
  QRegion region(image->rect());
  if (p.hasClipping()) region &= m.map(p.clipRegion());
  if (const QRegion system = engine->systemClip(); !system.isEmpty()) region &= system;
  return {image, region};
}

namespace {

// Where a target pixel's centre falls in the source (`at`, in source
// pixels, centres on whole numbers); beyond the edge pixels, the edge.
Tap tapAt(double at, int count) {
  if (at <= 0) return {0, 0};
  if (at >= count - 1) return {count - 2, 256};  // count ≥ 2
  const int index = int(at);
  return {index, quint32(std::lround((at - index) * 256))};
}

// a·ga + b·gb over 256 in each of the four channels (ga + gb ≤ 256).
inline quint32 mix(quint32 a, quint32 b, quint32 ga, quint32 gb) {
  const quint32 rb = ((((a & 0xff00ff) * ga + (b & 0xff00ff) * gb + 0x800080) >> 8) & 0xff00ff);
  const quint32 ag = ((((a >> 8) & 0xff00ff) * ga + ((b >> 8) & 0xff00ff) * gb + 0x800080) & 0xff00ff00);
  return rb | ag;
}

// Each channel times k over 256 (k in 0…256).
inline quint32 times(quint32 c, quint32 k) {
  const quint32 rb = (((c & 0xff00ff) * k + 0x800080) >> 8) & 0xff00ff;
  const quint32 ag = (((c >> 8) & 0xff00ff) * k + 0x800080) & 0xff00ff00;
  return rb | ag;
}

// `source` (premultiplied) over `d`.
inline quint32 over(quint32 source, quint32 d) {
  const quint32 inverse = 255 - (source >> 24);
  quint32 rb = (d & 0xff00ff) * inverse;
  rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  quint32 ag = ((d >> 8) & 0xff00ff) * inverse;
  ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return source + (rb | ag);
}

// The stretch of a layer row between two columns from its first pixel that
// is not clear to its last (empty when all of it is clear).
std::pair<int, int> inkExtent(const quint32* line, int from, int to) {
  int first = from, last = to;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto clear = [&](int at) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at)), zero)) ==
           0xffff;
  };
  while (first + 4 <= to && clear(first)) first += 4;
#endif
  while (first < to && !line[first]) ++first;
  if (first == to) return {0, 0};
#if defined(__SSE2__)
  while (last - 4 >= first && clear(last - 4)) last -= 4;
#endif
  while (!line[last - 1]) --last;
  return {first, last};
}

#if defined(__SSE2__)
// Eight 16-bit channels (two pixels) times k over 256.
inline __m128i times16(__m128i v, __m128i k) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, k), _mm_set1_epi16(128)), 8);
}

// Two premultiplied pixels `s` over `d`, eight 16-bit channels each.
inline __m128i over16(__m128i s, __m128i d) {
  const __m128i inverse = _mm_sub_epi16(
      _mm_set1_epi16(255), _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3)));
  __m128i m = _mm_add_epi16(_mm_mullo_epi16(d, inverse), _mm_set1_epi16(128));
  m = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8);
  return _mm_add_epi16(s, m);
}
#endif

// `n` pixels of `source` at `alpha` (0…256) over `out`.
void blendRow(const quint32* source, quint32* out, int n, quint32 alpha) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16(short(alpha));
  const auto blend = [&](__m128i s, __m128i d) { return over16(times16(s, k), d); };
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) == 0xffff) continue;
    auto* at = reinterpret_cast<__m128i*>(out + x);
    const __m128i d = _mm_loadu_si128(at);
    const __m128i low = blend(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i high = blend(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(at, _mm_packus_epi16(low, high));
  }
#endif
  for (; x < n; ++x) {
    const quint32 s = times(source[x], alpha);
    if (s) out[x] = over(s, out[x]);
  }
}

}  // namespace

bool draw(QPainter& p, const QImage& layer, QPointF origin, double scale, double opacity) {
  return draw(p, layer, origin, scale, opacity, {});
}

bool draw(QPainter& p, const QImage& layer, QPointF origin, double scale, double opacity,
          const std::vector<quint32>& rowOpacity) {
  if (layer.format() != QImage::Format_ARGB32_Premultiplied || scale <= 0) return false;
  const int w = layer.width(), h = layer.height();
  if (w < 2 || h < 2 || (!rowOpacity.empty() && int(rowOpacity.size()) != h)) return false;
  const auto rowShare = [&](int row) { return rowOpacity.empty() ? 256u : rowOpacity[std::size_t(row)]; };
  const Target t = target(p);
  if (!t.image) return false;
  const auto alpha = quint32(std::lround(std::clamp(opacity * p.opacity(), 0.0, 1.0) * 256));
  if (alpha == 0) return true;
  // At full size on whole pixels, as the raster engine places a picture
  // that lands pixel for pixel.
  if (scale == 1) origin = QPointF(std::round(origin.x()), std::round(origin.y()));
  // The target pixels whose centres fall inside the placed layer.
  const auto first = [](double edge) { return int(std::ceil(edge - 0.5)); };
  const QRect placed(QPoint(first(origin.x()), first(origin.y())),
                     QPoint(first(origin.x() + w * scale) - 1, first(origin.y() + h * scale) - 1));
  const QRegion area = t.region & placed;
  if (area.isEmpty()) return true;

  const auto* source = reinterpret_cast<const quint32*>(layer.constBits());
  const qsizetype sourceStride = layer.bytesPerLine() / 4;
  auto* pixels = reinterpret_cast<quint32*>(t.image->bits());
  const qsizetype stride = t.image->bytesPerLine() / 4;
  if (scale == 1) {
    // Pixel for pixel: each layer row blended over its target row as it is.
    const int dx = int(origin.x()), dy = int(origin.y());
    for (const QRect& r : area)
      for (int y = r.top(); y <= r.bottom(); ++y) {
        const quint32 share = (alpha * rowShare(y - dy) + 128) >> 8;
        if (share) blendRow(source + (y - dy) * sourceStride + (r.left() - dx), pixels + y * stride + r.left(),
                            r.width(), share);
      }
    return true;
  }
  Columns columns;
  // Two widened layer rows and the stretch of target columns each holds
  // (outside it, the row is clear there).
  struct Row {
    std::vector<quint32> pixels;
    int index = -1;
    int begin = 0, end = 0;
    bool clear() const { return begin >= end; }
    // Zeros where it is clear, so it reads over [from, to).
    void extend(int from, int to) {
      if (clear()) {
        std::fill(pixels.begin() + from, pixels.begin() + to, 0u);
      } else {
        std::fill(pixels.begin() + from, pixels.begin() + std::max(from, begin), 0u);
        std::fill(pixels.begin() + std::min(to, end), pixels.begin() + to, 0u);
      }
      begin = from;
      end = to;
    }
  } upper, lower;
  for (const QRect& r : area) {
    const int width = r.width();
    columns.resize(width);
    for (int x = 0; x < width; ++x) columns.set(x, tapAt((r.left() + x + 0.5 - origin.x()) / scale - 0.5, w));
    // The layer columns this rect reads.
    const int from = columns[0].index, to = columns[width - 1].index + 2;
    upper = {std::vector<quint32>(std::size_t(width)), -1, 0, 0};
    lower = {std::vector<quint32>(std::size_t(width)), -1, 0, 0};
    // A layer row widened, only over the target columns that reach its ink.
    const auto widen = [&](int index, Row& row) {
      row.index = index;
      const quint32* line = source + index * sourceStride;
      const auto [first, last] = inkExtent(line, from, to);
      row.begin = row.end = 0;
      if (first >= last) return;
      int begin = 0, end = width;
      while (begin < end && columns[begin].index + 1 < first) ++begin;
      while (end > begin && columns[end - 1].index >= last) --end;
      columns.widen(line, row.pixels.data(), begin, end);
      row.begin = begin;
      row.end = end;
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
      const Tap tap = tapAt((y + 0.5 - origin.y()) / scale - 0.5, h);
      const int next = tap.index + 1;
      if (upper.index != tap.index) {
        if (lower.index == tap.index) std::swap(upper, lower);
        else widen(tap.index, upper);
      }
      if (lower.index != next) widen(next, lower);
      // Only the columns where either row has ink, both read as zeros
      // beyond their own.
      const quint32 f = tap.weight;
      const quint32 upperWeight = upper.clear() ? 0 : ((256 - f) * rowShare(upper.index) + 128) >> 8;
      const quint32 lowerWeight = lower.clear() ? 0 : (f * rowShare(lower.index) + 128) >> 8;
      if (upperWeight == 0 && lowerWeight == 0) continue;
      int begin = width, end = 0;
      for (const Row* row : {&upper, &lower})
        if (!row->clear() && (row == &upper ? upperWeight : lowerWeight)) {
          begin = std::min(begin, row->begin);
          end = std::max(end, row->end);
        }
      if (upperWeight) upper.extend(begin, end);
      if (lowerWeight) lower.extend(begin, end);
      const quint32* a = (upperWeight ? upper : lower).pixels.data();
      const quint32* b = (lowerWeight ? lower : upper).pixels.data();
      quint32* out = pixels + y * stride + r.left();
      int x = begin;
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
      const __m128i ga = _mm_set1_epi16(short(upperWeight)), gb = _mm_set1_epi16(short(lowerWeight));
      const __m128i k = _mm_set1_epi16(short(alpha));
      // Eight 16-bit channels of two pixels: mixed, faded, and over the target.
      const auto blend = [&](__m128i pa, __m128i pb, __m128i d) {
        const __m128i s =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(pa, ga), _mm_mullo_epi16(pb, gb)), half), 8);
        return over16(times16(s, k), d);
      };
      for (; x + 4 <= end; x += 4) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(va, vb), zero)) == 0xffff) continue;
        auto* at = reinterpret_cast<__m128i*>(out + x);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i low = blend(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i high = blend(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(at, _mm_packus_epi16(low, high));
      }
#endif
      for (; x < end; ++x) {
        const quint32 s = times(mix(a[x], b[x], upperWeight, lowerWeight), alpha);
        if (s) out[x] = over(s, out[x]);
      }
    }
  }
  return true;
}

}  // namespace zazur::LayerBlend
