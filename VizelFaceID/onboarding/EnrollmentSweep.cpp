#include "VizelFaceID/onboarding/EnrollmentSweep.h"

#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/onboarding/SoftBlur.h"
#include "VizelFaceID/onboarding/SweepPixels.h"
#include "VizelFaceID/onboarding/VizelTheme.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace vizel {

std::optional<EnrollmentSweepDirection> sweepDirectionFor(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center: return std::nullopt;
    case EnrollmentPose::left: return EnrollmentSweepDirection::left;
    case EnrollmentPose::topLeft: return EnrollmentSweepDirection::topLeft;
    case EnrollmentPose::top: return EnrollmentSweepDirection::up;
    case EnrollmentPose::topRight: return EnrollmentSweepDirection::topRight;
    case EnrollmentPose::right: return EnrollmentSweepDirection::right;
    case EnrollmentPose::bottomRight: return EnrollmentSweepDirection::bottomRight;
    case EnrollmentPose::bottom: return EnrollmentSweepDirection::down;
    case EnrollmentPose::bottomLeft: return EnrollmentSweepDirection::bottomLeft;
  }
  return std::nullopt;
}

QPointF unitVector(EnrollmentSweepDirection d) {
  constexpr double r = 0.7071067811865475;
  switch (d) {
    case EnrollmentSweepDirection::left: return {-1, 0};
    case EnrollmentSweepDirection::right: return {1, 0};
    case EnrollmentSweepDirection::up: return {0, -1};
    case EnrollmentSweepDirection::down: return {0, 1};
    case EnrollmentSweepDirection::topLeft: return {-r, -r};
    case EnrollmentSweepDirection::topRight: return {r, -r};
    case EnrollmentSweepDirection::bottomLeft: return {-r, r};
    case EnrollmentSweepDirection::bottomRight: return {r, r};
  }
  return {1, 0};
}

SweepGeometry::SweepGeometry(const StreakShape& shape, EnrollmentSweepDirection direction, QSizeF canvas)
    : canvasSize(canvas) {
  const double w = canvas.width(), h = canvas.height();
  const QPointF d = unitVector(direction);
  const QPointF n(-d.y(), d.x());
  const double diag = std::sqrt(w * w + h * h);
  const QPointF c(w / 2, h / 2);
  const double p = (h * std::fabs(d.x()) + w * std::fabs(d.y())) * shape.lateral * 0.46;
  start = c - 0.58 * diag * d + p * n;
  end = c + 0.5 * diag * d + p * n;
  control = (start + end) / 2 + (std::min(w, h) * shape.bow * 0.2) * n;
  length = std::max(180.0, shape.lengthFactor * std::min(w, h) * 0.55);
  rotationDrift = shape.bow >= 0 ? 0.05 : -0.05;
}

QPointF SweepGeometry::position(double progress) const {
  const double u = std::clamp(progress, 0.0, 1.0), v = 1 - u;
  return v * v * start + 2 * u * v * control + u * u * end;
}

double SweepGeometry::angle(double progress) const {
  const double u = std::clamp(progress, 0.0, 1.0), v = 1 - u;
  const QPointF t = 2 * v * (control - start) + 2 * u * (end - control);
  return std::atan2(t.y(), t.x()) + rotationDrift * u;
}

double SweepGeometry::opacity(double t, double peak, double f) {
  const auto s = [](double x) { return (3 - 2 * x) * x * x; };
  if (t <= 0 || t >= f) return 0;
  if (t < 0.07) return s(t / 0.07) * peak;
  if (t <= 0.7) return peak;
  return (1 - s((t - 0.7) / std::max(0.001, f - 0.7))) * peak;
}

