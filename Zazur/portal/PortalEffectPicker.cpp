#include "Zazur/portal/PortalEffectPicker.h"

#include "Zazur/portal/PortalFramePainter.h"
#include "Zazur/portal/PortalPreviewPainters.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/portal/PortalStageStills.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/portal/PortalDemoScript.h"
#include "core/portal/PortalPreviewModel.h"
#include "core/portal/PortalStyleAttributes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBackingStore>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace zazur {
namespace {

constexpr QSizeF tileScreen{640, 480};
constexpr QSizeF showcaseScreen{640, 400};
constexpr double phoneWidth = 92, phoneHeight = 199;
constexpr int columnMin = 120, columnMax = 180, gap = 12;

// Seconds since the first of January 2001 (UTC), so that every preview of a
// style shows the same phase at the same instant.
double referenceSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0; }

int captionHeight(const QWidget* w) { return w->fontMetrics().height(); }

void setDimmed(QWidget* w, bool dimmed) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!dimmed) {
    if (effect) w->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  effect->setOpacity(0.5);
}

// What assistive technology reads of a tile: a radio button, checked when
// its style is the chosen one.
class TileAccessible : public QAccessibleWidget {
 public:
  explicit TileAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = static_cast<const PortalStyleTile*>(widget())->isSelected();
    return s;
  }
  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& name) override {
    auto* tile = static_cast<PortalStyleTile*>(widget());
    if (name == QAccessibleActionInterface::pressAction() && tile->isEnabled()) emit tile->chosen(tile->style());
  }
};

QAccessibleInterface* tileAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("zazur::PortalStyleTile") && object && object->isWidgetType())
    return new TileAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

// --- showcase -------------------------------------------------------------

PortalShowcase::PortalShowcase(PortalStyle style, std::optional<QString> readableFolder,
                               PortalPreviewWallpaper& backdrop, QWidget* parent)
    : QWidget(parent), style_(style), readableFolder_(std::move(readableFolder)), backdrop_(backdrop),
      timer_(new QTimer(this)) {
  timer_->setInterval(1000 / 30);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &PortalShowcase::tick);
  connect(&backdrop_, &PortalPreviewWallpaper::changed, this, [this] {
    stillsValid_ = false;
    update();
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setStyle(style);
}

void PortalShowcase::setStyle(PortalStyle style) {
  if (usesWallpaper(style) != usesWallpaper(style_)) stillsValid_ = false;
  style_ = style;
  phoneShows_.reset();
  macShows_.reset();
  setAccessibleName(QStringLiteral("Prévia do efeito ") + portalStyleName(style) +
                    QStringLiteral(": no iPhone, a foto é arrastada para o topo; no Mac, ela chega pela borda direita"));
  update(moving());
}

void PortalShowcase::setFixedTime(std::optional<double> t) {
  fixedTime_ = t;
  if (isVisible() && !fixedTime_) timer_->start();
  else if (fixedTime_) timer_->stop();
  advance();
}

double PortalShowcase::loopTime() const {
  if (fixedTime_) return *fixedTime_;
  return std::fmod(referenceSeconds(), PortalDemoScript::loop(style_));
}

QSize PortalShowcase::sizeHint() const {
  return {int(phoneWidth + 16 + 310), int(6 + phoneHeight + 6 + captionHeight(this) + 6)};
}

void PortalShowcase::showEvent(QShowEvent*) {
  backdrop_.load(readableFolder_, false);
  if (!fixedTime_) timer_->start();
}

// Hidden, minimised or on another pane: the loop stops.
void PortalShowcase::hideEvent(QHideEvent*) { timer_->stop(); }

void PortalShowcase::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::StyleChange) {
    stillsValid_ = false;
    update();
  }
  QWidget::changeEvent(event);
}

void PortalShowcase::tick() {
  // Scrolled out of the pane's view: nothing to draw until it is back.
  if (visibleRegion().isEmpty()) return;
  advance();
}

