#include "Zazur/lockscreen/LockBackdrop.h"

#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/notch/design/LayerBlend.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/nowplaying/PlayerPageView.h"
#include "Zazur/shell/SettingsStore.h"

#include "core/shell/MainThread.h"

#include <QMediaPlayer>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>
#include <QVideoFrame>
#include <QVideoSink>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZAZUR_FADE_AVX2 1
#endif

#include <cmath>
#include <cstring>
#include <numbers>

namespace zazur {

namespace {

QColor black(double a) { return QColor(0, 0, 0, int(std::round(std::clamp(a, 0.0, 1.0) * 255))); }

constexpr std::array<std::array<QPointF, 4>, 3> routes{{
    {QPointF(0.2, 0.75), QPointF(0.55, 0.9), QPointF(0.8, 0.6), QPointF(0.4, 0.45)},
    {QPointF(0.85, 0.25), QPointF(0.6, 0.5), QPointF(0.25, 0.3), QPointF(0.5, 0.1)},
    {QPointF(0.5, 0.5), QPointF(0.15, 0.2), QPointF(0.35, 0.85), QPointF(0.9, 0.8)},
}};

double easeInOut(double u) { return u < 0.5 ? 2 * u * u : 1 - std::pow(-2 * u + 2, 2) / 2; }

// 0 → 1 → 0: an autoreversing ease-in-out of `duration` each way.
double autoreverse(double t, double duration) {
  if (t < 0) t = 0;
  const double cycle = std::fmod(t, 2 * duration);
  const double u = cycle <= duration ? cycle / duration : 2 - cycle / duration;
  return easeInOut(u);
}

QPointF catmullRom(const QPointF& p0, const QPointF& p1, const QPointF& p2, const QPointF& p3, double u) {
  const double u2 = u * u, u3 = u2 * u;
  return 0.5 * ((2 * p1) + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u2 + (-p0 + 3 * p1 - 3 * p2 + p3) * u3);
}

}  // namespace

void LockBackdropContrast::paint(QPainter& p, const QRectF& r, double dimmingOpacity) {
  p.fillRect(r, black(0.24 * dimmingOpacity));
  // The top shade is darkest at the top of the screen, the bottom one at
  // the bottom (y down here).
  QLinearGradient top(0, r.top(), 0, r.top() + 260);
  top.setColorAt(0, black(0.45));
  top.setColorAt(0.5, black(0.14));
  top.setColorAt(1, black(0));
  p.fillRect(QRectF(r.left(), r.top(), r.width(), 260), top);
  QLinearGradient bottom(0, r.bottom() - 280, 0, r.bottom());
  bottom.setColorAt(0, black(0));
  bottom.setColorAt(0.5, black(0.18));
  bottom.setColorAt(1, black(0.55));
  p.fillRect(QRectF(r.left(), r.bottom() - 280, r.width(), 280), bottom);
}

void LockContrastGradient::paint(QPainter& p, const QRectF& r) {
  QLinearGradient g(0, r.top(), 0, r.bottom());
  g.setColorAt(0, black(0));
  g.setColorAt(0.27, black(0));
  g.setColorAt(0.5, black(0.3));
  g.setColorAt(1, black(0.45));
  p.fillRect(r, g);
}

// ---- Motion backdrop ------------------------------------------------------------

LockMotionBackdrop::LockMotionBackdrop(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The layers move slowly and are all soft: a few frames a second show the
  // drift smoothly and keep the locked screen cheap.
  ticker_.setInterval(frameInterval);
  connect(&ticker_, &QTimer::timeout, this, [this] { QWidget::update(); });
  startedAt_ = clock_.uptime();
}

QPointF LockMotionBackdrop::glowPosition(int index, double t) {
  const auto& route = routes[std::size_t(index % 3)];
  // Paced: equal speed along the closed path.
  std::array<double, 4> lengths{};
  double total = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    lengths[i] = QLineF(route[i], route[(i + 1) % 4]).length();
    total += lengths[i];
  }
  const double duration = glowDurations[std::size_t(index % 3)];
  double along = std::fmod(std::max(t, 0.0), duration) / duration * total;
  std::size_t seg = 0;
  while (seg < 3 && along > lengths[seg]) along -= lengths[seg++];
  const double u = lengths[seg] > 0 ? along / lengths[seg] : 0;
  return catmullRom(route[(seg + 3) % 4], route[seg], route[(seg + 1) % 4], route[(seg + 2) % 4], u);
}

