/*
 * Turns the status readings into a list of pills and draws them centred in the widget. setInputs()
 * and setInk() drop the cached image and ask for a repaint only when something changed.
 * paintEvent() then redraws the pills into the image if needed and otherwise just copies it.
 * Measuring and painting use the same fonts and paddings, so a change to one must be made in the
 * other.
 */
#include "Zazur/lockscreen/StatusWidgetsRow.h"

#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Formatters.h"
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zazur {

namespace {

constexpr double pillSpacing = 10;

QFont pillFont() { return Design::font(13.5, Design::Weight::semibold, true); }

// The sum follows the painted order: padding 11, icon, gap 6, text, padding 11. A focus pill gets
// an empty size because FocusWidget::size() measures its two lines.
QSizeF pillSize(const StatusPill& pill) {
  if (pill.kind == StatusPill::Kind::focus) return {};
  const double text = QFontMetricsF(pillFont()).horizontalAdvance(pill.text);
  const double icon = Symbols::side(13.5);
  return {11 + icon + 6 + text + 11, 6 + QFontMetricsF(pillFont()).height() + 6};
}

void paintGlassPill(QPainter& p, const QRectF& rect, double cornerRadius) {
  // Shadow, glass, rim.
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Design::black(0.25 / 3));
  // Three stacked shapes imitate a soft shadow: they reach about 0.8, 1.7 and 2.5 points past the
  // pill, and their thin blacks add up towards the middle. Shifted down by 2, the shadow ends 4.5
  // points below the pill.
  for (int i = 1; i <= 3; ++i) {
    const double g = 5.0 * i / 3;
    p.drawRoundedRect(rect.translated(0, 2).adjusted(-g / 2, -g / 2, g / 2, g / 2), rect.height() / 2 + g / 2,
                      rect.height() / 2 + g / 2);
  }
  p.restore();
  const auto& style = GlassStyle::lockPill();
  paintGlassSurface(p, rect, GlassConfiguration::make(style, cornerRadius, false));
  paintGlassBorder(p, rect, rect.height() / 2, Corners::all, style, 1);
}

}  // namespace

QString FocusWidget::title(const std::optional<QString>& modeName) {
  return modeName ? *modeName : QStringLiteral("Foco");
}

// The wider of the two lines sets the width, so a short mode name still leaves room for the
// subtitle. The 13, 8 and 6 point insets are the ones paint() uses.
QSizeF FocusWidget::size(const std::optional<QString>& modeName) {
  const QFontMetricsF title(Design::font(13.5, Design::Weight::semibold, true));
  const QFontMetricsF sub(Design::font(11, Design::Weight::medium, true));
  const double textWidth = std::max(title.horizontalAdvance(FocusWidget::title(modeName)), sub.horizontalAdvance(subtitle));
  return {13 + Symbols::side(15) + 8 + textWidth + 13, 6 + title.height() + sub.height() + 6};
}

void FocusWidget::paint(QPainter& p, const QRectF& rect, const std::optional<QString>& modeName, const QColor& ink) {
  paintGlassPill(p, rect, 18);
  const double icon = Symbols::side(15);
  Symbols::Style style;
  style.color = ink;
  style.pointSize = 15;
  Symbols::paint(p, QRectF(rect.x() + 13, rect.center().y() - icon / 2, icon, icon), QStringLiteral("moon.fill"), style);
  const QFont titleFont = Design::font(13.5, Design::Weight::semibold, true);
  const QFont subFont = Design::font(11, Design::Weight::medium, true);
  const double x = rect.x() + 13 + icon + 8;
  // The title's line height places the subtitle right under it, matching the summed heights in
  // size().
  const double th = QFontMetricsF(titleFont).height();
  p.setPen(ink);
  p.setFont(titleFont);
  p.drawText(QRectF(x, rect.y() + 6, rect.right() - x, th), Qt::AlignLeft | Qt::AlignVCenter, title(modeName));
  QColor faint = ink;
  faint.setAlphaF(0.7f);
  p.setPen(faint);
  p.setFont(subFont);
  p.drawText(QRectF(x, rect.y() + 6 + th, rect.right() - x, QFontMetricsF(subFont).height()),
             Qt::AlignLeft | Qt::AlignVCenter, subtitle);
}

StatusWidgetsRow::StatusWidgetsRow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

