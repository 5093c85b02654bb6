#include "Zazur/lockscreen/LockPanel.h"

#include "platform/HostedWindowBackground.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPaintEngine>
#include <QPainter>
#include <QVBoxLayout>

namespace zazur {

namespace {

// The panel's fade: content that can draw itself faded does so in place,
// onto what lies under the panel; any other is drawn into a picture of the
// panel's size that is then blended at the opacity. Where the hosting
// window shows a picture under the panel, that picture is what lies under
// it: the host paints nothing beneath opaque content, so the frame there
// holds whatever it held before.
class PanelFade final : public QGraphicsOpacityEffect {
 public:
  explicit PanelFade(LockPanel* panel) : QGraphicsOpacityEffect(panel), panel_(panel) {}

 protected:
  void draw(QPainter* painter) override {
    const LockPanelUnderlay under = underlay(*painter);
    if (opacity() > 0 && opacity() < 1 && drawInPlace(*painter, under)) return;
    under.paint(*painter, panel_->rect());
    QGraphicsOpacityEffect::draw(painter);
  }

 private:
  LockPanelUnderlay underlay(QPainter& painter) const {
    auto* host = dynamic_cast<platform::HostedWindowBackground*>(panel_->parentWidget());
    if (!host || panel_->isWindow()) return {};
    const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QImage* picture = host->pictureUnder(*panel_, device ? device->devicePixelRatioF() : panel_->devicePixelRatioF());
    return picture ? LockPanelUnderlay{picture, panel_->pos()} : LockPanelUnderlay{};
  }
  bool drawInPlace(QPainter& painter, const LockPanelUnderlay& under) {
    QWidget* content = panel_->content();
    auto* fading = dynamic_cast<LockPanelFading*>(content);
    if (!fading || !content->isVisible()) return false;
    painter.save();
    painter.translate(content->pos());
    const bool drawn = fading->paintFaded(painter, opacity(), under.movedBy(content->pos()));
    painter.restore();
    return drawn;
  }
  LockPanel* panel_;
};

}  // namespace

void LockPanelUnderlay::paint(QPainter& painter, const QRect& rect) const {
  if (!picture || rect.isEmpty()) return;
  const qreal ratio = picture->devicePixelRatio();
  painter.drawImage(QRectF(rect), *picture,
                    QRectF((contentAt + QPointF(rect.topLeft())) * ratio, QSizeF(rect.size()) * ratio));
}

LockPanel::LockPanel(QWidget* content, std::shared_ptr<platform::Screens> screens,
                     platform::NotchWindowing* windowing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      content_(content), screens_(std::move(screens)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setProperty("zazurWindowLevel", shieldingWindowLevel);
  content_->setParent(this);
  if (windowing) {
    windowing->setLevel(this, shieldingWindowLevel);
    windowing->setCollectionBehavior(this, collectionBehavior);
    windowing->setSharingType(this, platform::NotchWindowing::SharingType::none);
  }
  fade_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    alpha_ = v.toDouble();
    apply();
  });
}

void LockPanel::setFrame(const QRectF& frame) {
  frame_ = frame;
  if (!screens_) return;
  QRect rect = platform::toQtGlobal(frame, screens_->screens()).toAlignedRect();
  if (!isWindow() && parentWidget()) rect.translate(-parentWidget()->geometry().topLeft());
  setGeometry(rect);
}

void LockPanel::setAlpha(double alpha) {
  fade_.stop();
  alpha_ = target_ = alpha;
  apply();
}

void LockPanel::animateAlpha(double alpha, double seconds) {
  target_ = alpha;
  fade_.stop();
  if (seconds <= 0 || alpha_ == alpha) {
    alpha_ = alpha;
    apply();
    return;
  }
  fade_.setStartValue(alpha_);
  fade_.setEndValue(alpha);
  fade_.setDuration(int(seconds * 1000));
  fade_.start();
}

void LockPanel::setIgnoresMouseEvents(bool ignores) {
  ignoresMouse_ = ignores;
  setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
}

void LockPanel::orderFrontRegardless() {
  orderedIn_ = true;
  apply();
  if (isVisible()) raise();
}

void LockPanel::orderOut() {
  orderedIn_ = false;
  apply();
}

void LockPanel::apply() {
  const bool visible = orderedIn_ && alpha_ > 0.001;
  if (isWindow()) {
    setWindowOpacity(alpha_);
  } else if (alpha_ >= 0.999) {
    setGraphicsEffect(nullptr);
  } else {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
      effect = new PanelFade(this);
      setGraphicsEffect(effect);
    }
    if (effect->opacity() != alpha_) {
      effect->setOpacity(alpha_);
      // The panel's own repaint leaves out what opaque widgets in it cover
      // (they are taken to repaint themselves when they change), so the new
      // opacity would show only where something else repaints: each of
      // them repaints too.
      if (content_->testAttribute(Qt::WA_OpaquePaintEvent)) content_->update();
      for (QWidget* child : content_->findChildren<QWidget*>())
        if (child->testAttribute(Qt::WA_OpaquePaintEvent)) child->update();
    }
  }
  if (visible != isVisible()) setVisible(visible);
}

void LockPanel::resizeEvent(QResizeEvent*) { content_->setGeometry(rect()); }

void LockPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    setFrame(frame_);
    apply();
  }
  QWidget::changeEvent(event);
}

}  // namespace zazur