void PortalShowcase::advance() {
  // The paint draws the very frame the region was worked out for.
  next_ = loopTime();
  const QRegion changed = changedBy(*next_);
  if (!changed.isEmpty()) update(changed);
}

PortalShowcase::Layout PortalShowcase::layout() const {
  Layout l;
  const double top = 6;
  // The Mac: a 1.6 screen inside a 7-point rim, as tall as the phone.
  double macHeight = phoneHeight;
  double macWidth = (macHeight - 14) * 1.6 + 14;
  const double room = width() - phoneWidth - 16;
  if (macWidth > room && room > 14) {
    macWidth = room;
    macHeight = (macWidth - 14) / 1.6 + 14;
  }
  const double total = phoneWidth + 16 + macWidth;
  const double left = std::max(0.0, (width() - total) / 2);
  const double bottom = top + phoneHeight;
  l.phone = QRectF(left, top, phoneWidth, phoneHeight);
  l.mac = QRectF(left + phoneWidth + 16, bottom - macHeight, macWidth, macHeight);
  l.inner = l.mac.adjusted(7, 7, -7, -7);
  l.captionTop = bottom + 6;
  return l;
}

namespace {

// The device pixels a rectangle of the widget covers.
QRect deviceRect(QRectF r, double dpr) { return QRectF(r.topLeft() * dpr, r.size() * dpr).toAlignedRect(); }

// A transparent image over `device`, and a painter on it in widget points.
QImage layerImage(QRect device, double dpr) {
  QImage image(device.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

void beginOn(QPainter& p, QImage& image, QRect device, double dpr) {
  p.begin(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.translate(-QPointF(device.topLeft()) / dpr);
}

// Where a rounded mask leaves less than the whole pixel: its offset in the
// layer and the mask's coverage there.
std::vector<std::pair<int, int>> rimOf(const QImage& mask) {
  std::vector<std::pair<int, int>> rim;
  const int w = mask.width();
  for (int y = 0; y < mask.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < w; ++x)
      if (qAlpha(line[x]) < 255) rim.emplace_back(y * w + x, qAlpha(line[x]));
  }
  return rim;
}

// x × a / 255 on each premultiplied channel.
inline QRgb scaled(QRgb x, int a) {
  std::uint32_t t = (x & 0xff00ff) * std::uint32_t(a);
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  std::uint32_t u = ((x >> 8) & 0xff00ff) * std::uint32_t(a);
  u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return t | u;
}

// Rounds the frame as a clip to the mask's shape does: on the rim the frame
// keeps the mask's share of each pixel and shows what lies under it in the
// rest (the frame is inside the mask everywhere else).
void clipOver(QImage& frame, const QImage& under, const std::vector<std::pair<int, int>>& rim) {
  auto* f = reinterpret_cast<QRgb*>(frame.bits());
  const auto* u = reinterpret_cast<const QRgb*>(under.constBits());
  for (const auto& [i, a] : rim) {
    const QRgb kept = scaled(f[i], a);
    f[i] = kept + scaled(u[i], 255 - int(qAlpha(kept)));
  }
}

// Copies the still into the frame buffer (kept between frames, no allocation).
void copyInto(QImage& frame, const QImage& still) {
  if (frame.size() != still.size() || frame.format() != still.format()) frame = QImage(still.size(), still.format());
  frame.setDevicePixelRatio(still.devicePixelRatio());
  std::memcpy(frame.bits(), still.constBits(), std::size_t(still.sizeInBytes()));
}

}  // namespace

QRegion PortalShowcase::moving() const {
  const Layout l = layout();
  const QRectF screen =
      PortalPhoneGestureFrame::transform(l.phone).mapRect(PortalPhoneGestureFrame::screenRect());
  return QRegion(screen.toAlignedRect()) + QRegion(l.inner.toAlignedRect());
}

namespace {
// The card has faded out by 1.75 s and the finger has gone at the release;
// from then on only the glow at the top of the phone's screen moves (at most
// 18 + 50 points high with its soft edge, moved up by 12).
constexpr double cardGone = 1.8, glowDepth = 74;
}  // namespace

QRegion PortalShowcase::changedBy(double t) const {
  const Layout l = layout();
  const QTransform phone = PortalPhoneGestureFrame::transform(l.phone);
  const QRectF screen = PortalPhoneGestureFrame::screenRect();
  QRegion region;
  if (!phoneShows_ || std::min(*phoneShows_, t) < cardGone)
    region += phone.mapRect(screen).toAlignedRect();
  else if (*phoneShows_ != t)
    region += phone.mapRect(QRectF(screen.topLeft(), QSizeF(screen.width(), glowDepth))).toAlignedRect();
  // A stage style's miniature stands still once the card has landed in the
  // notch, until the loop starts over.
  const double still = PortalDemoScript::landAt(style_) + PortalDemoScript::landDuration;
  const bool macStill = !isEdgeToon(style_) && macShows_ && std::min(*macShows_, t) >= still;
  if (!macStill && macShows_ != t) region += l.inner.toAlignedRect();
  return region;
}

void PortalShowcase::buildStills(const Layout& l, double dpr) {
  stillsFor_ = l.mac.united(l.phone);
  stillsRatio_ = dpr;
  desktopWallpaper_ = usesWallpaper(style_);
  stillsValid_ = true;
  QPainter p;

  // The phone: its screen's photo grid drawn to the screen's edges, the body
  // that shows round the screen's rounded corners, and those corners' mask.
  const QTransform phone = PortalPhoneGestureFrame::transform(l.phone);
  const QRectF screenDesign = PortalPhoneGestureFrame::screenRect();
  const QRect screen = deviceRect(phone.mapRect(screenDesign).toAlignedRect(), dpr);
  for (Layer* layer : {&phoneStill_, &phoneBody_, &phoneMask_}) {
    layer->device = screen;
    layer->image = layerImage(screen, dpr);
  }
  beginOn(p, phoneStill_.image, screen, dpr);
  PortalPhoneGestureFrame{style_, 0}.paint(p, l.phone, PortalPhoneGestureFrame::screenStill);
  p.end();
  beginOn(p, phoneBody_.image, screen, dpr);
  PortalPhoneGestureFrame{style_, 0}.paint(p, l.phone, PortalPhoneGestureFrame::body);
  p.end();
  beginOn(p, phoneMask_.image, screen, dpr);
  p.setTransform(phone, true);
  p.translate(screenDesign.topLeft());
  p.fillPath(previewRoundedRect(QRectF(QPointF(0, 0), screenDesign.size()), 28), Qt::white);
  p.end();
  phoneRim_ = rimOf(phoneMask_.image);

  // The Mac: the desktop under the effect, the dark rim round the screen's
  // corners and their mask.
  const QRect inner = deviceRect(l.inner.toAlignedRect(), dpr);
  for (Layer* layer : {&desktop_, &macRim_, &macMask_}) {
    layer->device = inner;
    layer->image = layerImage(inner, dpr);
  }
  beginOn(p, desktop_.image, inner, dpr);
  p.translate(l.inner.topLeft());
  PortalMiniScreenFrame frame{style_, 0, showcaseScreen, l.inner.size(), true, &backdrop_, nullptr};
  p.drawImage(QRectF(QPointF(0, 0), l.inner.size()), frame.desktopLayer(dpr));
  p.end();
  beginOn(p, macRim_.image, inner, dpr);
  p.fillPath(previewRoundedRect(l.mac, 14), QColor::fromRgbF(0.08f, 0.08f, 0.08f));
  p.end();
  beginOn(p, macMask_.image, inner, dpr);
  p.fillPath(previewRoundedRect(l.inner, 8), Qt::white);
  p.end();
  macRimPixels_ = rimOf(macMask_.image);

  // Everything else that stands still: the phone's body, the Mac's rim and
  // the captions.
  chrome_.device = deviceRect(QRectF(l.phone.united(l.mac).united(QRectF(l.phone.left(), l.captionTop, 1,
                                                                          captionHeight(this) + 2)))
                                  .toAlignedRect(),
                              dpr);
  chrome_.image = layerImage(chrome_.device, dpr);
  beginOn(p, chrome_.image, chrome_.device, dpr);
  PortalPhoneGestureFrame{style_, 0}.paint(p, l.phone, PortalPhoneGestureFrame::body);
  p.fillPath(previewRoundedRect(l.mac, 14), QColor::fromRgbF(0.08f, 0.08f, 0.08f));
  p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(previewRoundedRect(l.mac.adjusted(0.5, 0.5, -0.5, -0.5), 13.5));
  p.setPen(palette().color(QPalette::PlaceholderText));
  QFont font = this->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  p.setFont(font);
  const double caption = captionHeight(this);
  p.drawText(QRectF(l.phone.left(), l.captionTop, phoneWidth, caption), Qt::AlignCenter, QStringLiteral("iPhone"));
  p.drawText(QRectF(l.mac.left(), l.captionTop, l.mac.width(), caption), Qt::AlignCenter, QStringLiteral("Mac"));
  p.end();
}

void PortalShowcase::drawPhoneFrame(const Layout& l, double t, double dpr) {
  copyInto(phoneFrame_.image, phoneStill_.image);
  phoneFrame_.device = phoneStill_.device;
  QPainter f;
  beginOn(f, phoneFrame_.image, phoneFrame_.device, dpr);
  PortalPhoneGestureFrame{style_, t}.paint(f, l.phone, PortalPhoneGestureFrame::screenMotion);
  f.end();
  clipOver(phoneFrame_.image, phoneBody_.image, phoneRim_);
}

void PortalShowcase::drawMacFrame(const Layout& l, double t, double dpr) {
  copyInto(macFrame_.image, desktop_.image);
  macFrame_.device = desktop_.device;
  QPainter f;
  beginOn(f, macFrame_.image, macFrame_.device, dpr);
  f.translate(l.inner.topLeft());
  PortalMiniScreenFrame frame{style_, t, showcaseScreen, l.inner.size(), true, &backdrop_, &PortalStageStills::shared()};
  frame.desktopUnder = true;
  frame.paint(f);
  f.end();
  clipOver(macFrame_.image, macRim_.image, macRimPixels_);
}

void PortalShowcase::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Into the window's backing store, or rendered into some other picture
  // (a snapshot), which leaves what the window shows as it was.
  QBackingStore* store = window()->backingStore();
  const bool onScreen = store && p.paintEngine()->paintDevice() == store->paintDevice();
  const double t = onScreen && next_ ? *next_ : loopTime();
  if (onScreen) next_.reset();
  const Layout l = layout();
  // The device's own ratio: a snapshot renders the widget at another than its screen's.
  const double dpr = p.paintEngine()->paintDevice()->devicePixelRatioF();
  if (!stillsValid_ || stillsRatio_ != dpr || stillsFor_ != l.mac.united(l.phone) ||
      desktopWallpaper_ != usesWallpaper(style_)) {
    buildStills(l, dpr);
    // What the window showed was drawn over the old stills.
    if (onScreen) {
      phoneShows_.reset();
      macShows_.reset();
    }
  }

  // What does not move is drawn only when the repaint reaches past what does.
  const QRegion stillPart = event->region() - moving();
  const QRect chrome(chrome_.device.topLeft() / dpr, chrome_.device.size() / dpr);
  for (const QRect& r : stillPart) {
    const QRect part = r & chrome;
    if (part.isEmpty()) continue;
    const QRect source = deviceRect(QRectF(part), dpr).translated(-chrome_.device.topLeft()) & chrome_.image.rect();
    p.drawImage(QRectF(QPointF(source.topLeft() + chrome_.device.topLeft()) / dpr, QSizeF(source.size()) / dpr),
                chrome_.image, source);
  }
  const QRectF screen =
      PortalPhoneGestureFrame::transform(l.phone).mapRect(PortalPhoneGestureFrame::screenRect());
  const bool phone = event->region().intersects(screen.toAlignedRect());
  const bool mac = event->region().intersects(l.inner.toAlignedRect());
  // Both frames are drawn into their own images on threads of the global
  // pool, side by side: there the raster engine fills in place, where on
  // this thread it would hand each larger fill of these small pictures out
  // to that pool in pieces and wait for them.
  std::vector<std::function<void()>> frames;
  if (phone) frames.emplace_back([&] { drawPhoneFrame(l, t, dpr); });
  if (mac) frames.emplace_back([&] { drawMacFrame(l, t, dpr); });
  PortalFramePainter::onGlobalPool(int(frames.size()), [&](int i) { frames[std::size_t(i)](); });
  // What each part now shows: the frame at t where the repaint covered all
  // of it, or all that differed since its last frame; else unknown.
  const QRect phoneRect = screen.toAlignedRect();
  const QRect glowRect =
      PortalPhoneGestureFrame::transform(l.phone)
          .mapRect(QRectF(PortalPhoneGestureFrame::screenRect().topLeft(),
                          QSizeF(PortalPhoneGestureFrame::screenRect().width(), glowDepth)))
          .toAlignedRect();
  if (phone) {
    p.drawImage(QPointF(phoneFrame_.device.topLeft()) / dpr, phoneFrame_.image);
    PortalPhoneGestureFrame{style_, t}.paint(p, l.phone, PortalPhoneGestureFrame::island);
  }
  if (mac) p.drawImage(QPointF(macFrame_.device.topLeft()) / dpr, macFrame_.image);
  if (!onScreen) return;
  const bool glowOnly = phoneShows_ && std::min(*phoneShows_, t) >= cardGone;
  const auto covers = [&](const QRect& r) { return (QRegion(r) - event->region()).isEmpty(); };
  if (covers(phoneRect) || (glowOnly && covers(glowRect)))
    phoneShows_ = t;
  else if (phone)
    phoneShows_.reset();
  if (covers(l.inner.toAlignedRect()))
    macShows_ = t;
  else if (mac)
    macShows_.reset();
}

// --- tile -----------------------------------------------------------------

PortalStyleTile::PortalStyleTile(PortalStyle style, std::optional<QString> readableFolder,
                                 PortalPreviewWallpaper& backdrop, QWidget* parent)
    : QWidget(parent), style_(style), readableFolder_(std::move(readableFolder)), backdrop_(backdrop) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(tileAccessible);
    return true;
  }();
  (void)factoryInstalled;
  setAccessibleName(QStringLiteral("Estilo ") + portalStyleName(style));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // A new picture or still: the miniature is drawn again at the next paint.
  const auto stale = [this] {
    miniature_ = QImage();
    look_ = QImage();
    update();
  };
  connect(&backdrop_, &PortalPreviewWallpaper::changed, this, stale);
  connect(&PortalStageStills::shared(), &PortalStageStills::changed, this, stale);
}

