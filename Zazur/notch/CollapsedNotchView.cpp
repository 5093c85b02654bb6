/*
 * Paints the closed pill and animates it from one state to the next. setState computes a layout,
 * drops it if nothing drawn would differ, and otherwise starts either a cross-fade between two
 * layouts or an in-place change of a symbol or number. The ticker then repaints while anything
 * moves, and paintEvent blends the outgoing and current layouts. The layout, artwork, levels and
 * playing flag are kept as members because painting happens long after setState has returned.
 */
#include "Zazur/notch/CollapsedNotchView.h"

#include "Zazur/aiusage/AIUsageGaugeRing.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/ProgressCapsule.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/system/AccessoryViews.h"
#include "Zazur/system/WaveformIndicator.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zazur {

namespace NotchGlyphs {

// Draws the picture stretched to the box, or a music note on a faint plate when the image is null,
// which also covers artwork bytes that could not be decoded.
void artwork(QPainter& p, const QRectF& box, const QImage& image, double cornerRadius) {
  const QPainterPath shape = continuousRoundedRect(box, cornerRadius);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (image.isNull()) {
    p.fillPath(shape, Design::white(0.16));
    Symbols::Style style;
    style.pointSize = box.height() * 0.5;
    style.color = Design::white(0.7);
    Symbols::paint(p, box, QStringLiteral("music.note"), style);
  } else {
    // The clip gives the image its rounded corners; the restore at the end lifts it again for
    // whatever is painted next.
    p.setClipPath(shape);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, image);
  }
  p.restore();
}

void ring(QPainter& p, const QRectF& box, std::optional<double> fraction, const QColor& tint, double lineWidth,
          bool dimmed, const QString& centre) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Multiplies the opacity instead of setting it, so a dimmed ring still follows the fade its
  // caller has put on the painter.
  if (dimmed) p.setOpacity(p.opacity() * 0.5);
  // A pen straddles its path, so the circle is inset by half the line width to keep the stroke
  // inside the box: 1.1 on each side for a line of 2.2.
  const QRectF r = box.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
  p.setPen(QPen(Design::white(0.2), lineWidth));
  p.drawEllipse(r);
  if (fraction) {
    p.setPen(QPen(tint, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The start
    // of 90 * 16 is the top and the negative span runs clockwise: a fraction of 0.25 gives -1440,
    // a quarter turn. The clamp keeps readings outside 0 to 1 within one circle.
    p.drawArc(r, 90 * 16, -int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 360 * 16)));
  }
  if (!centre.isEmpty()) {
    p.setPen(Qt::white);
    p.setFont(Design::font(box.height() * 0.46, Design::Weight::bold));
    p.drawText(box, Qt::AlignCenter, centre.left(1).toUpper());
  }
  p.restore();
}

}  // namespace NotchGlyphs