double LockMotionBackdrop::coverProgress(double t) { return autoreverse(t, 26); }

namespace {

// One glow's picture: the colour at 0.75 in the centre, transparent at the
// inscribed circle. Drawn once per palette and only moved and scaled after.
QImage glowSprite(const PaletteColor& c) {
  constexpr int side = 128;
  QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
  sprite.fill(Qt::transparent);
  QPainter p(&sprite);
  QColor colour = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 0.75f);
  QRadialGradient g(QPointF(side / 2.0, side / 2.0), side / 2.0);
  g.setColorAt(0, colour);
  colour.setAlphaF(0);
  g.setColorAt(1, colour);
  p.fillRect(sprite.rect(), g);
  return sprite;
}

// The palette's pixels: the artwork's centred square, filled and cropped,
// at 24 × 24.
std::vector<PaletteColor> centredSquarePixels(const QImage& artwork) {
  constexpr int side = 24;
  const int square = std::min(artwork.width(), artwork.height());
  if (square <= 0) return {};
  const QImage crop = artwork.copy((artwork.width() - square) / 2, (artwork.height() - square) / 2, square, square);
  const QImage small = crop.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  std::vector<PaletteColor> pixels;
  pixels.reserve(side * side);
  for (int y = 0; y < small.height(); ++y) {
    const uchar* row = small.constScanLine(y);
    for (int x = 0; x < small.width(); ++x)
      pixels.push_back({row[4 * x] / 255.0, row[4 * x + 1] / 255.0, row[4 * x + 2] / 255.0});
  }
  return pixels;
}

}  // namespace

std::vector<PaletteColor> LockMotionBackdrop::palettePixels(const QImage& artwork) {
  return centredSquarePixels(artwork);
}

void LockMotionBackdrop::update(const std::optional<QByteArray>& artwork, bool reduceMotion) {
  const bool motionChanged = reduceMotion != reduceMotion_;
  reduceMotion_ = reduceMotion;
  if (!hasArtwork_ || artwork != artwork_) {
    hasArtwork_ = true;
    artwork_ = artwork;
    const ArtworkImage decoded(artwork);
    if (decoded.isPlaceholder()) {
      cover_ = {};
      hasPalette_ = false;
      for (auto& g : glows_) g = {};
    } else {
      cover_ = PlayerBackdrop::blurredArtwork(decoded.image(), QSize(200, 200));
      palette_ = CoverPalette::colors(centredSquarePixels(decoded.image()));
      hasPalette_ = true;
      for (std::size_t i = 0; i < glows_.size(); ++i) glows_[i] = glowSprite(palette_[i]);
    }
    // Over the cover nothing beneath shows: it need not be painted.
    setAttribute(Qt::WA_OpaquePaintEvent, !cover_.isNull());
    frameTime_.reset();
  }
  if (motionChanged) {
    startedAt_ = clock_.uptime();
    frameTime_.reset();
  }
  restartTicker();
  QWidget::update();
}

bool LockMotionBackdrop::hasMotion() const { return !reduceMotion_ && (!cover_.isNull() || hasPalette_); }

void LockMotionBackdrop::restartTicker() {
  // Still layers (reduce motion, nothing to show) need no frames at all.
  if (hasMotion() && isVisible()) {
    if (!ticker_.isActive()) ticker_.start();
  } else {
    ticker_.stop();
  }
}

void LockMotionBackdrop::showEvent(QShowEvent*) { restartTicker(); }

void LockMotionBackdrop::hideEvent(QHideEvent*) { ticker_.stop(); }