void PortalStyleTile::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  look_ = QImage();
  update();
}

QColor PortalStyleTile::outlineColor() const {
  // The active group's accent: with the effects off the grid is disabled and
  // dimmed, and the disabled accent would be a grey lost among the others.
  return selected_ ? palette().color(QPalette::Active, QPalette::Highlight) : QColor::fromRgbF(1, 1, 1, 0.15f);
}

int PortalStyleTile::heightForWidth(int width) const { return int(std::ceil(width * 3.0 / 4.0)) + 6 + captionHeight(this) + 2; }

QRectF PortalStyleTile::previewRect() const { return {0, 0, double(width()), width() * 3.0 / 4.0}; }

void PortalStyleTile::showEvent(QShowEvent*) {
  if (usesWallpaper(style_)) backdrop_.load(readableFolder_, false);
  if (!isEdgeToon(style_)) PortalStageStills::shared().load(style_, tileScreen);
}

void PortalStyleTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit chosen(style_);
}

void PortalStyleTile::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      emit arrowed(style_, event->key());
      return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit chosen(style_);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void PortalStyleTile::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  look_ = QImage();
  update();
}

void PortalStyleTile::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  look_ = QImage();
  update();
}

void PortalStyleTile::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
      look_ = QImage();
      update();
      break;
    default:
      break;
  }
  QWidget::changeEvent(event);
}

void PortalStyleTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The device's own ratio: a snapshot renders the tile at another than its screen's.
  const double dpr = p.paintEngine()->paintDevice()->devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * dpr).toSize().expandedTo(QSize(1, 1));
  if (look_.size() != pixels || look_.devicePixelRatio() != dpr) drawLook(pixels, dpr);
  p.drawImage(QPointF(0, 0), look_);
}

void PortalStyleTile::drawLook(QSize pixels, double dpr) {
  const QRectF preview = previewRect();
  const QSize miniature = (preview.size() * dpr).toSize().expandedTo(QSize(1, 1));
  if (miniature_.size() != miniature || miniature_.devicePixelRatio() != dpr) {
    miniature_ = QImage(miniature, QImage::Format_ARGB32_Premultiplied);
    miniature_.setDevicePixelRatio(dpr);
    miniature_.fill(Qt::transparent);
    QPainter m(&miniature_);
    m.setRenderHint(QPainter::Antialiasing);
    m.setClipPath(previewRoundedRect(QRectF(QPointF(0, 0), preview.size()), 12));
    PortalMiniScreenFrame{style_, PortalMiniScreen::stillTime(style_), tileScreen, preview.size(), false, &backdrop_,
                          &PortalStageStills::shared()}
        .paint(m);
    ++miniatureDraws_;
  }

  // The miniature, its outline, the focus ring and the caption: one image,
  // drawn again only when one of them changes.
  look_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  look_.setDevicePixelRatio(dpr);
  look_.fill(Qt::transparent);
  QPainter p(&look_);
  p.setRenderHint(QPainter::Antialiasing);
  p.drawImage(preview.topLeft(), miniature_);
  const double w = outlineWidth();
  p.setPen(QPen(outlineColor(), w));
  p.setBrush(Qt::NoBrush);
  p.drawPath(previewRoundedRect(preview.adjusted(w / 2, w / 2, -w / 2, -w / 2), 12 - w / 2));
  if (hasFocus()) {
    // The keyboard focus ring, outside the outline.
    QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
    ring.setAlphaF(0.6f);
    p.setPen(QPen(ring, 2, Qt::DashLine));
    p.drawPath(previewRoundedRect(preview.adjusted(-1, -1, 1, 1), 13));
  }

  QFont f = font();
  f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
  p.setFont(f);
  p.setPen(palette().color(selected_ ? QPalette::WindowText : QPalette::PlaceholderText));
  p.drawText(QRectF(0, preview.bottom() + 6, width(), captionHeight(this) + 2), Qt::AlignHCenter | Qt::AlignTop,
             portalStyleName(style_));
}

