/*
 * Paints the weather page from content that is worked out beforehand, so a repaint does only
 * measuring and drawing. setWeather turns a snapshot and the layout setting into texts and an
 * arrangement, and paintEvent picks the one painter for that arrangement. Each painter first adds
 * up the sizes of its parts to find where the block starts, then draws them while moving a running
 * x or y, so the sums and the drawing steps must use the same gaps. addWeatherPage connects the
 * page to the view model, whose changes bring new content and a repaint.
 */
#include "Zazur/weather/WeatherPageView.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchViewState.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/notch/design/TextCache.h"
#include "Zazur/shell/SettingsStore.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zazur {

namespace {

using Design::Weight;

QColor secondary() { return Design::white(0.6); }

// The page's texts, shaped once (a frame of the open notch only draws them).
TextCache& texts() {
  static auto& cache = *new TextCache;  // kept to the end, past the application
  return cache;
}

struct Text {
  QString text;
  QFont font;
  QColor color = Qt::white;
  QSizeF size() const { return texts().size(text, font); }
};

// Draws a text with its top-left corner at `at`; returns its size.
QSizeF draw(QPainter& p, const Text& t, QPointF at) {
  const QSizeF s = t.size();
  texts().draw(p, QRectF(at, s), Qt::AlignLeft | Qt::AlignVCenter, t.text, t.font, t.color);
  return s;
}

// One line, cut with an ellipsis to at most `width`.
Text elided(Text t, double width) {
  // Callers pass what is left after other parts are subtracted, which goes negative on a narrow
  // page; the clamp turns that into no room at all.
  t.text = texts().elided(t.text, t.font, Qt::ElideRight, std::max(0.0, width));
  return t;
}

// Centres the symbol on a point inside a square of Symbols::side(pointSize). Callers reserve room
// with the same function, so a different side here would shift the symbol against its neighbours.
void symbol(QPainter& p, QPointF centre, const QString& name, double pointSize, bool multicolor = true,
            QColor color = Qt::white) {
  const double side = Symbols::side(pointSize);
  Symbols::Style style;
  style.pointSize = pointSize;
  style.multicolor = multicolor;
  style.color = color;
  Symbols::paint(p, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), name, style);
}

// A label with a leading symbol ("location.fill" and the place name).
QSizeF labelSize(const Text& t) {
  const QSizeF s = t.size();
  // Symbol square, a gap of 4, then the text. The height is the text's alone, and drawLabel has to
  // place its parts with these same numbers or right-aligned and centred labels drift.
  return {Symbols::side(Design::pointSize(t.font)) + 4 + s.width(), s.height()};
}
void drawLabel(QPainter& p, const Text& t, QPointF at) {
  const double side = Symbols::side(Design::pointSize(t.font));
  const QSizeF s = t.size();
  symbol(p, {at.x() + side / 2, at.y() + s.height() / 2}, QStringLiteral("location.fill"), Design::pointSize(t.font), false,
         t.color);
  draw(p, t, {at.x() + side + 4, at.y()});
}

void sparkline(QPainter& p, const QRectF& frame, const std::vector<double>& values, std::optional<int> index) {
  const auto points = sparklinePoints(values, frame.size());
  // With fewer than two values there is no line, and the dot is left out with it.
  if (points.empty()) return;
  QPainterPath path;
  // The points are relative to the frame, so its top-left corner is added to each one, and to the
  // dot below.
  path.moveTo(frame.topLeft() + points.front());
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(frame.topLeft() + points[i]);
  p.setPen(QPen(Design::white(0.5), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  if (auto dot = sparklineDot(values, index, frame.size())) {
    // The radius is 2, so a dot on the edge of the frame reaches 2 beyond it.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(frame.topLeft() + *dot, 2, 2);
  }
}

void temperatureBar(QPainter& p, const QRectF& bar, double fraction) {
  QLinearGradient g(bar.topLeft(), bar.topRight());
  g.setColorAt(0, QColor(50, 173, 230));
  g.setColorAt(0.5, QColor(255, 204, 0));
  g.setColorAt(1, QColor(255, 149, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
  // The knob is 3 larger than the bar is high: a bar of 5 gets a knob of 8, which stands out 1.5
  // above and below.
  const double d = bar.height() + 3;
  const double x = bar.left() + temperatureRangeKnobOffset(fraction, bar.size());
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, bar.center().y() - d / 2, d, d));
}

}  // namespace

WeatherPageView::WeatherPageView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Fills the content and the accessible name before the first paint, as if no weather had arrived
  // yet.
  setWeather(nullptr, false);
}

void WeatherPageView::setWeather(std::shared_ptr<const WeatherSnapshot> weather, bool alternateLayout) {
  // The snapshot is kept as well as the content because paintDetailed reads the raw wind values
  // from it.
  weather_ = std::move(weather);
  content_ = weatherPageContent(weather_.get(), alternateLayout);
  setAccessibleName(content_.accessibleText);
  update();
}

void WeatherPageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  switch (content_.arrangement) {
    case WeatherArrangement::unavailable: paintUnavailable(p); break;
    case WeatherArrangement::widget: paintWidget(p); break;
    case WeatherArrangement::detailed: paintDetailed(p); break;
    case WeatherArrangement::centred: paintCentred(p); break;
  }
}

void WeatherPageView::paintUnavailable(QPainter& p) {
  const Text title{content_.unavailableTitle, Design::font(15, Weight::semibold)};
  QFont descriptionFont = Design::font(11);
  // Leaves a margin of 12 on each side but never goes below 40, so the description still has a
  // width to wrap in.
  const double width = std::max(40.0, double(this->width()) - 24);
  // Measured with the same font, width and wrap flags as the drawText call below; if they differ,
  // the height no longer fits the wrapped lines.
  const QRectF descriptionBox = QFontMetricsF(descriptionFont)
                                    .boundingRect(QRectF(0, 0, width, 200), Qt::AlignHCenter | Qt::TextWordWrap,
                                                  content_.unavailableDescription);
  const double iconSide = Symbols::side(26);
  const double total = iconSide + 6 + title.size().height() + 4 + descriptionBox.height();
  double y = (height() - total) / 2;
  // Half the text width plus the left margin is the middle of the page: at 300 wide, 276 / 2 + 12
  // = 150.
  symbol(p, {width / 2 + 12, y + iconSide / 2}, content_.unavailableSymbol, 26, false);
  y += iconSide + 6;
  draw(p, title, {(this->width() - title.size().width()) / 2, y});
  y += title.size().height() + 4;
  p.setFont(descriptionFont);
  p.setPen(Qt::white);
  p.drawText(QRectF(12, y, width, descriptionBox.height()), Qt::AlignHCenter | Qt::TextWordWrap,
             content_.unavailableDescription);
}

void WeatherPageView::paintWidget(QPainter& p) {
  const double side = Symbols::side(44);
  std::vector<Text> column{{content_.temperature, Design::font(34, Weight::semibold, true)},
                           {content_.condition, Design::font(13)},
                           {content_.range, Design::font(11), secondary()}};
  if (content_.extras) column.push_back({*content_.extras, Design::font(11), secondary()});
  double columnHeight = 0, columnWidth = 0;
  for (const auto& t : column) {
    columnHeight += t.size().height();
    columnWidth = std::max(columnWidth, t.size().width());
  }
  // One gap of 4 between neighbours, so four lines add 12 and three add 8. The column holds at
  // least three lines, so the subtraction cannot wrap around.
  columnHeight += 4 * double(column.size() - 1);
  const double midY = height() / 2.0;
  symbol(p, {side / 2, midY}, content_.symbol, 44);
  double y = midY - columnHeight / 2;
  const double x = side + 18;
  for (const auto& t : column) y += draw(p, t, {x, y}).height() + 4;
  if (content_.location) {
    const double left = x + columnWidth + 18;
    const Text name{*content_.location, Design::font(11), secondary()};
    // What remains for the name after the column, the gap of 18, the label's symbol and its own
    // gap of 4.
    const double room = width() - left - Symbols::side(11) - 4;
    const Text cut = elided(name, room);
    const QSizeF s = labelSize(cut);
    // The label sits against the right edge, and is dropped altogether when 10 or less is left for
    // its name.
    if (room > 10) drawLabel(p, cut, {width() - s.width(), midY - s.height() / 2});
  }
}