// The push order is the left-to-right order on screen. A missing reading leaves no gap, and
// headphones without a summary level get no pill.
std::vector<StatusPill> StatusWidgetsRow::pills(const WeatherSnapshot* weather, const LockScreenStatus& status,
                                                bool showsFocus) {
  std::vector<StatusPill> out;
  if (weather)
    out.push_back({StatusPill::Kind::weather, Formatters::degrees(weather->temperature),
                   symbolName(weather->condition, weather->isDay), true});
  if (status.power)
    out.push_back({StatusPill::Kind::battery, QString::number(status.power->percentage) + QLatin1Char('%'),
                   LockScreenLayouts::batterySymbol(*status.power), false});
  if (status.airPods)
    if (const auto level = status.airPods->summaryLevel())
      out.push_back({StatusPill::Kind::headphones, QString::number(*level) + QLatin1Char('%'),
                     symbolName(status.airPods->model), false});
  if (showsFocus && status.isFocusActive)
    out.push_back({StatusPill::Kind::focus, FocusWidget::title(status.focusName), QStringLiteral("moon.fill"), false});
  return out;
}

// The weather is read only during this call and not kept. The focus name is compared and stored
// apart from the pills because the focus pill is measured and painted from focusName_, not from
// its text.
void StatusWidgetsRow::setInputs(std::shared_ptr<const WeatherSnapshot> weather, const LockScreenStatus& status,
                                 bool showsFocus) {
  auto next = pills(weather.get(), status, showsFocus);
  if (next == pills_ && focusName_ == status.focusName) return;
  pills_ = std::move(next);
  focusName_ = status.focusName;
  // New texts can change the width, so the measurement goes together with the image.
  rowWidth_.reset();
  cached_ = {};
  update();
}

void StatusWidgetsRow::setInk(const QColor& ink) {
  if (ink_ == ink) return;
  ink_ = ink;
  // The ink changes no measurement, so rowWidth_ stays valid.
  cached_ = {};
  update();
}

double StatusWidgetsRow::rowWidth() const {
  if (rowWidth_) return *rowWidth_;
  double w = 0;
  for (const auto& pill : pills_)
    w += (pill.kind == StatusPill::Kind::focus ? FocusWidget::size(focusName_) : pillSize(pill)).width();
  // Gaps lie only between pills: three pills of 60 give 180 + 20 = 200. The test also keeps size()
  // - 1 from wrapping around on an empty list.
  if (pills_.size() > 1) w += pillSpacing * double(pills_.size() - 1);
  rowWidth_ = w;  // measured once per set of pills
  return w;
}

void StatusWidgetsRow::paintEvent(QPaintEvent*) {
  if (pills_.empty()) return;
  QPainter p(this);
  const qreal dpr = PaintCache::ratioFor(p, *this);
  // Only the pills' own stretch of the row (and their shadows) is kept: the
  // rest of the row's width is clear.
  const double spread = 8;
  // A 200 point row in a 600 point widget gives an area from x 192, 216 wide. The intersection
  // keeps the image no larger than the widget when the row is wider than it.
  const QRectF area = QRectF((width() - rowWidth()) / 2 - spread, 0, rowWidth() + 2 * spread, height()) & QRectF(rect());
  // The area includes the widget's height, so a resize is noticed here without a resize handler; a
  // move to a display with another pixel ratio is caught by the last test.
  if (cached_.isNull() || cachedArea_ != area || cached_.devicePixelRatio() != dpr) {
    cachedArea_ = area;
    // The image is allocated in device pixels, then given the ratio so that painting into it still
    // uses points.
    cached_ = QImage((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    cached_.setDevicePixelRatio(dpr);
    cached_.fill(Qt::transparent);
    QPainter cp(&cached_);
    // paintPills() works in widget coordinates; the shift brings the area's corner to the image's
    // origin.
    cp.translate(-area.topLeft());
    paintPills(cp);
  }
  p.drawImage(area.topLeft(), cached_);
}

void StatusWidgetsRow::paintPills(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Must match the centring in paintEvent(), or the pills would fall outside the cached area.
  double x = (width() - rowWidth()) / 2;
  const double midY = height() / 2.0;
  for (const auto& pill : pills_) {
    if (pill.kind == StatusPill::Kind::focus) {
      const QSizeF s = FocusWidget::size(focusName_);
      FocusWidget::paint(p, QRectF(x, midY - s.height() / 2, s.width(), s.height()), focusName_, ink_);
      x += s.width() + pillSpacing;
      continue;
    }
    const QSizeF s = pillSize(pill);
    const QRectF r(x, midY - s.height() / 2, s.width(), s.height());
    paintGlassPill(p, r, 14);
    const double icon = Symbols::side(13.5);
    Symbols::Style style;
    style.color = ink_;
    style.pointSize = 13.5;
    style.multicolor = pill.multicolor;
    Symbols::paint(p, QRectF(r.x() + 11, r.center().y() - icon / 2, icon, icon), pill.symbol, style);
    p.setFont(pillFont());
    p.setPen(ink_);
    p.drawText(QRectF(r.x() + 11 + icon + 6, r.y(), r.width() - 11 - icon - 6, r.height()),
               Qt::AlignLeft | Qt::AlignVCenter, pill.text);
    x += s.width() + pillSpacing;
  }
}

}  // namespace zazur