namespace EnrollmentDirectionSweepShapes {

const std::array<StreakShape, 42>& shapes() {
  static const std::array<StreakShape, 42> all = [] {
    struct Row {
      double thickness, lengthFactor, blur, opacity, duration, delay, bow;
    };
    constexpr Row rows[7] = {{310, 1.16, 1.35, 0.58, 1.22, 0, 0.18},     {190, 0.94, 1.16, 0.72, 1.08, 0.03, -0.14},
                             {105, 0.72, 0.96, 0.80, 0.98, 0.06, 0.10},  {155, 0.86, 1.22, 0.52, 1.16, 0.015, -0.22},
                             {72, 0.54, 0.82, 0.66, 0.94, 0.08, 0.26},   {230, 1.04, 1.32, 0.42, 1.28, 0.04, 0.08},
                             {88, 0.62, 1.02, 0.48, 1.04, 0.065, -0.12}};
    std::array<StreakShape, 42> out{};
    for (int k = 0; k < 42; ++k) {
      const Row& r = rows[k % 7];
      const int b = k % 7, g = k % 6;
      StreakShape& s = out[k];
      s.id = k;
      s.lateral = k / 41.0 * 1.72 - 0.86;
      s.isVivid = g == 1 || g == 4;
      s.hasHighlight = b == 2 || b == 4 || s.isVivid;
      s.thickness = r.thickness;
      s.lengthFactor = r.lengthFactor;
      s.duration = r.duration;
      s.bow = r.bow;
      s.blurScale = r.blur * (k % 4 == 0 ? 1.1 : 2.6);
      s.peakOpacity = r.opacity * (1 - 0.22 * std::fabs(s.lateral)) * (s.isVivid ? 1.4 : 1);
      s.delay = r.delay + 0.008 * (k % 4);
      s.fadeOutAt = 1;
    }
    return out;
  }();
  return all;
}

}  // namespace EnrollmentDirectionSweepShapes

EnrollmentDirectionSweep::EnrollmentDirectionSweep(EnrollmentSweepDirection direction, zazur::Clock& clock,
                                                   QWidget* parent)
    : QWidget(parent), direction_(direction), clock_(clock), startedAt_(clock.uptime()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  // About 60 frames a second while the sweep runs (1.344 s in all), each
  // repainting where the streaks are and where they were.
  frames_ = clock_.scheduleRepeating(1.0 / 60, 1.0 / 60, [this] {
    elapsed_ = clock_.uptime() - startedAt_;
    const QRegion cover = coverAt(elapsed_);
    update(cover | lastCover_);
    lastCover_ = cover;
    if (elapsed_ > 1.4) {
      frames_.cancel();
      frame_ = QImage();
      composedAt_ = -1;
    }
  });
}

void EnrollmentDirectionSweep::setElapsed(double seconds) {
  elapsed_ = seconds;
  frames_.cancel();
  lastCover_ = QRegion();
  update();
}

double EnrollmentDirectionSweep::streakProgress(const StreakShape& shape, double elapsed) {
  const double t = (elapsed - shape.delay) / shape.duration;
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.68, 0), QPointF(0.32, 1), QPointF(1, 1));
    return c;
  }();
  return curve.valueForProgress(t);
}

namespace {

// One layer: a capsule with a five-stop gradient along its length, blurred
// as a whole, so its edges fade across the streak as well as along it.
// Drawn into `into` (whose origin is the streak's centre) at no more than
// `maxScale` pixels a point: a wide blur needs only a few pixels across its
// radius, so the softest layers are made from the smallest pictures.
void drawLayer(QPainter& into, double maxScale, double width, double height, double blur, double opacity, QColor c0,
               QColor c1) {
  const double scale = std::min(maxScale, 3.0 / std::max(blur, 1e-3));
  const double margin = 2.5 * blur;
  const QSize size(std::max(1, int(std::ceil((width + 2 * margin) * scale))),
                   std::max(1, int(std::ceil((height + 2 * margin) * scale))));
  QImage layer(size, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.translate(width / 2 + margin, height / 2 + margin);
    QLinearGradient g(-width / 2, 0, width / 2, 0);
    const auto at = [](QColor c, double a) {
      c.setAlphaF(float(a));
      return c;
    };
    g.setColorAt(0, at(c0, 0));
    g.setColorAt(0.18, at(c0, 0.6));
    g.setColorAt(0.55, c1);
    g.setColorAt(0.82, at(c1, 0.85));
    g.setColorAt(1, at(c1, 0));
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(-width / 2, -height / 2, width, height), height / 2, height / 2);
    p.fillPath(capsule, g);
  }
  layer = softBlur(layer, blur * scale);
  into.save();
  into.setOpacity(opacity);
  into.drawImage(QRectF(-(width / 2 + margin), -(height / 2 + margin), width + 2 * margin, height + 2 * margin), layer);
  into.restore();
}

// The smallest part of `image` that holds light, with a clear pixel all
// round (so the picture still fades to nothing where it is sampled at its
// edge); empty when nothing is lit.
QRect litRect(const QImage& image) {
  const int width = image.width(), height = image.height();
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < width && qAlpha(row[x]) == 0) ++x;
    if (x == width) continue;
    int last = width - 1;
    while (qAlpha(row[last]) == 0) --last;
    left = std::min(left, x);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-1, -1, 1, 1) & image.rect();
}

}  // namespace

