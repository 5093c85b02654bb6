#include "Zazur/settings/AccessoryStylePreview.h"

#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/settings/PaneFormView.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/system/AccessoryCardView.h"
#include "Zazur/system/AccessoryViews.h"
#include "core/overlay/OverlayEvent.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zazur {

namespace {

// The tiles: the previews' smallest side and the space between tiles.
constexpr int smallestTile = 90;
constexpr int tileSpacing = 12;

QPainterPath bottomRounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.moveTo(r.topLeft());
  path.lineTo(r.topRight());
  path.lineTo(r.right(), r.bottom() - radius);
  path.quadTo(r.right(), r.bottom(), r.right() - radius, r.bottom());
  path.lineTo(r.left() + radius, r.bottom());
  path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - radius);
  path.closeSubpath();
  return path;
}

// A tile: the preview with its border and the style's name; a press stores
// the style.
class StyleTile : public QWidget {
 public:
  StyleTile(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (rect().contains(e->position().toPoint()) && onPress_) onPress_();
  }

 private:
  std::function<void()> onPress_;
};

}  // namespace

double AccessoryStylePreview::scale(AccessoryAlertStyle style) {
  switch (style) {
    case AccessoryAlertStyle::beside: return 168.0 / 400.0;
    case AccessoryAlertStyle::spotlight: return 104.0 / 228.0;
    case AccessoryAlertStyle::compact: return 168.0 / 377.0;
  }
  return 1;
}

QSizeF AccessoryStylePreview::notchSize(AccessoryAlertStyle style) {
  switch (style) {
    case AccessoryAlertStyle::beside: return {400, 112};
    case AccessoryAlertStyle::spotlight: return {330, 228};
    case AccessoryAlertStyle::compact: return {377, 32};
  }
  return {};
}

const AccessoryCardContent& AccessoryStylePreview::sample() {
  static const AccessoryCardContent content = [] {
    AirPodsBattery battery;
    battery.deviceName = QStringLiteral("AirPods Pro");
    battery.left = 80;
    battery.right = 75;
    battery.caseLevel = 30;
    battery.model = HeadphoneModel::airPodsPro;
    return AccessoryCardContent::make(OverlayEvent::AirPods{battery}).value_or(AccessoryCardContent());
  }();
  return content;
}

AccessoryStylePreview::AccessoryStylePreview(AccessoryAlertStyle style, bool animates, Clock& clock, QWidget* parent)
    : QWidget(parent), style_(style), animates_(animates), clock_(clock) {
  setFixedSize(size);
  setAccessibleName(QString());
  setAccessibleDescription(QString());
  if (animates_) {
    ticker_.setInterval(50);
    connect(&ticker_, &QTimer::timeout, this, [this] { update(); });
    ticker_.start();
  }
}

AccessoryStylePreview::~AccessoryStylePreview() = default;

