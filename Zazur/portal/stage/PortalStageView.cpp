#include "Zazur/portal/stage/PortalStageView.h"

#include "Zazur/portal/stage/StageGLRenderer.h"
#include "Zazur/portal/stage/StageRenderer.h"
#include "core/portal/PortalMoment.h"
#include "core/shell/Log.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>

namespace zazur {

namespace {

const Logger& log() {
  static const Logger logger("portal");
  return logger;
}

// GL frames in a row that may fail before the view draws in software for good.
constexpr int allowedMisses = 3;

// How far past the last update the particles run on when updates stop coming
// (the stage stands still after that until the next one).
constexpr double longestRunOn = 2.0;

}  // namespace

PortalStageView::PortalStageView(QWidget* parent, Clock& clock) : QWidget(parent), clock_(clock) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  timer_.setInterval(1000 / 60);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  renderThread_.setObjectName(QStringLiteral("portal stage"));
  renderer_ = std::make_unique<QObject>();
  renderer_->moveToThread(&renderThread_);
  renderThread_.start();
}

PortalStageView::~PortalStageView() {
  timer_.stop();
  // The frames queued on the render thread end first (they read this view's
  // stage), then the GL renderer goes on the thread it belongs to.
  releaseGpu();
  renderThread_.quit();
  renderThread_.wait();
  QObject* receiver = renderer_.release();
  delete receiver;  // no longer running: deleted here
}

// On the render thread: the renderer goes back to the GUI thread, where its
// offscreen surface must be destroyed.
static std::unique_ptr<StageGLRenderer> handBack(std::unique_ptr<StageGLRenderer> gl) {
  if (gl) gl->moveToThread(QCoreApplication::instance()->thread());
  return gl;
}

void PortalStageView::releaseGpu() {
  if (!renderThread_.isRunning()) return;
  std::unique_ptr<StageGLRenderer> back;
  QMetaObject::invokeMethod(
      renderer_.get(),
      [this, &back] {
        back = handBack(std::move(gl_));
        misses_ = 0;
      },
      Qt::BlockingQueuedConnection);
  back.reset();
  if (gpu_ == Gpu::ready) gpu_ = Gpu::untried;
}

void PortalStageView::update(PortalStyle style, const PortalStageInput& input, const QImage& photo) {
  style_ = style;
  input_ = input;
  updatedAt_ = clock_.uptime();
  ++updates_;
  if (photo.cacheKey() != photoKey_) {
    photoKey_ = photo.cacheKey();
    photo_ = photo;
    photoImage_ = stageImage(photo);
  }
  // While a frame is drawn the stage waits for it rather than the GUI thread.
  if (std::unique_lock locked(stageLock_, std::try_to_lock); locked.owns_lock()) {
    configure();
    stale_ = false;
  } else {
    stale_ = true;
  }
  // The render loop runs while there is a stage to show.
  if ((coordinator_.stage || stale_) && !timer_.isActive()) timer_.start();
  if (!coordinator_.stage && !stale_) timer_.stop();
  QWidget::update();
}

void PortalStageView::configure() {
  auto& c = coordinator_;
  if (!c.style || *c.style != style_ || !c.stage) {
    c.style = style_;
    c.stage = stage::PortalStage::make(style_);
    if (!c.stage) return;
  }
  c.stage->setPhoto(photoImage_, input_.aspect);
  c.stage->apply(input_);
  opacity_ = PortalStagePlan::opacity(input_.moment);
}

void PortalStageView::dismantle() {
  timer_.stop();
  {
    const std::lock_guard locked(stageLock_);
    coordinator_.stage.reset();
    lastFrame_ = QImage();
  }
  // The GPU's targets and textures go with the stage.
  releaseGpu();
}

QImage PortalStageView::frame() const {
  const std::lock_guard locked(stageLock_);
  if (!coordinator_.stage || width() <= 0 || height() <= 0) return {};
  return StageRenderer::render(*coordinator_.stage, (QSizeF(size()) * devicePixelRatioF()).toSize());
}

void PortalStageView::tick() {
  if (drawing_.exchange(true)) return;  // the last frame is still being drawn
  if (stale_) {
    // The update that came while the last frame was drawn (the lock is free now).
    const std::lock_guard locked(stageLock_);
    configure();
    stale_ = false;
  }
  if (gpu_ == Gpu::untried) {
    // The context is made here (its surface needs the GUI thread) and handed
    // to the render thread, which alone uses it from then on.
    auto gl = StageGLRenderer::create();
    if (gl) {
      gl->moveToThread(&renderThread_);
      QMetaObject::invokeMethod(renderer_.get(), [this, g = gl.release()] { gl_.reset(g); }, Qt::QueuedConnection);
      gpu_ = Gpu::ready;
    } else {
      gpu_ = Gpu::unavailable;
    }
  }
  const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
  const double dpr = devicePixelRatioF();
  // The stage's time of this frame: the last moment's plus the time since it came.
  const double particleTime = input_.moment.time + std::clamp(clock_.uptime() - updatedAt_, 0.0, longestRunOn);
  QMetaObject::invokeMethod(
      renderer_.get(),
      [this, pixels, dpr, particleTime, generation = updates_.load()] {
        drawFrame(pixels, dpr, particleTime, generation);
      },
      Qt::QueuedConnection);
}

// On the render thread.
void PortalStageView::drawFrame(QSize pixels, double dpr, double particleTime, int generation) {
  std::optional<QImage> image;
  {
    const std::lock_guard locked(stageLock_);
    // An update that came since this frame was asked for brings its own time.
    if (coordinator_.stage && generation == updates_) coordinator_.stage->runParticles(particleTime);
    if (coordinator_.stage && !pixels.isEmpty()) {
      if (gl_) {
        // The frame before this one comes back (a null one the first time, or after a resize).
        image = gl_->renderAhead(*coordinator_.stage, pixels);
        if (image && image->isNull()) {
          misses_ = 0;
          drawing_ = false;
          return;
        }
        misses_ = image ? 0 : misses_ + 1;
        if (misses_ > allowedMisses) {
          log().notice(QStringLiteral("Palcos 3D: o OpenGL não desenha, o desenho em software fica"));
          QMetaObject::invokeMethod(this, [gl = handBack(std::move(gl_)).release()] { delete gl; }, Qt::QueuedConnection);
          gpu_ = Gpu::unavailable;
        }
      }
      if (!gl_) image = StageRenderer::render(*coordinator_.stage, pixels);
    } else {
      image = QImage();
    }
  }
  if (image) {
    image->setDevicePixelRatio(dpr);
    QMetaObject::invokeMethod(
        this,
        [this, image = std::move(*image)] {
          lastFrame_ = image;
          ++framesDrawn_;
          QWidget::update();
        },
        Qt::QueuedConnection);
  }
  drawing_ = false;
}

void PortalStageView::paintEvent(QPaintEvent*) {
  if (!coordinator_.stage || lastFrame_.isNull()) return;
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.drawImage(rect(), lastFrame_);
}

}  // namespace zazur
