#include "Zazur/portal/stage/PortalStageView.h"

#include "Zazur/portal/stage/StageRenderer.h"
#include "core/portal/PortalMoment.h"

#include <QPainter>

namespace zazur {

PortalStageView::PortalStageView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  timer_.setInterval(1000 / 60);
  connect(&timer_, &QTimer::timeout, this, [this] { QWidget::update(); });
}

PortalStageView::~PortalStageView() = default;

void PortalStageView::update(PortalStyle style, const PortalStageInput& input, const QImage& photo) {
  style_ = style;
  input_ = input;
  if (photo.cacheKey() != photoKey_) {
    photoKey_ = photo.cacheKey();
    photo_ = photo;
    photoImage_ = stageImage(photo);
  }
  configure();
  // The render loop runs while there is a stage to show.
  if (coordinator_.stage && !timer_.isActive()) timer_.start();
  if (!coordinator_.stage) timer_.stop();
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
  coordinator_.stage.reset();
}

QImage PortalStageView::frame() const {
  if (!coordinator_.stage || width() <= 0 || height() <= 0) return {};
  return StageRenderer::render(*coordinator_.stage, size());
}

void PortalStageView::paintEvent(QPaintEvent*) {
  if (!coordinator_.stage) return;
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.drawImage(rect(), frame());
}

}  // namespace zazur