void LockMotionBackdrop::resizeEvent(QResizeEvent*) {
  contrast_ = {};
  frameTime_.reset();
}

QSize LockMotionBackdrop::frameSize(QSize viewSize, int side) {
  if (viewSize.isEmpty()) return {};
  const double k = std::max(1.0, std::max(viewSize.width(), viewSize.height()) / double(side));
  return QSize(std::max(1, int(std::ceil(viewSize.width() / k))), std::max(1, int(std::ceil(viewSize.height() / k))));
}

const QImage& LockMotionBackdrop::frame(int side) {
  const double t = reduceMotion_ ? 0 : clock_.uptime() - startedAt_;
  const QSize small = frameSize(size(), side);
  if (frameTime_ && *frameTime_ == t && frame_.size() == small) return frame_;
  compose(t, small);
  frameTime_ = t;
  return frame_;
}

namespace {
// Rows of the composed picture drawn at a time.
constexpr int composeBand = 48;
}  // namespace

void LockMotionBackdrop::compose(double t, QSize small) {
  if (small.isEmpty()) {
    frame_ = {};
    return;
  }
  // Opaque over the cover's black; with nothing to show, clear.
  const auto format = cover_.isNull() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (frame_.size() != small || frame_.format() != format) frame_ = QImage(small, format);
  frame_.fill(cover_.isNull() ? Qt::transparent : Qt::black);
  // Everything is soft (a blurred cover, radial glows, gradients): it is
  // composed at a fraction of the view's size and stretched when painted.
  const QRectF r = rect();
  // The readability layers, made once per size.
  if (contrast_.size() != small) {
    contrast_ = QImage(small, QImage::Format_ARGB32_Premultiplied);
    contrast_.fill(Qt::transparent);
    QPainter c(&contrast_);
    c.scale(small.width() / r.width(), small.height() / r.height());
    LockBackdropContrast::paint(c, r);
  }
  QPainter p(&frame_);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // In bands of rows: the raster engine hands a draw of more rows to its
  // thread pool, which costs more processor time in waking and waiting for
  // it than a picture this small takes to draw.
  for (int band = 0; band < small.height(); band += composeBand) {
    p.resetTransform();
    p.setClipRect(QRect(0, band, small.width(), composeBand));
    p.scale(small.width() / r.width(), small.height() / r.height());
    if (!cover_.isNull()) {
      // From scale 1.25 turned −5° to scale 1.45 turned +5°, moved right and
      // down by 4 % of the larger side.
      const double k = reduceMotion_ ? 0 : coverProgress(t);
      const double d = 0.04 * std::max(r.width(), r.height()) * k;
      const double scale = 1.25 + 0.2 * k;
      const double angle = -5 + 10 * k;
      const double side = std::max(r.width(), r.height());
      p.save();
      p.translate(r.center() + QPointF(d, d));
      p.rotate(angle);
      p.scale(scale, scale);
      p.drawImage(QRectF(-side / 2, -side / 2, side, side), cover_);
      p.restore();
    }
    if (hasPalette_) {
      const double glowSide = 0.85 * std::max(r.width(), r.height());
      p.setCompositionMode(QPainter::CompositionMode_Screen);
      for (int i = 0; i < 3; ++i) {
        const QPointF at = reduceMotion_ ? routes[std::size_t(i)][0] : glowPosition(i, t);
        const double breath = reduceMotion_ ? 1 : 0.85 + 0.3 * autoreverse(t + i * 3.0, 9 + i);
        const QPointF centre(at.x() * r.width(), (1 - at.y()) * r.height());
        const double side = glowSide * breath;
        p.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), glows_[std::size_t(i)]);
      }
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // The readability layers over it all.
    p.resetTransform();
    p.drawImage(QPoint(0, band), contrast_, QRect(0, band, small.width(), std::min(composeBand, small.height() - band)));
  }
}

