#include "Zazur/settings/AccessoryStylePreview.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/settings/PaneFormView.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/system/AccessoryCardView.h"
#include "Zazur/system/AccessoryViews.h"
#include "core/overlay/OverlayEvent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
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

// A tile: the preview with its border and the style's name, a button that
// stores the style (Tab reaches it, Space or Enter presses it). It reads as
// checked when its style is the stored one; the store decides that, so a
// press never toggles it.
class StyleTile : public QAbstractButton {
 public:
  StyleTile(std::function<void()> onPress, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Laid out as a plain widget, not as a push button.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(this, &QAbstractButton::clicked, this, [press = std::move(onPress)] {
      if (press) press();
    });
  }
  void setPreview(AccessoryStylePreview* preview) { preview_ = preview; }

 protected:
  void paintEvent(QPaintEvent*) override {}
  void nextCheckState() override {}
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QAbstractButton::focusInEvent(e);
    if (preview_) preview_->setFocusShown(true);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QAbstractButton::focusOutEvent(e);
    if (preview_) preview_->setFocusShown(false);
  }

 private:
  AccessoryStylePreview* preview_ = nullptr;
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

bool AccessoryStylePreview::prepare() {
  if (prepared_) return false;
  if (style_ == AccessoryAlertStyle::compact) {
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    (void)QFontMetricsF(f).horizontalAdvance(QStringLiteral("75%"));
    prepared_ = true;
    return false;
  }
  if (!card_) {
    makeCard();
    return true;
  }
  if (!fontsLoaded_) {
    // Its title's font, and the one of its smaller texts.
    fontsLoaded_ = true;
    (void)QFontMetricsF(Design::font(card_->sections().titleSize, Design::Weight::semibold))
        .horizontalAdvance(sample().title);
    (void)QFontMetricsF(Design::font(11)).horizontalAdvance(sample().subtitle);
    return true;
  }
  prepared_ = true;
  // Drawn into a single pixel: its texts are laid out in their fonts, and
  // next to nothing is drawn.
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  scratch.fill(Qt::transparent);
  QPainter p(&scratch);
  card_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return false;
}

void AccessoryStylePreview::makeCard() {
  if (card_) return;
  const QSizeF notch = notchSize(style_);
  card_ = std::make_unique<AccessoryCardView>(sample(), style_, std::nullopt, clock_);
  card_->setAttribute(Qt::WA_DontShowOnScreen);
  card_->resize(int(notch.width() - 32), int(notch.height() - 30 - 8));
}

AccessoryStylePreview::AccessoryStylePreview(AccessoryAlertStyle style, bool animates, Clock& clock, QWidget* parent)
    : QWidget(parent), style_(style), animates_(animates), clock_(clock) {
  setFixedSize(size);
  setAccessibleName(QString());
  setAccessibleDescription(QString());
  if (animates_) {
    ticker_.setInterval(50);
    connect(&ticker_, &QTimer::timeout, this, [this] { update(); });
  }
}

AccessoryStylePreview::~AccessoryStylePreview() = default;

// It moves only while it can be seen (a pane made ready ahead, or left for
// another, wakes nothing).
void AccessoryStylePreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (animates_) ticker_.start();
}

void AccessoryStylePreview::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  ticker_.stop();
}

void AccessoryStylePreview::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void AccessoryStylePreview::setFocusShown(bool shown) {
  if (focusShown_ == shown) return;
  focusShown_ = shown;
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
      makeCard();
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
  if (focusShown_) {
    // The keyboard focus ring, just inside the border.
    QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
    ring.setAlphaF(0.6f);
    p.save();
    p.scale(fit, fit);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring, 2, Qt::DashLine));
    const double inset = (selected_ ? 3 : 1) + 2;
    p.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), 12 - inset / 2, 12 - inset / 2);
    p.restore();
  }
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
    tile->setPreview(preview);
    preview->setFixedSize(150, 93);
    column->addWidget(preview, 0, Qt::AlignHCenter);
    auto* name = new FormText(label(style), tile);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(name);
    previews_.emplace_back(style, preview);
    names_.emplace_back(style, name);
    tiles_.emplace_back(style, tile);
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

QAbstractButton* AccessoryStyleTiles::tile(AccessoryAlertStyle style) const {
  for (const auto& [s, t] : tiles_)
    if (s == style) return t;
  return nullptr;
}

void AccessoryStyleTiles::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange && selected_) select(*selected_);
}

void AccessoryStyleTiles::select(AccessoryAlertStyle selected) {
  selected_ = selected;
  for (const auto& [style, preview] : previews_) preview->setSelected(style == selected);
  // A checked button tells assistive technology of the change itself.
  for (const auto& [style, tile] : tiles_) tile->setChecked(style == selected);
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
