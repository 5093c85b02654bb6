/*
 * Paints a faint capsule track and over it a fill whose width comes from fillWidth(), and wraps
 * this in a widget. The widget holds a copy of the capsule, so a change reaches the screen and the
 * accessible description through setCapsule().
 */
#include "Zazur/notch/design/ProgressCapsule.h"

#include "Zazur/notch/design/Formatters.h"
#include "Zazur/notch/design/Shapes.h"

#include <QPainter>

#include <cmath>

namespace zazur {

double ProgressCapsule::fillWidth(double trackWidth) const {
  // Tested first because std::clamp lets NaN through. With a track of 80, a fraction of 0.25 gives
  // 20 and 1.5 gives 80.
  if (std::isnan(fraction)) return 0;
  return trackWidth * std::clamp(fraction, 0.0, 1.0);
}

QString ProgressCapsule::accessibilityValue() const { return Formatters::spokenPercent(fraction); }

void ProgressCapsule::paint(QPainter& p, const QRectF& rect) const {
  const QRectF track(rect.left(), rect.center().y() - height / 2, rect.width(), height);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor t = trackColor;
  t.setAlphaF(t.alphaF() * 0.2f);
  p.setBrush(t);
  p.drawPath(capsule(track));
  const double w = fillWidth(track.width());
  if (w > 0) {
    p.setBrush(color);
    // The fill keeps the track's round ends even when it is narrower than tall.
    p.setClipPath(capsule(track));
    // At 0.8 wide and 4 tall this capsule's corner radius is just 0.4, so its corners would stick
    // out of the track's round end without the clip.
    p.drawPath(capsule(QRectF(track.left(), track.top(), std::max(w, 0.0), track.height())));
  }
  p.restore();
}

ProgressCapsuleView::ProgressCapsuleView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void ProgressCapsuleView::setCapsule(const ProgressCapsule& capsule) {
  capsule_ = capsule;
  setAccessibleDescription(capsule_.accessibilityValue());
  update();
}

QSize ProgressCapsuleView::sizeHint() const { return QSize(80, int(std::ceil(capsule_.height))); }

void ProgressCapsuleView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  capsule_.paint(p, rect());
}

}  // namespace zazur