namespace {

// a·(256 − f) + b·f over 256 in each of the four channels (f in 0…256).
inline quint32 mix(quint32 a, quint32 b, quint32 f) {
  const quint32 g = 256 - f;
  const quint32 rb = ((((a & 0xff00ff) * g + (b & 0xff00ff) * f + 0x800080) >> 8) & 0xff00ff);
  const quint32 ag = ((((a >> 8) & 0xff00ff) * g + ((b >> 8) & 0xff00ff) * f + 0x800080) & 0xff00ff00);
  return rb | ag;
}

// Each channel of x plus y, at most 255 (both halves rounded up can reach 256).
inline quint32 addSaturated(quint32 x, quint32 y) {
  quint32 sum = 0;
  for (int shift = 0; shift < 32; shift += 8)
    sum |= std::min(((x >> shift) & 0xff) + ((y >> shift) & 0xff), 255u) << shift;
  return sum;
}

// One device row: `a` and `b` (two widened picture rows) mixed by `f`, in
// sixteenths: the rows of a soft picture differ by a few levels, so the
// rounding stays below one. Streamed past the cache where the row allows
// it: the frame is far larger than any cache and is only read again by
// whoever shows it.
void mixRows(const quint32* a, const quint32* b, quint32* out, int n, quint32 f) {
  const quint32 sixteenths = (f + 8) >> 4;
  if (sixteenths == 16) {
    a = b;
    f = 256;
  }
  int i = 0;
#if defined(__SSE2__)
  // b's weight k/16 as four halvings towards a or b (the lowest bit first).
  const auto toward = [&](quint32 bit) { return sixteenths & bit ? b : a; };
  const quint32 *t0 = toward(1), *t1 = toward(2), *t2 = toward(4), *t3 = toward(8);
  const auto load = [](const quint32* row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)); };
  for (; i < n && (reinterpret_cast<quintptr>(out + i) & 15); ++i) out[i] = mix(a[i], b[i], sixteenths * 16);
  if (sixteenths == 0 || sixteenths == 16) {
    for (; i + 4 <= n; i += 4)
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), load(a + i));
  } else {
    for (; i + 4 <= n; i += 4) {
      __m128i r = _mm_avg_epu8(load(a + i), load(t0 + i));
      r = _mm_avg_epu8(r, load(t1 + i));
      r = _mm_avg_epu8(r, load(t2 + i));
      r = _mm_avg_epu8(r, load(t3 + i));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
  }
#endif
  for (; i < n; ++i) out[i] = mix(a[i], b[i], f == 256 ? 256 : sixteenths * 16);
}

// Each channel of `n` pixels times `alpha` over 256 (0…256): a widened
// picture row faded once, before the device rows it is mixed into.
void fadeRow(quint32* row, int n, quint32 alpha) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), k = _mm_set1_epi16(short(alpha));
  const auto times = [&](__m128i v) { return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, k), half), 8); };
  for (; i + 4 <= n; i += 4) {
    auto* at = reinterpret_cast<__m128i*>(row + i);
    const __m128i v = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_packus_epi16(times(_mm_unpacklo_epi8(v, zero)), times(_mm_unpackhi_epi8(v, zero))));
  }
#endif
  for (; i < n; ++i) row[i] = mix(0, row[i], alpha);
}

#if defined(ZAZUR_FADE_AVX2)
// fadeRows eight pixels at a time, on processors that have the wider
// registers (most do): the pass is bound by its arithmetic more than by the
// memory it goes through. The pixels it did; the caller does the rest.
template <bool stream>
__attribute__((target("avx2"))) int fadeRowsWide(const quint32* a, const quint32* b, const quint32* under,
                                                  quint32* out, int n, quint32 sixteenths, quint32 alpha) {
  const auto toward = [&](quint32 bit) { return sixteenths & bit ? b : a; };
  const quint32 *t0 = toward(1), *t1 = toward(2), *t2 = toward(4), *t3 = toward(8);
  const bool plain = sixteenths == 0 || sixteenths == 16;
  const __m256i half = _mm256_set1_epi8(char(0x80)), rest = _mm256_set1_epi16(short(256 - alpha));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    if (!plain) {
      m = _mm256_avg_epu8(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t0 + i)));
      m = _mm256_avg_epu8(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t1 + i)));
      m = _mm256_avg_epu8(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t2 + i)));
      m = _mm256_avg_epu8(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t3 + i)));
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
    const __m256i kept = _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(half, d), rest),
                                             _mm256_mulhi_epu16(_mm256_unpackhi_epi8(half, d), rest));
    auto* at = reinterpret_cast<__m256i*>(out + i);
    if constexpr (stream) _mm256_stream_si256(at, _mm256_adds_epu8(m, kept));
    else _mm256_storeu_si256(at, _mm256_adds_epu8(m, kept));
  }
  return i;
}

