#include "Zazur/portal/PortalOverlayView.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/portal/PortalFramePainter.h"
#include "Zazur/portal/PortalOverlayController.h"
#include "Zazur/portal/ToonCanvas.h"
#include "platform/NotchWindowing.h"
#include "platform/X11Stacking.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zazur {

double PortalFailureNote::opacity() const {
  const double in = std::isnan(since) ? 0 : std::clamp(since / 0.2, 0.0, 1.0);
  const double h = (since - 1.45) / 0.35;
  const double out = h < 0 ? 1 : (h < 1 ? 1 - h : 0);
  return in * out;
}

namespace {
QFont noteFont() { return Design::font(14, Design::Weight::semibold, true); }
}  // namespace

QRectF PortalFailureNote::box() const {
  const QFontMetricsF metrics(noteFont());
  const double icon = Symbols::side(14);
  const double w = icon + 6 + metrics.horizontalAdvance(text()) + 2 * 14, h = std::max(metrics.height(), icon) + 2 * 9;
  const QPointF c(0.72 * screen.width(), 0.47 * screen.height());
  return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
}

QRectF PortalFailureNote::bounds() const {
  if (!(opacity() > 0)) return {};
  // The halo blurs over 12 points around the capsule and drops 3.
  return box().adjusted(-14, -14, 14, 17);
}

