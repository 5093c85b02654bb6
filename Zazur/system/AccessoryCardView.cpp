/*
 * Lays out and paints an accessory card, either as a row with the glyph beside the text or as a
 * large centred glyph above it. The constructor first decides what the card contains, and that one
 * decision then drives the size, the child placement and the painting. The glyph and the mode
 * badge are child widgets that paint themselves and are moved on resize, while texts, rings and
 * bars are drawn straight onto the card. In both layouts a listening mode takes the place of the
 * subtitle and the battery gauges.
 */
#include "Zazur/system/AccessoryCardView.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zazur {

namespace {

constexpr double kBesideLeading = 12;
constexpr double kBesideTrailing = 4;
constexpr double kBesideSpacing = 14;
constexpr double kRingDiameter = 34;
constexpr double kRingLine = 4;
constexpr double kRingSpacing = 8;
constexpr double kSpotlightTop = 6;
constexpr double kSpotlightSpacing = 8;
constexpr double kBarWidth = 150;

QString percentText(int level) { return QStringLiteral("%1%").arg(level); }

// One line: the text shrinks down to `minScale` of its size before it is cut.
void drawFittedLine(QPainter& p, const QRectF& box, const QString& text, QFont font, double minScale,
                    Qt::Alignment align) {
  QFontMetricsF fm(font);
  const double natural = fm.horizontalAdvance(text);
  // The font must be sized in pixels, since Qt reports a pixel size of -1 for one sized in points.
  // With a minimum of 0.8, a 13 px text of width 220 in a box of 200 scales by 0.91 and floors to
  // 11 px; one of width 400 stops at 0.8, so 10 px, and is then elided.
  if (natural > box.width() && natural > 0) {
    const double scale = std::max(minScale, box.width() / natural);
    font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    fm = QFontMetricsF(font);
  }
  p.setFont(font);
  p.drawText(box, align | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, box.width()));
}

double lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }

}  // namespace

AccessoryCardSections AccessoryCardSections::make(const AccessoryCardContent& content, AccessoryAlertStyle style) {
  AccessoryCardSections s;
  s.layout = style == AccessoryAlertStyle::spotlight ? Layout::spotlight : Layout::beside;
  const bool spotlight = s.layout == Layout::spotlight;
  s.glyphSize = spotlight ? 100 : 62;
  s.badge = content.mode;
  // The badge follows the glyph: 38 across with offset (4, 8) on the 100 glyph, about 23.6 with
  // offset (2.5, 5) on the 62 one.
  s.badgeDiameter = 0.38 * s.glyphSize;
  s.badgeOffset = QPointF(0.04 * s.glyphSize, 0.08 * s.glyphSize);
  s.titleSize = spotlight ? 14 : 13;
  // A mode label excludes rings, bars and subtitle. Without a mode, spotlight shows the bars or,
  // when there are none, the subtitle, while beside can show subtitle and rings together.
  if (content.mode) {
    s.modeLabelSize = spotlight ? 13 : 15;
  } else if (spotlight) {
    s.bars = content.bars;
    s.showsSubtitle = content.bars.empty();
  } else {
    s.showsSubtitle = true;
    s.rings = content.rings;
  }
  return s;
}