bool hasWideRegisters() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// One device row as mixRows makes it from two rows faded to `alpha`
// (0…255 of 256), over `under`: the row already there (`out` itself) or
// that row of the picture under the view. The picture is opaque, so what
// is under it keeps 256 − alpha of itself. Written past the cache when it
// reads from a picture of its own: nothing reads the row back before it is
// shown, and the frame is far larger than any cache.
void fadeRows(const quint32* a, const quint32* b, const quint32* under, quint32* out, int n, quint32 f,
              quint32 alpha) {
  const quint32 sixteenths = (f + 8) >> 4;
  if (sixteenths == 16) a = b;
  const quint32 weight = sixteenths * 16;
  const bool stream = under != out;
  const auto one = [&](int i) { out[i] = addSaturated(mix(a[i], b[i], weight), mix(0, under[i], 256 - alpha)); };
  int i = 0;
#if defined(ZAZUR_FADE_AVX2)
  if (hasWideRegisters()) {
    if (stream) {
      for (; i < n && (reinterpret_cast<quintptr>(out + i) & 31); ++i) one(i);
      i += fadeRowsWide<true>(a + i, b + i, under + i, out + i, n - i, sixteenths, alpha);
    } else {
      i = fadeRowsWide<false>(a, b, under, out, n, sixteenths, alpha);
    }
  }
#endif
#if defined(__SSE2__)
  if (stream)
    for (; i < n && (reinterpret_cast<quintptr>(out + i) & 15); ++i) one(i);
  const auto toward = [&](quint32 bit) { return sixteenths & bit ? b : a; };
  const quint32 *t0 = toward(1), *t1 = toward(2), *t2 = toward(4), *t3 = toward(8);
  const auto load = [](const quint32* row) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)); };
  const bool plain = sixteenths == 0 || sixteenths == 16;
  const __m128i half = _mm_set1_epi8(char(0x80)), rest = _mm_set1_epi16(short(256 - alpha));
  // The target's channels times (256 − alpha) over 256, rounded: each
  // channel in the upper byte of a 16-bit lane over a half below it, the
  // product's upper half.
  const auto keep = [&](__m128i d) {
    return _mm_packus_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(half, d), rest),
                            _mm_mulhi_epu16(_mm_unpackhi_epi8(half, d), rest));
  };
  for (; i + 4 <= n; i += 4) {
    __m128i m = load(a + i);
    if (!plain) {
      m = _mm_avg_epu8(m, load(t0 + i));
      m = _mm_avg_epu8(m, load(t1 + i));
      m = _mm_avg_epu8(m, load(t2 + i));
      m = _mm_avg_epu8(m, load(t3 + i));
    }
    auto* at = reinterpret_cast<__m128i*>(out + i);
    const __m128i v = _mm_adds_epu8(m, keep(load(under + i)));
    if (stream) _mm_stream_si128(at, v);
    else _mm_storeu_si128(at, v);
  }
#endif
  for (; i < n; ++i) one(i);
}

// Where device pixel `i` of `to` falls between the `from` pixels of the
// picture: the lower one and the weight of the next (0…256), centres on
// centres, clamped at the edges.
LayerBlend::Tap tap(int i, int from, int to) {
  const double at = (i + 0.5) * from / double(to) - 0.5;
  if (at <= 0) return {0, 0};
  if (at >= from - 1) return {from - 2, 256};  // from ≥ 2
  const int index = int(at);
  return {index, quint32(std::lround((at - index) * 256))};
}

}  // namespace