StreakPicture streakPicture(const StreakShape& shape, double length) {
  using namespace VizelTheme;
  const double L = length, T = shape.thickness, B = shape.blurScale;
  const bool v = shape.isVivid;
  // The glow is the widest and softest layer: it sets the picture's extent.
  const double margin = 2.5 * 78 * B;
  StreakPicture out;
  out.scale = StreakPicture::defaultScale;
  out.extent = QSizeF(L + 2 * margin, 2.35 * T + 2 * margin);
  QImage whole((out.extent * out.scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  whole.fill(Qt::transparent);
  {
    // Each layer in the picture's own pixels.
    QPainter q(&whole);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.translate(whole.width() / 2.0, whole.height() / 2.0);
    q.scale(out.scale, out.scale);
    const auto put = [&](double w, double h, double blur, double op, QColor a, QColor b) {
      drawLayer(q, out.scale, w, h, blur, op, a, b);
    };
    put(L, 2.35 * T, 78 * B, v ? 0.28 : 0.16, accent(), accentBright());
    put(L, T, 34 * B, v ? 0.48 : 0.30, v ? accentBright() : accent(), v ? accentPale() : accentBright());
    put(L, 0.42 * T, 14 * B, v ? 0.62 : 0.38, accentBright(), accentPale());
    if (shape.hasHighlight) put(0.72 * L, 0.12 * T, 6, v ? 0.36 : 0.20, accentPale(), Qt::white);
  }
  // Most of the room left for the blur stays dark: keep the lit part, on
  // the same grid of points as the whole.
  const QRect lit = litRect(whole).isEmpty() ? QRect(0, 0, 1, 1) : litRect(whole);
  const double px = out.extent.width() / whole.width(), py = out.extent.height() / whole.height();
  out.image = whole.copy(lit);
  out.transposed = QImage(out.image.height(), out.image.width(), QImage::Format_ARGB32_Premultiplied);
  auto* swapped = reinterpret_cast<QRgb*>(out.transposed.bits());
  const qsizetype stride = out.transposed.bytesPerLine() / 4;
  for (int y = 0; y < out.image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(out.image.constScanLine(y));
    for (int x = 0; x < out.image.width(); ++x) swapped[x * stride + y] = row[x];
  }
  out.rect = QRectF(-out.extent.width() / 2 + lit.x() * px, -out.extent.height() / 2 + lit.y() * py, lit.width() * px,
                    lit.height() * py);
  return out;
}

// ---- The pictures of a canvas ----------------------------------------------

struct SweepPictures::Build {
  enum State { waiting, making, made };
  explicit Build(double side) : side(side) {}
  const double side;
  std::array<StreakPicture, 42> pictures;
  std::array<std::atomic<int>, 42> states{};
  std::atomic<int> next{0};
  std::mutex mutex;
  std::condition_variable madeOne;

  // Makes picture `id` unless someone else has started it.
  bool make(int id) {
    int expected = waiting;
    if (!states[std::size_t(id)].compare_exchange_strong(expected, making)) return false;
    const auto& shape = EnrollmentDirectionSweepShapes::shapes()[std::size_t(id)];
    pictures[std::size_t(id)] = streakPicture(shape, streakLength(shape, side));
    {
      std::lock_guard lock(mutex);
      states[std::size_t(id)] = made;
    }
    madeOne.notify_all();
    return true;
  }
  // The same length as SweepGeometry gives a canvas with this shorter side.
  static double streakLength(const StreakShape& shape, double side) {
    return SweepGeometry(shape, EnrollmentSweepDirection::right, QSizeF(side, side)).length;
  }
};

std::shared_ptr<SweepPictures> SweepPictures::forCanvas(QSizeF canvas) {
  const double side = std::min(canvas.width(), canvas.height());
  // The last canvas's pictures, while anyone holds them (GUI thread only).
  static std::weak_ptr<SweepPictures> last;
  if (auto shared = last.lock(); shared && shared->build_->side == side) return shared;
  auto build = std::make_shared<Build>(side);
  std::shared_ptr<SweepPictures> pictures(new SweepPictures(build));
  last = pictures;
  // A few workers take the streaks in turn; they stop early once nobody
  // needs the pictures any more.
  const int workers = std::clamp(QThread::idealThreadCount() / 2, 1, 6);
  for (int i = 0; i < workers; ++i)
    QThreadPool::globalInstance()->start([weak = std::weak_ptr<Build>(build)] {
      while (const auto build = weak.lock()) {
        const int id = build->next++;
        if (id >= int(build->pictures.size())) return;
        build->make(id);
      }
    });
  return pictures;
}

SweepPictures::~SweepPictures() = default;

double SweepPictures::shorterSide() const { return build_->side; }

bool SweepPictures::isReady() const {
  return std::all_of(build_->states.begin(), build_->states.end(), [](const auto& s) { return s == Build::made; });
}

const StreakPicture& SweepPictures::picture(int id) {
  auto& build = *build_;
  const auto i = std::size_t(id);
  if (build.states[i] != Build::made && !build.make(id)) {
    std::unique_lock lock(build.mutex);
    build.madeOne.wait(lock, [&] { return build.states[i] == Build::made; });
  }
  return build.pictures[i];
}

// ---- The sweep ---------------------------------------------------------------

namespace {

// Runs `work` for each of `count` slices, here and on up to two workers:
// whoever comes first takes the next slice, and this thread waits only for
// slices a worker has begun, never for a worker still to start.
void inSlices(int count, const std::function<void(int)>& work) {
  struct Shared {
    std::atomic<int> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable finished;
  };
  const auto shared = std::make_shared<Shared>();
  const auto run = [shared, count, &work] {
    for (int i = shared->next++; i < count; i = shared->next++) {
      work(i);
      if (++shared->done == count) {
        std::lock_guard lock(shared->mutex);
        shared->finished.notify_all();
      }
    }
  };
  for (int helper = 0; helper < std::min(2, count - 1); ++helper) QThreadPool::globalInstance()->start(run);
  run();
  std::unique_lock lock(shared->mutex);
  shared->finished.wait(lock, [&] { return shared->done == count; });
}

}  // namespace

SweepPictures& EnrollmentDirectionSweep::pictures() const {
  if (!pictures_ || pictures_->shorterSide() != std::min(width(), height()))
    pictures_ = SweepPictures::forCanvas(QSizeF(size()));
  return *pictures_;
}

std::vector<EnrollmentDirectionSweep::Placed> EnrollmentDirectionSweep::placedAt(double elapsed) const {
  std::vector<Placed> out;
  const auto& shapes = EnrollmentDirectionSweepShapes::shapes();
  for (const auto& shape : shapes) {
    const SweepGeometry geo(shape, direction_, QSizeF(size()));
    const double u = streakProgress(shape, elapsed);
    const double alpha = SweepGeometry::opacity(u, shape.peakOpacity, shape.fadeOutAt) * 0.6;
    // Below half a step of the painter's opacity a streak leaves no trace.
    if (alpha * 256 < 0.5) continue;
    out.push_back({shape.id, geo.position(u), geo.angle(u) * 180 / 3.14159265358979323846, alpha});
  }
  return out;
}

void EnrollmentDirectionSweep::compose(double elapsed) const {
  // The frame is as soft as its streaks: it is composed at the pictures' own
  // resolution and scaled up once, where the streaks are.
  const double scale = StreakPicture::defaultScale;
  const QSize frameSize(std::max(1, int(std::ceil(width() * scale))), std::max(1, int(std::ceil(height() * scale))));
  if (composedAt_ == elapsed && composedFor_ == size()) return;
  composedAt_ = elapsed;
  composedFor_ = size();
  if (frame_.size() != frameSize) frame_ = QImage(frameSize, QImage::Format_ARGB32_Premultiplied);
  frame_.fill(Qt::transparent);
  composedCover_ = QRegion();
  const auto placed = placedAt(elapsed);
  if (placed.empty()) return;
  // On this thread: the frame is small, and the streaks' pictures are laid
  // on it only where they hold light.
  const sweeppixels::Pixels composed{frame_.bits(), frame_.bytesPerLine(), frame_.rect()};
  // The picture each streak is laid from: along the rows of the picture the
  // frame's rows read from, which is quicker.
  const auto pictureOf = [&](const Placed& streak) -> const QImage& {
    const StreakPicture& picture = pictures().picture(streak.id);
    const double radians = streak.degrees * 3.14159265358979323846 / 180;
    const bool turned = std::fabs(std::sin(radians)) > std::fabs(std::cos(radians)) && !picture.transposed.isNull();
    return turned ? picture.transposed : picture.image;
  };
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& streak = placed[i];
    const StreakPicture& picture = pictures().picture(streak.id);
    // The next streak's picture asked for from memory while this one is
    // laid: what the frame's scaling up wrote since the last frame has
    // pushed the pictures out of the caches.
    if (i + 1 < placed.size()) sweeppixels::prefetch(pictureOf(placed[i + 1]));
    QTransform toFrame;
    toFrame.scale(scale, scale);
    toFrame.translate(streak.position.x(), streak.position.y());
    toFrame.rotate(streak.degrees);
    toFrame.translate(picture.rect.x(), picture.rect.y());
    toFrame.scale(picture.rect.width() / picture.image.width(), picture.rect.height() / picture.image.height());
    const QImage& laid = pictureOf(streak);
    sweeppixels::drawTransformedOver(laid, &laid == &picture.transposed ? QTransform(0, 1, 1, 0, 0, 0) * toFrame : toFrame,
                                     streak.opacity, composed);
  }
  composedCover_ = sweeppixels::litArea(frame_, 1 / scale) & rect();
}

QRegion EnrollmentDirectionSweep::coverAt(double elapsed) const {
  compose(elapsed);
  return composedCover_;
}

void EnrollmentDirectionSweep::paintEvent(QPaintEvent* event) {
  compose(elapsed_);
  if (composedCover_.isEmpty()) return;
  const double scale = StreakPicture::defaultScale;
  const QSize frameSize = frame_.size();
  QPainter p(this);
  // A frame of the running sweep repaints where the streaks are (and were);
  // a paint of the whole widget scales up the whole frame.
  const bool whole = event->region().rectCount() == 1 && event->rect().contains(rect());
  const QRegion cover = whole ? QRegion(rect()) : composedCover_ & event->region();
  // Scaled up straight over the image being painted where it is one, in
  // whole device pixels; through a scaled drawImage otherwise.
  const QTransform device = p.deviceTransform();
  const double ratio = device.m11();
  QPaintDevice* painted = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
  auto* image = painted && painted->devType() == QInternal::Image ? static_cast<QImage*>(painted) : nullptr;
  const QPoint offset(int(device.dx()), int(device.dy()));
  if (!image || image->format() != QImage::Format_ARGB32_Premultiplied || device.type() > QTransform::TxScale ||
      ratio <= 0 || device.m22() != ratio || offset != QPointF(device.dx(), device.dy()) || frameSize.width() < 2 ||
      frameSize.height() < 2) {
    p.setClipRegion(cover);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, frameSize.width() / scale, frameSize.height() / scale), frame_);
    return;
  }
  QRegion area;
  for (const QRect& r : cover)
    area += QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
  // Within the part of the target that this paint may touch.
  if (const QRegion allowed = p.paintEngine()->systemClip(); !allowed.isEmpty()) area &= allowed.translated(-offset);
  area &= image->rect().translated(-offset);
  const sweeppixels::Pixels target{image->bits(), image->bytesPerLine(), image->rect().translated(-offset)};
  if (paintsOverClear_) {
    // Written, not blended, on this thread: the pass is bound by the memory
    // it writes, and the pixels under it are not read.
    sweeppixels::scaleUpIntoClear(frame_, ratio / scale, area, target);
    return;
  }
  // A screenful at 1x is scaled up here, in about as long as it would take
  // with help; beyond that, in slices of rows shared with the workers, so
  // that the frame keeps within its time (each slice's hand-off costs the
  // process more processor time than it saves).
  constexpr qint64 alone = 2'600'000;
  qint64 pixels = 0;
  for (const QRect& r : area) pixels += qint64(r.width()) * r.height();
  const QRect bound = area.boundingRect();
  const int rows = pixels <= alone ? std::max(1, bound.height()) : 128;
  std::vector<QRegion> slices;
  for (int top = bound.top(); top <= bound.bottom(); top += rows)
    slices.push_back(area & QRect(bound.left(), top, bound.width(), rows));
  inSlices(int(slices.size()), [&](int i) { sweeppixels::scaleUpOver(frame_, ratio / scale, slices[std::size_t(i)], target); });
}

