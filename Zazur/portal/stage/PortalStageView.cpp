#include "Zazur/portal/stage/PortalStageView.h"

#include "Zazur/portal/PortalFramePainter.h"
#include "Zazur/portal/stage/StageRenderer.h"
#include "core/portal/PortalMoment.h"

#include <QPainter>
#include <QThreadPool>

#include <thread>

namespace zazur {

PortalStageView::PortalStageView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  timer_.setInterval(1000 / 60);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

PortalStageView::~PortalStageView() {
  timer_.stop();
  // A frame being drawn reads this view's stage: it ends before the view does.
  while (drawing_.load()) std::this_thread::yield();
}

void PortalStageView::update(PortalStyle style, const PortalStageInput& input, const QImage& photo) {
  style_ = style;
  input_ = input;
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
  const std::lock_guard locked(stageLock_);
  coordinator_.stage.reset();
  lastFrame_ = QImage();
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
  const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
  const double dpr = devicePixelRatioF();
  PortalFramePainter::pool().start([this, pixels, dpr] {
    QImage image;
    {
      const std::lock_guard locked(stageLock_);
      if (coordinator_.stage && !pixels.isEmpty()) image = StageRenderer::render(*coordinator_.stage, pixels);
    }
    image.setDevicePixelRatio(dpr);
    QMetaObject::invokeMethod(
        this,
        [this, image = std::move(image)] {
          lastFrame_ = image;
          ++framesDrawn_;
          QWidget::update();
        },
        Qt::QueuedConnection);
    drawing_ = false;  // last: the view may go from here on
  });
}

void PortalStageView::paintEvent(QPaintEvent*) {
  if (!coordinator_.stage || lastFrame_.isNull()) return;
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.drawImage(rect(), lastFrame_);
}

}  // namespace zazur