// The ticker's callback requests a repaint and reports whether the cross-fade, the waveform sweep
// or an in-place change still needs frames. When all three are at rest it returns false, and
// setState kicks the ticker again once something starts.
CollapsedNotchView::CollapsedNotchView(Clock& clock, QWidget* parent)
    : QWidget(parent), ticker_(this, clock, [this](double now) {
        update();
        return crossFade_.isAnimating(now) || sweeps() || changesInPlace(now);
      }) {
  // Mouse events pass through to the widget beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

void CollapsedNotchView::setState(const NotchViewState& state, QSizeF notchSize) {
  CollapsedLayout next = layoutCollapsedNotch(state, notchSize);
  // Null stands for no artwork. The comparison below treats that as equal to an empty stored key.
  const QByteArray* artwork = state.nowPlaying && state.nowPlaying->artworkData ? &*state.nowPlaying->artworkData : nullptr;
  // A reading that changes nothing drawn (a player's elapsed time, every
  // poll) costs no frame.
  if (next == layout_ && notchSize == notchSize_ && state.collapsedSideWidth == sideWidth_ &&
      state.audioLevels == levels_ && state.isMusicPlaying == isPlaying_ &&
      (artwork ? *artwork == artworkKey_ : artworkKey_.isEmpty()))
    return;
  notchSize_ = notchSize;
  sideWidth_ = state.collapsedSideWidth;
  levels_ = state.audioLevels;
  isPlaying_ = state.isMusicPlaying;
  const QByteArray key = state.nowPlaying && state.nowPlaying->artworkData ? *state.nowPlaying->artworkData : QByteArray();
  // The image is decoded only when the encoded bytes differ, so a change of volume levels or text
  // doesn't decode the same cover again.
  if (key != artworkKey_) {
    artworkKey_ = key;
    artwork_ = key.isEmpty() ? QImage() : QImage::fromData(key);
  }
  const double now = ticker_.now();
  // The key is empty until the first state arrives, so the first content appears at once instead
  // of fading in from a blank layout.
  const bool crossFades = next.transitionKey != layout_.transitionKey && !layout_.transitionKey.isEmpty();
  if (crossFades) {
    // The outgoing layout has to be saved here, before layout_ is overwritten further down. The
    // fade then starts at 0, where only the old layout is visible.
    previous_ = layout_;
    crossFade_.jumpTo(0);
    crossFade_.animateTo(1, Design::contentFade(), now);
    ticker_.kick();
  }
  // Inside one content the symbol swaps with the replace effect and the
  // numbers roll; new content starts from its values.
  const CollapsedSide* sides[2] = {&next.leading, &next.trailing};
  // Index 0 is leading and 1 trailing, as in symbols_ and texts_. A side of another kind feeds in
  // an empty string, so both trackers follow every state.
  for (int i = 0; i < 2; ++i) {
    const QString symbol = sides[i]->kind == CollapsedSide::Kind::symbol ? sides[i]->symbolName : QString();
    const QString text = sideText(*sides[i]);
    if (crossFades) {
      symbols_[i].reset(symbol);
      texts_[i].reset(text);
    } else {
      symbols_[i].set(symbol, now);
      texts_[i].set(text, now);
    }
  }
  // Moved only after the loop, because sides points into next.
  layout_ = std::move(next);
  if (changesInPlace(now)) ticker_.kick();
  setAccessibleName(layout_.accessibilityLabel);
  // sweeps reads the stored layout, levels and playing flag, so it is asked after they have been
  // updated.
  if (sweeps()) ticker_.kick();
  update();
}

// Gives the text whose changes roll. The battery form must match the string built in paintSide,
// which uses the roll only when the two are equal.
QString CollapsedNotchView::sideText(const CollapsedSide& s) {
  if (s.kind == CollapsedSide::Kind::batteryRow) return QString::number(s.level) + QLatin1Char('%');
  if (s.kind == CollapsedSide::Kind::text) return s.text;
  return {};
}

bool CollapsedNotchView::changesInPlace(double now) const {
  for (int i = 0; i < 2; ++i)
    if (symbols_[i].isAnimating(now) || texts_[i].isAnimating(now)) return true;
  return false;
}

// True only for a visible waveform that plays without measured levels. Once levels arrive, each
// change of them comes through setState and repaints by itself, so no continuous frames are
// needed.
bool CollapsedNotchView::sweeps() const {
  const bool waveform =
      layout_.leading.kind == CollapsedSide::Kind::waveform || layout_.trailing.kind == CollapsedSide::Kind::waveform;
  return waveform && isPlaying_ && levels_.isEmpty() && opacity_ > 0 && isVisible();
}

void CollapsedNotchView::setContentOpacity(double opacity) {
  if (opacity_ == opacity) return;
  opacity_ = opacity;
  update();
}

void CollapsedNotchView::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0) return;
  QPainter p(this);
  // At 0.25 the old layout is painted at 0.75 of the content opacity and the new one at 0.25. At
  // rest the value is 1 and the old layout is skipped.
  const double t = crossFade_.value(ticker_.now());
  if (t < 1) paintLayout(p, previous_, opacity_ * (1 - t));
  paintLayout(p, layout_, opacity_ * t);
}

void CollapsedNotchView::paintLayout(QPainter& p, const CollapsedLayout& layout, double opacity) const {
  if (opacity <= 0) return;
  p.save();
  p.setOpacity(opacity);
  const double h = notchSize_.height();
  // Leading area, the housing's gap, trailing area; centred in the pill.
  const double total = 2 * sideWidth_ + notchSize_.width();
  // With sides of 60 around a housing of 200 in a widget 320 wide, this is 0: the leading area
  // covers 0 to 60 and the trailing one 260 to 320.
  const double left = (width() - total) / 2;
  // Compared by address, not by value: the symbol and number trackers belong to the current
  // layout, so the outgoing one must be drawn without them.
  const bool live = &layout == &layout_;
  paintSide(p, layout.leading, QRectF(left, 0, sideWidth_, h), false, live ? 0 : -1);
  paintSide(p, layout.trailing, QRectF(left + sideWidth_ + notchSize_.width(), 0, sideWidth_, h), true, live ? 1 : -1);
  p.restore();
}