// The initialisers rely on the members' declaration order: the sections are made from the stored
// content, not the moved-from argument, and the glyph takes its size from the sections.
AccessoryCardView::AccessoryCardView(AccessoryCardContent content, AccessoryAlertStyle style,
                                     std::optional<double> frozenAt, Clock& clock, QWidget* parent)
    : QWidget(parent),
      content_(std::move(content)),
      sections_(AccessoryCardSections::make(content_, style)),
      glyph_(new HeadphoneGlyph(content_.symbolName, sections_.glyphSize, true, frozenAt, clock, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (sections_.badge) badge_ = new ModeBadge(*sections_.badge, sections_.badgeDiameter, this);
  // One element that combines its children.
  QStringList spoken{content_.title};
  if (content_.mode) spoken << title(*content_.mode);
  else if (!content_.subtitle.isEmpty()) spoken << content_.subtitle;
  setAccessibleName(spoken.join(QStringLiteral(", ")));
  // Qt delivers a hidden widget's resize event before it is first shown, so the children created
  // above are in place by then.
  resize(sizeHint());
}

void AccessoryCardView::setReduceMotion(bool reduceMotion) { glyph_->setReduceMotion(reduceMotion); }

QSize AccessoryCardView::sizeHint() const {
  return sections_.layout == AccessoryCardSections::Layout::spotlight ? QSize(340, 210) : QSize(340, 96);
}

// At the default 340 x 210 the spotlight glyph lands at x 120, y 6; at 340 x 96 the beside glyph
// lands at x 12, y 17.
QRectF AccessoryCardView::glyphRect() const {
  const double s = sections_.glyphSize;
  if (sections_.layout == AccessoryCardSections::Layout::spotlight)
    return QRectF((width() - s) / 2, kSpotlightTop, s, s);
  return QRectF(kBesideLeading, (height() - s) / 2, s, s);
}

QRectF AccessoryCardView::badgeRect() const {
  if (!sections_.badge) return {};
  const QRectF g = glyphRect();
  const double d = sections_.badgeDiameter;
  // The offset pushes the badge past the glyph's corner. In spotlight the glyph ends at (220,
  // 106), so the 38 badge starts at (186, 76) and hangs out by 4 and 8.
  return QRectF(g.right() - d + sections_.badgeOffset.x(), g.bottom() - d + sections_.badgeOffset.y(), d, d);
}

void AccessoryCardView::resizeEvent(QResizeEvent*) {
  glyph_->move(glyphRect().topLeft().toPoint());
  // The badge sits on the glyph, at its bottom-trailing corner.
  if (badge_) {
    badge_->move(badgeRect().topLeft().toPoint());
    badge_->raise();
  }
}

// Has to add up the same icon side, gap of 6 and font as paintModeLabel, or the spotlight label
// would sit off centre.
double AccessoryCardView::modeLabelWidth(ListeningMode mode, double size) const {
  return Symbols::side(size) + 6 + QFontMetricsF(Design::font(size, Design::Weight::semibold)).horizontalAdvance(title(mode));
}

void AccessoryCardView::paintModeLabel(QPainter& p, const QPointF& topLeft, ListeningMode mode, double size) const {
  const QFont font = Design::font(size, Design::Weight::semibold);
  // The row takes the taller of text and icon, so both are centred on the same line.
  const double h = std::max(lineHeight(font), Symbols::side(size));
  Symbols::Style style;
  style.pointSize = size;
  style.color = modeColor(mode);
  Symbols::paint(p, QRectF(topLeft.x(), topLeft.y(), Symbols::side(size), h), symbolName(mode), style);
  p.setPen(Qt::white);
  p.setFont(font);
  // The width of 1000 only keeps the text from being cut here; a caller with less room must set a
  // clip.
  p.drawText(QRectF(topLeft.x() + Symbols::side(size) + 6, topLeft.y(), 1000, h), Qt::AlignLeft | Qt::AlignVCenter,
             title(mode));
}

void AccessoryCardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (sections_.layout == AccessoryCardSections::Layout::spotlight)
    paintSpotlight(p);
  else
    paintBeside(p);
}

