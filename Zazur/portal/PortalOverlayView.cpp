#include "Zazur/portal/PortalOverlayView.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/portal/PortalOverlayController.h"
#include "platform/NotchWindowing.h"

#include <QBitmap>
#include <QPainter>
#include <QRegion>

#include <cmath>

namespace zazur {

double PortalFailureNote::opacity() const {
  const double in = std::isnan(since) ? 0 : std::clamp(since / 0.2, 0.0, 1.0);
  const double h = (since - 1.45) / 0.35;
  const double out = h < 0 ? 1 : (h < 1 ? 1 - h : 0);
  return in * out;
}

void PortalFailureNote::paint(QPainter& painter) const {
  const double alpha = opacity();
  if (!(alpha > 0)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(painter.opacity() * alpha);
  QFont font = Design::font(14, Design::Weight::semibold, true);
  const QFontMetricsF metrics(font);
  const double icon = Symbols::side(14);
  const double textWidth = metrics.horizontalAdvance(text());
  const double w = icon + 6 + textWidth + 2 * 14, h = std::max(metrics.height(), icon) + 2 * 9;
  const QPointF c(0.72 * screen.width(), 0.47 * screen.height());
  const QRectF box(c.x() - w / 2, c.y() - h / 2, w, h);
  const QPainterPath shape = capsule(box);
  painter.save();
  painter.translate(0, 3);
  for (int i = 4; i >= 1; --i) {
    painter.setPen(QPen(QColor(0, 0, 0, int(0.3 * 255 / 4)), 2.0 * 8 * i / 4));
    painter.drawPath(shape);
  }
  painter.restore();
  painter.fillPath(shape, QColor::fromRgbF(0.1f, 0.07f, 0.25f, 0.92f));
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

PortalOverlayView::PortalOverlayView(PortalOverlayModel& model, Clock& clock, platform::NotchWindowing* windowing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      model_(model),
      clock_(clock) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setWindowTitle(QStringLiteral("Zazur portal"));
  if (windowing) {
    windowing->setLevel(this, windowLevel);
    windowing->setCollectionBehavior(this, collectionBehavior);
  }
  ticker_.setTimerType(Qt::PreciseTimer);
  ticker_.setInterval(16);
  connect(&ticker_, &QTimer::timeout, this, [this] { frame(); });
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
  scene(m, date).paint(painter);
  if (m.failedAt) PortalFailureNote{double(m.failedAt->msecsTo(date)) / 1000.0, m.size}.paint(painter);
  return image;
}

void PortalOverlayView::setGlobalGeometry(const QRectF& rect) { setGeometry(rect.toAlignedRect()); }

void PortalOverlayView::present() {
  frames_ = 0;
  show();
  raise();
  ticker_.start();
  frame();
}

void PortalOverlayView::dismiss() {
  ticker_.stop();
  hide();
  lastFrame_ = QImage();
}

void PortalOverlayView::frame() {
  if (!model_.card) {
    ticker_.stop();
    return;
  }
  lastFrame_ = render(model_, clock_.now(), devicePixelRatioF());
  // Without a compositor a translucent window shows black where it is clear:
  // the window takes the shape of what the frame draws (coarse, a few times a
  // second is enough for the card's travel).
  if (frames_++ % 3 == 0) {
    const QImage small = lastFrame_.scaled(lastFrame_.size() / 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QRegion region = QRegion(QBitmap::fromImage(small.createAlphaMask()));
    QTransform grow;
    grow.scale(8.0 / devicePixelRatioF(), 8.0 / devicePixelRatioF());
    region = grow.map(region);
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
  }
  update();
}

void PortalOverlayView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!lastFrame_.isNull()) painter.drawImage(QPointF(0, 0), lastFrame_);
}

}  // namespace zazur