// ---- Window controller ----------------------------------------------------

EnrollmentSweepWindowController::EnrollmentSweepWindowController(zazur::Clock& clock, WindowFactory factory)
    : clock_(clock), factory_(std::move(factory)) {}

EnrollmentSweepWindowController::~EnrollmentSweepWindowController() { tearDownWindow(); }

std::optional<EnrollmentSweepDirection> EnrollmentSweepWindowController::playingDirection() const {
  if (!playing_) return std::nullopt;
  return playing_->direction();
}

void EnrollmentSweepWindowController::tearDownWindow() {
  QObject::disconnect(changes_);
  playTask_.cancel();
  if (window_) window_->deleteLater();
  window_ = nullptr;
  canvas_ = nullptr;
  playing_ = nullptr;
  controller_ = nullptr;
  presented_ = false;
  pictures_.reset();
}

bool EnrollmentSweepWindowController::openWindow() {
  dismissTask_.cancel();
  tearDownWindow();
  auto* canvas = new QWidget;
  canvas->setAttribute(Qt::WA_TransparentForMouseEvents);
  canvas->setAttribute(Qt::WA_TranslucentBackground);
  QWidget* window = factory_ ? factory_(canvas) : nullptr;
  if (!window) {
    delete canvas;
    return false;
  }
  window_ = window;
  canvas_ = canvas;
  // The streaks' pictures are made on the workers while the first sweep is
  // still to come (or still too faint to see).
  pictures_ = SweepPictures::forCanvas(QSizeF(canvas->size()));
  return true;
}