// --- picker ---------------------------------------------------------------

PortalEffectPicker::PortalEffectPicker(SettingsStore& settings, Play play, QWidget* parent)
    : PortalEffectPicker(settings, std::move(play), PortalPreviewWallpaper::shared(), parent) {}

PortalEffectPicker::PortalEffectPicker(SettingsStore& settings, Play play, PortalPreviewWallpaper& backdrop,
                                       QWidget* parent)
    : QWidget(parent), settings_(settings), playFn_(std::move(play)), backdrop_(backdrop) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  showcase_ = new PortalShowcase(settings_.portalStyle(), readableFolder(), backdrop_, this);
  column->addWidget(showcase_);

  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(10);
  play_ = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Tocar efeito"), row);
  playLater_ = new QPushButton(QStringLiteral("Tocar em 3 segundos"), row);
  rowLayout->addWidget(play_);
  rowLayout->addWidget(playLater_);
  rowLayout->addStretch(1);
  column->addWidget(row);
  connect(play_, &QPushButton::clicked, this, [this] {
    if (playFn_) playFn_(settings_.portalStyle(), readableFolder(), 0);
  });
  connect(playLater_, &QPushButton::clicked, this, [this] {
    if (playFn_) playFn_(settings_.portalStyle(), readableFolder(), 3);
  });

  column->addSpacing(4);
  grid_ = new QWidget(this);
  grid_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(grid_);
  column->addSpacing(4);
  for (PortalStyle s : allPortalStyles) {
    auto* tile = new PortalStyleTile(s, readableFolder(), backdrop_, grid_);
    connect(tile, &PortalStyleTile::chosen, this, [this](PortalStyle chosen) { settings_.portalStyle.set(chosen); });
    connect(tile, &PortalStyleTile::arrowed, this, &PortalEffectPicker::arrow);
    tiles_.push_back(tile);
  }

  // Subscribers hear a value before the store keeps it: use the one handed in.
  settings_.portalStyle.subscribe(this, [this](const PortalStyle& style) { refresh(style, settings_.portalEffectsOn()); });
  settings_.portalEffectsOn.subscribe(this, [this](const bool& on) { refresh(settings_.portalStyle(), on); });
  // The play row lives in `row`; it is disabled with the effects, not dimmed.
  row->setObjectName(QStringLiteral("playRow"));
}