bool LockMotionBackdrop::stretchOnto(QPainter& p, const QImage& picture, const QRegion& region, double opacity,
                                     const LockPanelUnderlay& under) {
  // The composed picture is opaque and everything in it soft: stretched
  // straight into the pixels of the raster image being painted, row by row,
  // instead of through a scaled blit of the whole view; below full opacity
  // blended in the same pass over what is there, or over the picture under
  // the view when its host gives one (then each pixel is written once and
  // read from nowhere else).
  if (picture.format() != QImage::Format_RGB32) return false;
  const LayerBlend::Target target = LayerBlend::target(p);
  if (!target.image) return false;
  const auto alpha = quint32(std::lround(std::clamp(opacity * p.opacity(), 0.0, 1.0) * 256));
  const QTransform m = p.deviceTransform();
  // The view in device pixels: whole pixels only, else the blit does it.
  const QRectF placed = m.mapRect(QRectF(rect()));
  const QRect view = placed.toRect();
  if (std::abs(placed.left() - view.left()) > 1e-6 || std::abs(placed.top() - view.top()) > 1e-6 ||
      std::abs(placed.width() - view.width()) > 1e-6 || std::abs(placed.height() - view.height()) > 1e-6 ||
      view.isEmpty())
    return false;
  const QRegion area = m.map(region) & view & target.region;
  // The picture under the view, pixel for pixel with it.
  const quint32* underPixels = nullptr;
  qsizetype underStride = 0;
  QPoint underAt;
  if (under.picture) {
    const QImage& u = *under.picture;
    const qreal ratio = u.devicePixelRatio();
    const QPointF at = under.contentAt * ratio;
    underAt = at.toPoint();
    if ((u.format() != QImage::Format_RGB32 && u.format() != QImage::Format_ARGB32_Premultiplied) ||
        std::abs(m.m11() - ratio) > 1e-6 || std::abs(m.m22() - ratio) > 1e-6 ||
        std::abs(at.x() - underAt.x()) > 1e-6 || std::abs(at.y() - underAt.y()) > 1e-6 ||
        !u.rect().contains(QRect(underAt, view.size())))
      return false;
    underPixels = reinterpret_cast<const quint32*>(u.constBits());
    underStride = u.bytesPerLine() / 4;
  }
  if (alpha == 0 && !underPixels) return true;

  const int w = picture.width(), h = picture.height();
  if (w < 2 || h < 2) return false;
  const auto* source = reinterpret_cast<const quint32*>(picture.constBits());
  const qsizetype sourceStride = picture.bytesPerLine() / 4;
  auto* pixels = reinterpret_cast<quint32*>(target.image->bits());
  const qsizetype stride = target.image->bytesPerLine() / 4;
  LayerBlend::Columns columns;
  std::vector<quint32> upper, lower;
  for (const QRect& r : area) {
    const int width = r.width();
    columns.resize(width);
    for (int x = 0; x < width; ++x) columns.set(x, tap(r.left() + x - view.left(), w, view.width()));
    upper.resize(std::size_t(width));
    lower.resize(std::size_t(width));
    // A picture row widened to the rect's columns.
    const auto widen = [&](int row, quint32* out) {
      columns.widen(source + row * sourceStride, out);
      if (alpha < 256) fadeRow(out, width, alpha);
    };
    int upperRow = -1, lowerRow = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      const LayerBlend::Tap t = tap(y - view.top(), h, view.height());
      const int next = t.index + 1;
      if (upperRow != t.index) {
        if (lowerRow == t.index) {
          std::swap(upper, lower);
          std::swap(upperRow, lowerRow);
        } else {
          widen(t.index, upper.data());
          upperRow = t.index;
        }
      }
      if (lowerRow != next) {
        widen(next, lower.data());
        lowerRow = next;
      }
      quint32* out = pixels + y * stride + r.left();
      const quint32* below =
          underPixels ? underPixels + (y - view.top() + underAt.y()) * underStride + (r.left() - view.left() + underAt.x())
                      : out;
      if (alpha == 256) mixRows(upper.data(), lower.data(), out, width, t.weight);
      else fadeRows(upper.data(), lower.data(), below, out, width, t.weight, alpha);
    }
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
  return true;
}