void WeatherPageView::paintDetailed(QPainter& p) {
  // This arrangement needs a snapshot: the wind values are read from it directly, not from the
  // prepared content.
  const WeatherSnapshot& w = *weather_;
  // The top row.
  const Text temperature{content_.temperature, Design::font(20, Weight::semibold, true)};
  const double rowHeight = temperature.size().height();
  const double midY = rowHeight / 2;
  double x = 0;
  const double side = Symbols::side(18);
  symbol(p, {side / 2, midY}, content_.symbol, 18);
  x += side + 8;
  x += draw(p, temperature, {x, 0}).width() + 8;
  // The extras row on the right: UV, wind and the sparkline.
  QFont extrasFont = Design::font(11, Weight::medium);
  std::vector<Text> extras;
  if (content_.uvText) extras.push_back({*content_.uvText, extrasFont, secondary()});
  if (content_.windText) extras.push_back({*content_.windText, extrasFont, secondary()});
  double extrasWidth = 0;
  // Each text brings a gap of 6 after it. With wind the last gap separates the text from the 60
  // wide sparkline; without wind it is taken off again. Texts of 30 and 40 with wind give 36 + 46
  // + 60 = 142, while a UV text of 30 alone gives 30.
  for (const auto& t : extras) extrasWidth += t.size().width() + 6;
  if (content_.windText) extrasWidth += 60;
  else if (!extras.empty()) extrasWidth -= 6;
  double ex = width() - extrasWidth;
  for (const auto& t : extras) {
    const QSizeF s = t.size();
    ex += draw(p, t, {ex, midY - s.height() / 2}).width() + 6;
  }
  // The wind text was added last, so ex now stands just after its gap and the sparkline ends at
  // the right edge.
  if (content_.windText) sparkline(p, QRectF(ex, midY - 8, 60, 16), w.windToday, w.windNowIndex);
  // Drawn last because its room is whatever lies between the temperature and the extras, less a
  // gap of 4.
  if (content_.location) {
    const Text name = elided({*content_.location, Design::font(11, Weight::medium), secondary()},
                             width() - extrasWidth - 4 - x);
    draw(p, name, {x, midY - name.size().height() / 2});
  }
  // The hourly strip below.
  const double top = rowHeight + 8;
  const double cellWidth = double(width()) / double(content_.hours.size());
  for (std::size_t i = 0; i < content_.hours.size(); ++i) {
    const auto& h = content_.hours[i];
    // The middle of the cell: 300 wide with 6 hours gives cells of 50 and centres at 25, 75, 125
    // and so on.
    const double cx = cellWidth * (double(i) + 0.5);
    double y = top;
    const Text hour{h.hour, Design::font(10), secondary()};
    y += draw(p, hour, {cx - hour.size().width() / 2, y}).height() + 3;
    // The symbol gets a fixed slot of 18 and is centred in it, so the temperatures below line up
    // whichever symbol an hour has.
    symbol(p, {cx, y + 9}, h.symbol, 16);
    y += 18 + 3;
    const Text temp{h.temperature, Design::font(12, Weight::semibold)};
    y += draw(p, temp, {cx - temp.size().width() / 2, y}).height() + 3;
    const Text rain{h.precipitation, Design::font(9, Weight::medium), QColor(10, 132, 255)};
    draw(p, rain, {cx - rain.size().width() / 2, y});
  }
}

void WeatherPageView::paintCentred(QPainter& p) {
  const Text place{content_.location.value_or(QString()), Design::font(11, Weight::medium), secondary()};
  const Text temperature{content_.temperature, Design::font(30, Weight::semibold, true)};
  const QFont small = Design::font(11, Weight::medium);
  const Text low{content_.lowText, small, secondary()};
  const Text high{content_.highText, small};
  const Text condition{content_.condition, Design::font(12), secondary()};
  const double iconSide = Symbols::side(26);
  // The taller of symbol and temperature sets the row height, and both are centred in it.
  const double row2 = std::max(iconSide, temperature.size().height());
  // Must add up the same rows and gaps of 6 as the drawing below, or the block is no longer
  // centred vertically.
  double total = row2 + 6 + low.size().height() + 6 + condition.size().height();
  if (content_.location) total += place.size().height() + 6;
  double y = (height() - total) / 2;
  const double cx = width() / 2.0;
  if (content_.location) {
    const Text cut = elided(place, width() - Symbols::side(11) - 4);
    const QSizeF s = labelSize(cut);
    drawLabel(p, cut, {cx - s.width() / 2, y});
    y += s.height() + 6;
  }
  const double rowWidth = iconSide + 10 + temperature.size().width();
  symbol(p, {cx - rowWidth / 2 + iconSide / 2, y + row2 / 2}, content_.symbol, 26);
  draw(p, temperature, {cx - rowWidth / 2 + iconSide + 10, y + (row2 - temperature.size().height()) / 2});
  y += row2 + 6;
  const double rangeWidth = low.size().width() + 8 + 120 + 8 + high.size().width();
  double x = cx - rangeWidth / 2;
  const double lineHeight = low.size().height();
  x += draw(p, low, {x, y}).width() + 8;
  temperatureBar(p, QRectF(x, y + (lineHeight - 5) / 2, 120, 5), content_.rangeFraction);
  // The bar's 120 and the gap of 8 after it, as counted in rangeWidth.
  x += 128;
  draw(p, high, {x, y});
  y += lineHeight + 6;
  draw(p, condition, {cx - condition.size().width() / 2, y});
}

void addWeatherPage(NotchPageFactory& pages, NotchViewModel& viewModel) {
  // The factory and the pages keep this plain pointer, so the view model has to outlive their use
  // of it.
  NotchViewModel* vm = &viewModel;
  pages.weather = [vm](QWidget* parent) -> QWidget* {
    auto* page = new WeatherPageView(parent);
    auto follow = [vm, page] { page->setWeather(vm->weather(), vm->settings().weatherAlternateLayout()); };
    // The page is the connection's context, so the connection ends when the page is destroyed and
    // follow cannot run on a deleted page.
    QObject::connect(vm, &NotchViewModel::changed, page, follow);
    // Shows the current weather at once; otherwise a new page stays in the unavailable state until
    // the next change.
    follow();
    return page;
  };
}

}  // namespace zazur