void CollapsedNotchView::paintSide(QPainter& p, const CollapsedSide& s, const QRectF& area, bool trailing,
                                   int live) const {
  const double now = ticker_.now();
  const SymbolSwap* swap = live >= 0 ? &symbols_[live] : nullptr;
  const NumericRoll* roll = live >= 0 ? &texts_[live] : nullptr;
  using Kind = CollapsedSide::Kind;
  if (s.kind == Kind::nothing || area.width() <= 0) return;
  // The padding comes off the right edge only, which also moves the centre of centred content to
  // the left.
  const QRectF box = area.adjusted(0, 0, -s.trailingPadding, 0);
  auto centred = [&](double side) { return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side); };
  p.setPen(Qt::white);
  switch (s.kind) {
    case Kind::nothing: break;
    // The accessory card's own pictures, at the pill's sizes.
    case Kind::headphoneGlyph: paintHeadphoneGlyph(p, centred(s.size), s.symbolName, std::nullopt); break;
    case Kind::modeBadge: paintModeBadge(p, centred(s.size), s.mode); break;
    case Kind::symbol: {
      Symbols::Style style;
      style.pointSize = s.fontSize;
      style.color = s.color;
      style.variableValue = s.fraction;
      style.multicolor = s.multicolor;
      // The animated swap is used only when it holds this very symbol; otherwise the symbol is
      // painted directly.
      if (swap && swap->current() == s.symbolName) swap->paint(p, box, style, now);
      else Symbols::paint(p, box, s.symbolName, style);
      break;
    }
    case Kind::artwork: NotchGlyphs::artwork(p, centred(s.size), artwork_, s.cornerRadius); break;
    case Kind::aiRing:
      // A text that names a known provider gets the shared gauge ring. Any other text falls back
      // to the plain ring with its first letter in the middle.
      if (const auto kind = fromRaw<AIProviderKind>(s.text))
        paintAIUsageGaugeRing(p, centred(s.size), {*kind, s.fraction, s.color, s.size, s.lineWidth, s.dimmed, 0.46});
      else
        NotchGlyphs::ring(p, centred(s.size), s.fraction, s.color, s.lineWidth, s.dimmed, s.text);
      break;
    case Kind::batteryRow: {
      const QFont f = Design::font(11, Design::Weight::bold, true);
      const QString text = QString::number(s.level) + QLatin1Char('%');
      const double tw = Design::monospacedDigitsWidth(f, text);
      // Ring of 14, gap of 5, then the digits: a text 25 wide makes a row of 44. On the trailing
      // side the row ends at the box's right edge, on the leading side it is centred. The 19 used
      // for the text box below is the same ring plus gap.
      const double rowWidth = 14 + 5 + tw;
      const double x = trailing ? box.right() - rowWidth : box.center().x() - rowWidth / 2;
      paintBatteryRing(p, QPointF(x, box.center().y() - 7), BatteryRing{{}, s.level}, 14, 2.5, false, false);
      p.setPen(Qt::white);
      const QRectF textBox(x + 19, box.top(), tw + 1, box.height());
      if (roll && roll->current() == text) roll->paint(p, textBox, Qt::AlignVCenter | Qt::AlignLeft, f, now);
      else Design::drawMonospacedDigits(p, textBox, Qt::AlignVCenter | Qt::AlignLeft, text, f);
      break;
    }
    case Kind::text: {
      QFont f = Design::font(s.fontSize, Design::Weight::semibold, true);
      // One line, shrinking to 70 % at most.
      const double natural = QFontMetricsF(f).horizontalAdvance(s.text);
      // At size 11, a text 100 wide in a box of 80 scales by 0.8 to 8.8 and is floored to 8
      // pixels. One 200 wide stops at 0.7, giving 7 pixels, and is elided when drawn. The lower
      // bound of 1 is there because Qt rejects a pixel size of zero.
      if (natural > box.width() && natural > 0)
        f.setPixelSize(std::max(1, int(std::floor(s.fontSize * std::max(0.7, box.width() / natural)))));
      p.setFont(f);
      p.setPen(Qt::white);
      const Qt::Alignment align = Qt::AlignVCenter | (trailing ? Qt::AlignRight : Qt::AlignHCenter);
      // A text that fits rolls when its number changes.
      if (roll && roll->current() == s.text && Design::monospacedDigitsWidth(f, s.text) <= box.width())
        roll->paint(p, box, align, f, now);
      else
        p.drawText(box, align, QFontMetricsF(f).elidedText(s.text, Qt::ElideRight, box.width()));
      break;
    }
    case Kind::capsule:
      ProgressCapsule{s.fraction.value_or(0), s.color, s.height, Qt::white}.paint(p, box.adjusted(4, 0, 0, 0));
      break;
    case Kind::waveform: {
      // The shared indicator: live bars while the meter runs, else the
      // waveform symbol with its sweep while music plays.
      const double w = Waveform::barsCanvas(s.size).width();
      // Left empty when there are no levels, which selects the symbol instead of the bars.
      std::optional<std::vector<float>> bars;
      if (!levels_.isEmpty()) bars = std::vector<float>(levels_.begin(), levels_.end());
      Waveform::paint(p, QRectF(box.center().x() - w / 2, box.center().y() - s.size / 2, w, s.size), bars,
                      bars.has_value(), isPlaying_, s.color, ticker_.now());
      break;
    }
  }
}

}  // namespace zazur