void AccessoryStylePreview::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void AccessoryStylePreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn at 180 x 112 and scaled down when the row is narrower.
  const double fit = std::min(1.0, double(width()) / size.width());
  const QRectF bounds(0, 0, size.width(), size.height());
  const double k = scale(style_);
  const QSizeF notch = notchSize(style_);
  const QRectF area(QPointF(0, 0), notch);
  // Into the notch's own drawing.
  const auto toNotch = [&](QPainter& painter) {
    painter.translate(bounds.width() / 2, 0);
    painter.scale(k, k);
    painter.translate(-notch.width() / 2, 0);
  };
  // The backdrop and the notch under the alert, and the border over it, are
  // the same in every frame: drawn once per style, size and colour for every
  // preview. The sample card of the beside and spotlight styles is still (its
  // glyph is not drawn in the miniature) and goes into the same picture, as
  // do the compact alert's battery ring and level (fixed at 75); its glyph
  // (which moves) is drawn between them and the border. The alert stays
  // inside the notch, clear of the rounded corners, its parts on its black.
  const QString key = QStringLiteral("accessorystyle/") + QString::number(int(style_)) + QLatin1Char('/') +
                      QString::number(width()) + QLatin1Char('x') + QString::number(height());
  PaintCache::drawShared(p, QPointF(0, 0), QSizeF(QWidget::size()), key, [&](QPainter& back) {
    back.setRenderHint(QPainter::Antialiasing);
    back.scale(fit, fit);
    QPainterPath clip;
    clip.addRoundedRect(bounds, 12, 12);
    back.setClipPath(clip);
    QLinearGradient backdrop(bounds.topLeft(), bounds.bottomRight());
    backdrop.setColorAt(0, QColor::fromRgbF(0.23f, 0.33f, 0.47f));
    backdrop.setColorAt(0.5, QColor::fromRgbF(0.10f, 0.13f, 0.20f));
    backdrop.setColorAt(1, QColor::fromRgbF(0.04f, 0.05f, 0.08f));
    back.fillRect(bounds, backdrop);
    toNotch(back);
    back.fillPath(bottomRounded(area, style_ == AccessoryAlertStyle::compact ? 10 : 26), Qt::black);
    if (style_ == AccessoryAlertStyle::compact) {
      const QRectF right(96 + 185, 0, 96, 32);
      QFont f = font();
      f.setPixelSize(11);
      f.setBold(true);
      const QString text = QStringLiteral("75%");
      const double textWidth = QFontMetricsF(f).horizontalAdvance(text);
      const double groupWidth = 14 + 5 + textWidth;
      const double x = right.right() - 10 - groupWidth;
      back.setClipping(false);
      paintBatteryRing(back, QPointF(x, 16 - 7), BatteryRing{QString(), 75}, 14, 2.5, false, false);
      back.setFont(f);
      back.setPen(Qt::white);
      back.drawText(QRectF(x + 19, 0, textWidth + 2, 32), Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
      // Made only to be drawn into the picture (the previews of a style
      // share it).
      if (!card_) {
        card_ = std::make_unique<AccessoryCardView>(sample(), style_, std::nullopt, clock_);
        card_->setAttribute(Qt::WA_DontShowOnScreen);
        card_->resize(int(notch.width() - 32), int(notch.height() - 30 - 8));
      }
      back.translate(16, 30);
      card_->render(&back, QPoint(), QRegion(), QWidget::DrawChildren);
    }
  });

  if (style_ == AccessoryAlertStyle::compact) {
    p.save();
    p.scale(fit, fit);
    toNotch(p);
    const std::optional<double> t = animates_ ? std::optional<double>(referenceSeconds(clock_.now()))
                                              : std::nullopt;
    const double glyph = 22 * 1.2;
    paintHeadphoneGlyph(p, QRectF(48 - glyph / 2, 16 - glyph / 2, glyph, glyph), sample().symbolName, t);
    p.restore();
  }

  const QColor edge = selected_ ? palette().color(QPalette::Highlight) : QColor(255, 255, 255, 38);
  const QString border = key + (selected_ ? QStringLiteral("/selected/") : QStringLiteral("/border/")) +
                         QString::number(edge.rgba(), 36);
  PaintCache::drawShared(p, QPointF(0, 0), QSizeF(QWidget::size()), border, [&](QPainter& ring) {
    ring.setRenderHint(QPainter::Antialiasing);
    ring.scale(fit, fit);
    const double inset = selected_ ? 1.5 : 0.5;
    ring.setBrush(Qt::NoBrush);
    ring.setPen(QPen(edge, selected_ ? 3 : 1));
    ring.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), 12, 12);
  });
}

AccessoryStyleTiles::AccessoryStyleTiles(SettingsStore& settings, QWidget* parent, Clock& clock) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setSizeConstraint(QLayout::SetNoConstraint);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(tileSpacing);
  row->addStretch(1);
  SettingsStore* store = &settings;
  for (AccessoryAlertStyle style : allCases<AccessoryAlertStyle>()) {
    auto* tile = new StyleTile([store, style] { store->accessoryAlertStyle = style; }, this);
    tile->setAccessibleName(QStringLiteral("Estilo ") + label(style));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* preview = new AccessoryStylePreview(style, true, clock, tile);
    preview->setFixedSize(150, 93);
    column->addWidget(preview, 0, Qt::AlignHCenter);
    auto* name = new FormText(label(style), tile);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(name);
    previews_.emplace_back(style, preview);
    names_.emplace_back(style, name);
    row->addWidget(tile);
  }
  row->addStretch(1);
  settings.accessoryAlertStyle.subscribe(this, [this](const AccessoryAlertStyle& style) { select(style); });
}

QSize AccessoryStyleTiles::minimumSizeHint() const {
  return {3 * smallestTile + 2 * tileSpacing, QWidget::minimumSizeHint().height()};
}

void AccessoryStyleTiles::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int side = std::clamp((width() - 2 * tileSpacing) / 3, smallestTile, AccessoryStylePreview::size.width());
  const QSize fitted(side, int(std::lround(side * double(AccessoryStylePreview::size.height()) /
                                           AccessoryStylePreview::size.width())));
  for (const auto& [style, preview] : previews_) preview->setFixedSize(fitted);
}

AccessoryStylePreview* AccessoryStyleTiles::preview(AccessoryAlertStyle style) const {
  for (const auto& [s, p] : previews_)
    if (s == style) return p;
  return nullptr;
}

void AccessoryStyleTiles::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange && selected_) select(*selected_);
}

void AccessoryStyleTiles::select(AccessoryAlertStyle selected) {
  selected_ = selected;
  for (const auto& [style, preview] : previews_) preview->setSelected(style == selected);
  for (const auto& [style, name] : names_) {
    QFont f = name->font();
    f.setWeight(style == selected ? QFont::DemiBold : QFont::Normal);
    name->setFont(f);
    QColor c = palette().color(QPalette::WindowText);
    if (style != selected) c.setAlphaF(0.55f);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, c);
    name->setPalette(palette);
  }
}

}  // namespace zazur