void LockMotionBackdrop::drawPicture(QPainter& p, const QImage& picture, const QRectF& area) const {
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double kx = picture.width() / double(width()), ky = picture.height() / double(height());
  p.drawImage(area, picture, QRectF(area.x() * kx, area.y() * ky, area.width() * kx, area.height() * ky));
}

void LockMotionBackdrop::paintEvent(QPaintEvent* event) {
  const QImage& picture = frame();
  if (picture.isNull() || width() <= 0 || height() <= 0) return;
  QPainter p(this);
  if (stretchOnto(p, picture, event->region(), 1)) return;
  // Only the part asked for (a caret or a time over it repaints a little).
  drawPicture(p, picture, event->rect());
}

bool LockMotionBackdrop::paintFaded(QPainter& p, double opacity, const LockPanelUnderlay& under) {
  const QImage& picture = frame(fadingFrameSide);
  if (picture.isNull() || width() <= 0 || height() <= 0) return true;
  if (stretchOnto(p, picture, QRegion(rect()), opacity, under)) return true;
  under.paint(p, rect());
  // One picture drawn once: the painter's opacity fades it as a layer would.
  p.save();
  p.setOpacity(p.opacity() * opacity);
  drawPicture(p, picture, rect());
  p.restore();
  return true;
}

// ---- Music video ----------------------------------------------------------------

MusicVideoBackdropView::MusicVideoBackdropView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  fade_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toDouble();
    QWidget::update();
  });
  dimming_.setDuration(450);
  dimming_.setEndValue(1.0);
  connect(&dimming_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    dimmingValue_ = v.toDouble();
    QWidget::update();
  });
}

MusicVideoBackdropView::~MusicVideoBackdropView() { stop(); }

void MusicVideoBackdropView::update(const QUrl& url, bool isPlaying, bool isFocused) {
  if (!url_ || *url_ != url) load(url);
  if (isPlaying != isPlaying_) {
    isPlaying_ = isPlaying;
    if (player_) isPlaying ? player_->play() : player_->pause();
  }
  const double dim = isFocused ? 0.5 : 1.0;
  if (dimming_.endValue().toDouble() != dim) {
    dimming_.stop();
    dimming_.setStartValue(dimmingValue_);
    dimming_.setEndValue(dim);
    dimming_.start();
  }
}

void MusicVideoBackdropView::load(const QUrl& url) {
  stop();
  url_ = url;
  setReady(false);
  // The FFmpeg backend of Qt Multimedia plays the clips; the GStreamer one
  // fails hard on machines without its plugin set. Chosen before the first
  // player exists.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  player_ = new QMediaPlayer(this);  // no audio output: the clip is never heard
  sink_ = new QVideoSink(this);
  player_->setVideoSink(sink_);
  player_->setLoops(QMediaPlayer::Infinite);
  connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    if (frame.isValid()) showFrame(frame.toImage());
  });
  player_->setSource(url);
  if (isPlaying_) player_->play();
}

void MusicVideoBackdropView::showFrame(const QImage& frame) {
  frame_ = frame;
  if (!isReady_) setReady(true);
  QWidget::update();
}

void MusicVideoBackdropView::stop() {
  if (player_) {
    player_->stop();
    player_->setVideoSink(nullptr);
    player_->deleteLater();
    player_ = nullptr;
  }
  if (sink_) {
    sink_->disconnect(this);
    sink_->deleteLater();
    sink_ = nullptr;
  }
  url_.reset();
}

void MusicVideoBackdropView::setReady(bool ready) {
  if (ready == isReady_) return;
  isReady_ = ready;
  fade_.stop();
  if (ready) {
    fade_.setStartValue(opacity_);
    fade_.setEndValue(1.0);
    fade_.setDuration(900);
    fade_.start();
  } else {
    opacity_ = 0;
    frame_ = {};
    QWidget::update();
  }
  // The state learns of it one main-loop turn later.
  QPointer<MusicVideoBackdropView> self = this;
  postToMain(this, [self, ready] {
    if (self && self->onReadyChange) self->onReadyChange(ready);
  });
}