int PortalEffectPicker::columnCount(int width) { return std::max(1, (width + gap) / (columnMin + gap)); }

std::optional<QString> PortalEffectPicker::readableFolder() const {
  const QString folder = settings_.catchSaveFolder();
  return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

void PortalEffectPicker::refresh(PortalStyle style, bool enabled) {
  showcase_->setStyle(style);
  for (auto* tile : tiles_) tile->setSelected(tile->style() == style);
  setDimmed(showcase_, !enabled);
  setDimmed(grid_, !enabled);
  grid_->setEnabled(enabled);
  play_->parentWidget()->setEnabled(enabled);
}

void PortalEffectPicker::arrow(PortalStyle from, int key) {
  const auto at = std::find_if(tiles_.begin(), tiles_.end(), [&](auto* t) { return t->style() == from; });
  if (at == tiles_.end()) return;
  const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
  const int row = key == Qt::Key_Left ? -forward : key == Qt::Key_Right ? forward : key == Qt::Key_Up ? -columns_ : columns_;
  const int to = int(at - tiles_.begin()) + row;
  // Along a row the keys wrap round the whole group, as in a radio group;
  // up from the first row or down from the last stays put.
  const int n = int(tiles_.size());
  int target = to;
  if (key == Qt::Key_Left || key == Qt::Key_Right) target = (to + n) % n;
  else if (to < 0 || to >= n) return;
  PortalStyleTile* next = tiles_[std::size_t(target)];
  settings_.portalStyle.set(next->style());
  next->setFocus(Qt::TabFocusReason);
}

void PortalEffectPicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutTiles();
}

void PortalEffectPicker::layoutTiles() {
  const int width = std::max(grid_->width(), this->width());
  columns_ = columnCount(width);
  const int columnWidth = std::min(columnMax, (width - gap * (columns_ - 1)) / columns_);
  const int used = columns_ * columnWidth + gap * (columns_ - 1);
  const int left = std::max(0, (width - used) / 2);
  const int tileHeight = tiles_.front()->heightForWidth(columnWidth);
  int y = 0;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int c = int(i) % columns_;
    if (i > 0 && c == 0) y += tileHeight + gap;
    tiles_[i]->setGeometry(left + c * (columnWidth + gap), y, columnWidth, tileHeight);
  }
  grid_->setFixedHeight(y + tileHeight);
}

}  // namespace zazur