void AccessoryCardView::paintBeside(QPainter& p) {
  const QRectF g = glyphRect();
  double right = width() - kBesideTrailing;
  // Ring gauges at the trailing end.
  if (!sections_.rings.empty()) {
    double total = 0;
    std::vector<QSizeF> sizes;
    for (const BatteryRing& r : sections_.rings) {
      sizes.push_back(batteryRingSize(r, kRingDiameter, true));
      total += sizes.back().width();
    }
    // The count is unsigned, so subtracting one is sound only because the empty case is excluded
    // above.
    total += kRingSpacing * double(sizes.size() - 1);
    double x = right - total;
    for (std::size_t i = 0; i < sections_.rings.size(); ++i) {
      paintBatteryRing(p, QPointF(x, (height() - sizes[i].height()) / 2), sections_.rings[i], kRingDiameter,
                       kRingLine, true, true);
      x += sizes[i].width() + kRingSpacing;
    }
    // The gauges take their room first and the text gets the rest. Two rings of width 34 total 76
    // and start at 260 on a 340 card; the text column then ends at 246 and, starting at 88, is 158
    // wide.
    right -= total + kBesideSpacing;
  }
  // The texts between glyph and gauges, centred vertically as one block.
  const double left = g.right() + kBesideSpacing;
  const double columnWidth = std::max(0.0, right - left);
  const QFont titleFont = Design::font(sections_.titleSize, Design::Weight::semibold);
  const QFont subtitleFont = Design::font(11);
  // Height of the second line including its gap above, 4 for a mode label and 2 for a subtitle.
  // The drawing below must use the same gaps for the block to stay centred; it stays 0 when only
  // the title shows.
  double second = 0;
  if (sections_.modeLabelSize)
    second = 4 + std::max(lineHeight(Design::font(*sections_.modeLabelSize, Design::Weight::semibold)),
                          Symbols::side(*sections_.modeLabelSize));
  else if (sections_.showsSubtitle && !content_.subtitle.isEmpty())
    second = 2 + lineHeight(subtitleFont);
  const double block = lineHeight(titleFont) + second;
  double y = (height() - block) / 2;
  p.setPen(Qt::white);
  drawFittedLine(p, QRectF(left, y, columnWidth, lineHeight(titleFont)), content_.title, titleFont, 0.8, Qt::AlignLeft);
  y += lineHeight(titleFont);
  if (sections_.modeLabelSize) {
    p.save();
    // The mode label is not elided, so the clip keeps a long one out of the space to the right of
    // its column.
    p.setClipRect(QRectF(left, y, columnWidth, height()));
    paintModeLabel(p, QPointF(left, y + 4), *content_.mode, *sections_.modeLabelSize);
    p.restore();
  } else if (sections_.showsSubtitle && !content_.subtitle.isEmpty()) {
    p.setPen(Design::white(0.55));
    p.setFont(subtitleFont);
    p.drawText(QRectF(left, y + 2, columnWidth, lineHeight(subtitleFont)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(subtitleFont).elidedText(content_.subtitle, Qt::ElideRight, columnWidth));
  }
}

void AccessoryCardView::paintSpotlight(QPainter& p) {
  const QRectF g = glyphRect();
  double y = g.bottom() + kSpotlightSpacing;
  const QFont titleFont = Design::font(sections_.titleSize, Design::Weight::semibold);
  p.setPen(Qt::white);
  p.setFont(titleFont);
  const QFontMetricsF tm(titleFont);
  p.drawText(QRectF(0, y, width(), tm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
             tm.elidedText(content_.title, Qt::ElideRight, width()));
  y += tm.height() + kSpotlightSpacing;
  if (sections_.modeLabelSize) {
    const double w = modeLabelWidth(*content_.mode, *sections_.modeLabelSize);
    paintModeLabel(p, QPointF((width() - w) / 2, y), *content_.mode, *sections_.modeLabelSize);
    return;
  }
  const QFont small = Design::font(11);
  const QFontMetricsF sm(small);
  if (!sections_.bars.empty()) {
    QFont bold = small;
    bold.setWeight(QFont::Bold);
    // Both text columns take the width of their widest entry, so that the bars of all rows line
    // up.
    double labelWidth = 0, valueWidth = 0;
    for (const BatteryRing& r : sections_.bars) {
      labelWidth = std::max(labelWidth, sm.horizontalAdvance(r.label));
      valueWidth = std::max(valueWidth, Design::monospacedDigitsWidth(bold, percentText(r.level)));
    }
    // With labels 40 wide and values 30, the total is 240: the grid starts at 50, the bars at 100
    // and the values at 260.
    const double total = labelWidth + 10 + kBarWidth + 10 + valueWidth;
    const double x = (width() - total) / 2;
    const double row = sm.height();
    for (const BatteryRing& r : sections_.bars) {
      p.setFont(small);
      p.setPen(Design::white(0.6));
      p.drawText(QRectF(x, y, labelWidth, row), Qt::AlignLeft | Qt::AlignVCenter, r.label);
      paintBatteryBar(p, QRectF(x + labelWidth + 10, y, kBarWidth, row), r);
      p.setPen(Qt::white);
      Design::drawMonospacedDigits(p, QRectF(x + labelWidth + 20 + kBarWidth, y, valueWidth, row),
                                   Qt::AlignLeft | Qt::AlignVCenter, percentText(r.level), bold);
      y += row + 6;
    }
    return;
  }
  // Reached only with neither mode nor bars, the one spotlight case that shows a subtitle.
  p.setFont(small);
  p.setPen(Design::white(0.55));
  p.drawText(QRectF(0, y, width(), sm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
             sm.elidedText(content_.subtitle, Qt::ElideRight, width()));
}

}  // namespace zazur