void EnrollmentSweepWindowController::present(OnboardingController& controller) {
  if (!openWindow()) return;
  controller_ = &controller;
  presented_ = true;
  lastDirection_.reset();
  lastCanPlay_ = false;
  changes_ = QObject::connect(&controller, &OnboardingController::changed, window_.data(), [this] { onControllerChange(); });
  onControllerChange();
}

void EnrollmentSweepWindowController::onControllerChange() {
  if (!controller_) return;
  const auto& c = *controller_;
  const auto pose = enrollmentPoseFromRaw(c.currentPoseIndex());
  const auto direction = pose ? sweepDirectionFor(*pose) : std::nullopt;
  const bool canPlay = presented_ && c.guideVisible() && !c.isTooFar() && !c.showCheckmark();
  if (direction != lastDirection_) {
    lastDirection_ = direction;
    lastCanPlay_ = canPlay;
    return scheduleSweep(direction, canPlay);
  }
  if (canPlay != lastCanPlay_) {
    lastCanPlay_ = canPlay;
    if (canPlay) return scheduleSweep(direction, true);
    playTask_.cancel();
    if (playing_) playing_->deleteLater();
    playing_ = nullptr;
  }
}

void EnrollmentSweepWindowController::scheduleSweep(std::optional<EnrollmentSweepDirection> direction, bool canPlay) {
  playTask_.cancel();
  if (playing_) playing_->deleteLater();
  playing_ = nullptr;
  if (!direction || !canPlay) return;
  playTask_ = clock_.schedule(0.36, [this, direction] {
    if (canvas_) play(*direction);
  });
}