void PortalFailureNote::paint(QPainter& painter) const {
  const double alpha = opacity();
  if (!(alpha > 0)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(painter.opacity() * alpha);
  const QFont font = noteFont();
  const double icon = Symbols::side(14);
  const QRectF box = this->box();
  const double textWidth = box.width() - icon - 6 - 2 * 14, h = box.height();
  const QPointF c = box.center();
  const QPainterPath shape = capsule(box);
  // The halo: a soft shadow, 8 points of blur, 3 down.
  ToonCanvas::fillWithShadow(painter, shape, QColor::fromRgbF(0.1f, 0.07f, 0.25f, 0.92f), QColor(0, 0, 0, 77), 8,
                             QPointF(0, 3));
  Symbols::Style style;
  style.color = Qt::white;
  style.pointSize = 14;
  Symbols::paint(painter, QRectF(box.left() + 14, c.y() - icon / 2, icon, icon),
                 QStringLiteral("exclamationmark.triangle.fill"), style);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(box.left() + 14 + icon + 6, box.top(), textWidth + 1, h), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
  painter.restore();
}

namespace {

// One frame: the scene, the failure note.
void paintFrame(QPainter& painter, const PortalScene& scene, std::optional<double> failedSince) {
  scene.paint(painter);
  if (failedSince) PortalFailureNote{*failedSince, scene.size}.paint(painter);
}

// Where a frame draws, in points.
QRectF frameBounds(const PortalScene& scene, std::optional<double> failedSince) {
  QRectF r = scene.bounds();
  if (failedSince) r |= PortalFailureNote{*failedSince, scene.size}.bounds();
  return r;
}

std::optional<double> failedSince(const PortalOverlayModel& m, const QDateTime& date) {
  if (!m.failedAt) return std::nullopt;
  return double(m.failedAt->msecsTo(date)) / 1000.0;
}

}  // namespace

// The drawing thread: takes the newest frame asked for (an older one not yet
// begun is dropped), draws it in bands on the frame pool into one of a few
// buffers it keeps (setting back only what that buffer's last frame drew),
// and hands it to the window on the GUI thread with the area it drew.
class PortalOverlayView::Frames {
 public:
  struct Job {
    PortalScene scene;
    std::optional<double> failedSince;
    QImage under;
    QSize pixels;
    double dpr = 1;
    int generation = 0;
  };

  explicit Frames(PortalOverlayView* view) : view_(view), thread_([this] { run(); }) {}
  ~Frames() {
    {
      const std::lock_guard locked(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void request(Job job) {
    {
      const std::lock_guard locked(lock_);
      pending_ = std::move(job);
    }
    wake_.notify_all();
  }
  // A frame is asked for or being drawn.
  bool busy() const {
    const std::lock_guard locked(lock_);
    return pending_.has_value() || drawing_;
  }
  // The window went: its full-screen buffers go now (or after the frame being drawn).
  void dropBuffers() {
    const std::lock_guard locked(lock_);
    if (!drawing_ && !pending_)
      buffers_.clear();
    else
      dropBuffers_ = true;
  }

 private:
  // A frame buffer and the device pixels its last frame changed from the
  // background (all of a new one); `under` is the background it was drawn
  // over (none: transparent).
  struct Buffer {
    QImage image;
    QRect drawn;
    QImage under;
  };

  Buffer& bufferFor(QSize pixels, const QImage& under) {
    // A buffer the window no longer holds, of the right size; a new one only
    // while fewer than three exist or the size changed.
    for (Buffer& b : buffers_)
      if (b.image.size() == pixels && b.image.isDetached()) {
        // Another background: everything is set back to it.
        if (b.under.cacheKey() != under.cacheKey() || b.under.isNull() != under.isNull()) b.drawn = b.image.rect();
        b.under = under;
        return b;
      }
    std::erase_if(buffers_, [&](const Buffer& b) { return b.image.size() != pixels; });
    if (buffers_.size() >= 3) buffers_.erase(buffers_.begin());
    buffers_.push_back({QImage(pixels, QImage::Format_ARGB32_Premultiplied), QRect(QPoint(0, 0), pixels), under});
    return buffers_.back();
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock locked(lock_);
        wake_.wait(locked, [&] { return quit_ || pending_; });
        if (quit_) return;
        job = std::move(*pending_);
        pending_.reset();
        drawing_ = true;
        if (std::exchange(dropBuffers_, false)) buffers_.clear();
      }
      Buffer& buffer = bufferFor(job.pixels, job.under);
      buffer.image.setDevicePixelRatio(job.dpr);
      buffer.drawn = PortalFramePainter::paint(
          buffer.image, buffer.drawn, frameBounds(job.scene, job.failedSince),
          [&](QPainter& painter) { paintFrame(painter, job.scene, job.failedSince); }, job.under);
      QImage done = buffer.image;  // shared with the window until the next frame replaces it
      // Where the frame differs from its background, in the window's points.
      const QRect area =
          QRectF(QPointF(buffer.drawn.topLeft()) / job.dpr, QSizeF(buffer.drawn.size()) / job.dpr).toAlignedRect();
      QMetaObject::invokeMethod(
          view_,
          [view = view_, done = std::move(done), area, generation = job.generation] {
            if (generation != view->generation_) return;
            view->lastFrame_ = done;
            ++view->framesShown_;
            view->showFrame(area);
          },
          Qt::QueuedConnection);
      const std::lock_guard locked(lock_);
      drawing_ = false;
      if (std::exchange(dropBuffers_, false) && !pending_) buffers_.clear();
    }
  }

  PortalOverlayView* view_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::optional<Job> pending_;
  bool drawing_ = false;
  bool quit_ = false;
  bool dropBuffers_ = false;
  std::vector<Buffer> buffers_;
  std::thread thread_;  // last: starts once the rest is built
};

PortalOverlayView::PortalOverlayView(PortalOverlayModel& model, Clock& clock, platform::NotchWindowing* windowing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                           Qt::BypassWindowManagerHint),
      model_(model),
      clock_(clock),
      windowing_(windowing),
      frames_(std::make_unique<Frames>(this)) {
  // Per-pixel alpha always: without a compositor every pixel drawn is opaque
  // (the captured screen lies under the effect), so the window shows as drawn.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setWindowTitle(QStringLiteral("Zazur portal"));
  // Under the lock screen, whichever shows first.
  platform::X11Stacking::keepUnderShields(this);
  if (windowing) {
    windowing->setLevel(this, windowLevel);
    windowing->setCollectionBehavior(this, collectionBehavior);
  }
  ticker_.setTimerType(Qt::PreciseTimer);
  ticker_.setInterval(16);
  connect(&ticker_, &QTimer::timeout, this, [this] { frame(); });
}

PortalOverlayView::~PortalOverlayView() {
  frames_.reset();  // joins the drawing thread before the members it reads go
}

PortalScene PortalOverlayView::scene(const PortalOverlayModel& m, const QDateTime& date) {
  PortalScene s;
  s.size = m.size;
  s.style = m.style;
  s.showsEffect = m.showsEffect;
  s.image = m.image;
  s.aspect = m.card ? m.card->aspect : 1;
  s.along = m.along;
  s.moment = PortalOverlayController::moment(m, date);
  s.seed = m.seed;
  s.wallpaper = m.wallpaper;
  s.windows = m.windows;
  s.reduceMotion = m.reduceMotion;
  s.picture = m.picture;
  s.lensOffscreen = false;
  s.cardImage = m.cardImage;
  s.includesStage = true;
  s.brief = m.brief;
  s.topInset = m.topInset;
  s.bottomInset = m.bottomInset;
  return s;
}

QImage PortalOverlayView::render(const PortalOverlayModel& m, const QDateTime& date, double scale) {
  const QSize pixels = (m.size * scale).toSize();
  QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  if (!m.card) return image;
  QPainter painter(&image);
  paintFrame(painter, scene(m, date), failedSince(m, date));
  return image;
}

void PortalOverlayView::setGlobalGeometry(const QRectF& rect) { setGeometry(rect.toAlignedRect()); }

void PortalOverlayView::present() {
  if (!isVisible()) {
    ++generation_;
    framesShown_ = 0;
    lastFrame_ = QImage();
    shownDrawn_ = rect();
    composited_ = !windowing_ || windowing_->composites();
    under_ = QImage();
    if (!composited_) {
      // What the screen shows before the window covers it.
      if (QScreen* s = QGuiApplication::screenAt(geometry().center()); s && QGuiApplication::platformName() != u"offscreen") {
        const QRect g = geometry().translated(-s->geometry().topLeft());
        under_ = s->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
      }
      // No capture (a display that refuses it): the desktop picture, else a neutral grey.
      if (under_.isNull()) {
        under_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        under_.fill(QColor(0x6E, 0x6E, 0x73));
        if (model_.wallpaper && !model_.wallpaper->isNull()) {
          QPainter p(&under_);
          p.drawImage(under_.rect(), *model_.wallpaper);
        }
      }
    }
  }
  // Above every window, but under our own panels outside the window manager
  // (the pill, a level up, and the drag strips, which must stay the drop
  // target). Qt stacks a window on top as it maps it: it goes under them
  // right after, before its first frame is drawn.
  QList<QWidget*> panels;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && (w->windowFlags() & Qt::BypassWindowManagerHint)) panels.push_back(w);
  show();
  platform::X11Stacking::raiseUnder(this, panels);
  ticker_.start();
  frame();
}

void PortalOverlayView::dismiss() {
  ticker_.stop();
  hide();
  ++generation_;
  lastFrame_ = QImage();
  under_ = QImage();
  frames_->dropBuffers();
}

void PortalOverlayView::frame() {
  if (!model_.card) {
    ticker_.stop();
    return;
  }
  // A frame still being drawn: this tick shows the newest one there is.
  if (frames_->busy()) return;
  const QDateTime now = clock_.now();
  const double dpr = devicePixelRatioF();
  frames_->request({scene(model_, now), failedSince(model_, now), under_, (model_.size * dpr).toSize().expandedTo(QSize(1, 1)),
                    dpr, generation_});
}

void PortalOverlayView::showFrame(const QRect& drawn) {
  // The window shows the last frame painted: what it drew and what the new
  // one draws are repainted, the rest shows the background either way.
  update(shownDrawn_ | drawn);
  shownDrawn_ = drawn;
}

void PortalOverlayView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (!lastFrame_.isNull())
    painter.drawImage(QPointF(0, 0), lastFrame_);
  else if (!under_.isNull())
    painter.drawImage(rect(), under_);
  else
    painter.fillRect(rect(), Qt::transparent);
}

}  // namespace zazur