void MusicVideoBackdropView::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0 || frame_.isNull()) return;
  QPainter p(this);
  p.setOpacity(opacity_);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF s = QSizeF(frame_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
  p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), frame_);
  LockBackdropContrast::paint(p, rect(), dimmingValue_);
}

// ---- The backdrop panel's content -------------------------------------------------

LockBackdrop::LockBackdrop(NotchViewModel& viewModel, SystemLockScreenState& state, Clock& clock, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), state_(state), clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const auto later = [this](const auto&) {
    postToMain(this, [this] { refresh(); });
  };
  viewModel_.nowPlaying.subscribe(this, later);
  viewModel_.settings().lockScreenPreset.subscribe(this, later);
  state_.isVisible.subscribe(this, later);
  state_.wallpaperLuminance.subscribe(this, later);
  state_.musicVideoURL.subscribe(this, later);
  state_.isArtExpanded.subscribe(this, later);
  refresh();
}

void LockBackdrop::setReduceMotion(bool on) {
  reduceMotion_ = on;
  refresh();
}

void LockBackdrop::refresh() {
  const auto& reading = viewModel_.nowPlaying();
  const LockScreenPreset preset = viewModel_.settings().lockScreenPreset();
  const auto base = LockScreenLayouts::backdropBase(showsAnimatedBackdrop(preset), reading, state_.isVisible(),
                                                    state_.wallpaperLuminance());
  // The motion backdrop draws only while the widgets show.
  if (base == LockScreenLayouts::BackdropBase::motion && state_.isVisible()) {
    if (!motion_) {
      motion_ = new LockMotionBackdrop(clock_, this);
      motion_->setGeometry(rect());
      motion_->show();
      motion_->lower();
    }
    motion_->update(reading->artworkData, reduceMotion_);
  } else if (motion_) {
    delete motion_.data();
  }
  showsGradient_ = base == LockScreenLayouts::BackdropBase::gradient;

  const bool video = state_.isVisible() && preset == LockScreenPreset::musicVideo && state_.musicVideoURL();
  if (video) {
    if (!video_) {
      video_ = new MusicVideoBackdropView(this);
      video_->setGeometry(rect());
      video_->show();
      SystemLockScreenState* state = &state_;
      video_->onReadyChange = [state](bool ready) { state->isMusicVideoReady = ready; };
    }
    video_->raise();
    video_->update(*state_.musicVideoURL(),
                   reading && reading->state == PlaybackState::playing && !reduceMotion_, state_.isArtExpanded());
  } else if (video_) {
    delete video_.data();
    state_.isMusicVideoReady = false;
  }
  QWidget::update();
}

void LockBackdrop::resizeEvent(QResizeEvent*) {
  if (motion_) motion_->setGeometry(rect());
  if (video_) video_->setGeometry(rect());
}

bool LockBackdrop::paintFaded(QPainter& p, double opacity, const LockPanelUnderlay& under) {
  const bool video = video_ && video_->isVisible() && video_->isReady() && video_->opacity() > 0;
  const bool motion = motion_ && motion_->isVisible();
  if (video || (motion && showsGradient_)) return false;
  if (motion) {
    p.save();
    p.translate(motion_->pos());
    const bool drawn = motion_->paintFaded(p, opacity, under.movedBy(motion_->pos()));
    p.restore();
    return drawn;
  }
  if (showsGradient_) {
    p.save();
    p.setOpacity(p.opacity() * opacity);
    LockContrastGradient::paint(p, rect());
    p.restore();
  }
  return true;
}

void LockBackdrop::paintEvent(QPaintEvent*) {
  if (!showsGradient_) return;
  QPainter p(this);
  LockContrastGradient::paint(p, rect());
}

}  // namespace zazur