void EnrollmentSweepWindowController::play(EnrollmentSweepDirection direction) {
  auto* sweep = new EnrollmentDirectionSweep(direction, clock_, canvas_);
  // Alone in a translucent window, whose backing store clears each part
  // before it is repainted.
  sweep->setPaintsOverClear(window_->testAttribute(Qt::WA_TranslucentBackground));
  sweep->setGeometry(canvas_->rect());
  sweep->show();
  playing_ = sweep;
}

void EnrollmentSweepWindowController::presentOnce(EnrollmentSweepDirection direction) {
  if (!openWindow()) return;
  play(direction);
  dismissTask_ = clock_.schedule(1.6, [this] { tearDownWindow(); });
}

void EnrollmentSweepWindowController::dismiss() {
  dismissTask_.cancel();
  if (window_ && presented_) {
    presented_ = false;
    onControllerChange();  // the sweep fades out
    dismissTask_ = clock_.schedule(0.35, [this] { tearDownWindow(); });
    return;
  }
  tearDownWindow();
}

EnrollmentSweepWindowController::WindowFactory EnrollmentSweepWindowController::desktopWindows(
    std::function<std::optional<QRect>()> screenGeometry) {
  return [screenGeometry = std::move(screenGeometry)](QWidget* content) -> QWidget* {
    const auto rect = screenGeometry ? screenGeometry() : std::nullopt;
    if (!rect) return nullptr;
    auto* window = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                            Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->setGeometry(*rect);
    content->resize(rect->size());
    window->show();
    return window;
  };
}

}  // namespace vizel
