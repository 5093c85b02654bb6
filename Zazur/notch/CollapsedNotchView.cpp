#include "Zazur/notch/CollapsedNotchView.h"

#include "Zazur/aiusage/AIUsageGaugeRing.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/ProgressCapsule.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zazur {

namespace NotchGlyphs {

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
    p.setClipPath(shape);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, image);
  }
  p.restore();
}

void battery(QPainter& p, const QRectF& box, int level, double lineWidth) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = box.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
  p.setPen(QPen(Design::white(0.25), lineWidth));
  p.drawEllipse(r);
  const QColor tone = level < 15 ? Design::systemRed() : level < 30 ? Design::systemYellow() : Design::systemGreen();
  p.setPen(QPen(tone, lineWidth, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(r, 90 * 16, -int(std::lround(std::clamp(level, 0, 100) / 100.0 * 360 * 16)));
  p.restore();
}

void ring(QPainter& p, const QRectF& box, std::optional<double> fraction, const QColor& tint, double lineWidth,
          bool dimmed, const QString& centre) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (dimmed) p.setOpacity(p.opacity() * 0.5);
  const QRectF r = box.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
  p.setPen(QPen(Design::white(0.2), lineWidth));
  p.drawEllipse(r);
  if (fraction) {
    p.setPen(QPen(tint, lineWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, 90 * 16, -int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 360 * 16)));
  }
  if (!centre.isEmpty()) {
    p.setPen(Qt::white);
    p.setFont(Design::font(box.height() * 0.46, Design::Weight::bold));
    p.drawText(box, Qt::AlignCenter, centre.left(1).toUpper());
  }
  p.restore();
}

void waveform(QPainter& p, const QRectF& box, const QList<double>& levels, bool isPlaying, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (levels.isEmpty()) {
    Symbols::Style style;
    style.pointSize = box.height();
    style.color = color;
    Symbols::paint(p, box, QStringLiteral("music.note"), style);
    p.restore();
    return;
  }
  const int n = int(levels.size());
  const double gap = box.width() / (n * 2.0 - 1);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  for (int i = 0; i < n; ++i) {
    const double level = isPlaying ? std::clamp(levels[i], 0.0, 1.0) : 0;
    const double h = std::max(gap, box.height() * (0.2 + 0.8 * level));
    const QRectF bar(box.left() + i * 2 * gap, box.center().y() - h / 2, gap, h);
    p.drawRoundedRect(bar, gap / 2, gap / 2);
  }
  p.restore();
}

void modeBadge(QPainter& p, const QRectF& box, const QString& symbolName) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Design::accent());
  p.drawEllipse(box);
  Symbols::Style style;
  style.pointSize = box.height() * 0.5;
  Symbols::paint(p, box, symbolName, style);
  p.restore();
}

}  // namespace NotchGlyphs

CollapsedNotchView::CollapsedNotchView(Clock& clock, QWidget* parent)
    : QWidget(parent), ticker_(this, clock, [this](double now) {
        update();
        return crossFade_.isAnimating(now);
      }) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
}

void CollapsedNotchView::setState(const NotchViewState& state, QSizeF notchSize) {
  CollapsedLayout next = layoutCollapsedNotch(state, notchSize);
  notchSize_ = notchSize;
  sideWidth_ = state.collapsedSideWidth;
  levels_ = state.audioLevels;
  isPlaying_ = state.isMusicPlaying;
  const QByteArray key = state.nowPlaying && state.nowPlaying->artworkData ? *state.nowPlaying->artworkData : QByteArray();
  if (key != artworkKey_) {
    artworkKey_ = key;
    artwork_ = key.isEmpty() ? QImage() : QImage::fromData(key);
  }
  if (next.transitionKey != layout_.transitionKey && !layout_.transitionKey.isEmpty()) {
    previous_ = layout_;
    crossFade_.jumpTo(0);
    crossFade_.animateTo(1, Design::contentFade(), ticker_.now());
    ticker_.kick();
  }
  layout_ = std::move(next);
  setAccessibleName(layout_.accessibilityLabel);
  update();
}

void CollapsedNotchView::setContentOpacity(double opacity) {
  if (opacity_ == opacity) return;
  opacity_ = opacity;
  update();
}

void CollapsedNotchView::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0) return;
  QPainter p(this);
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
  const double left = (width() - total) / 2;
  paintSide(p, layout.leading, QRectF(left, 0, sideWidth_, h), false);
  paintSide(p, layout.trailing, QRectF(left + sideWidth_ + notchSize_.width(), 0, sideWidth_, h), true);
  p.restore();
}

void CollapsedNotchView::paintSide(QPainter& p, const CollapsedSide& s, const QRectF& area, bool trailing) const {
  using Kind = CollapsedSide::Kind;
  if (s.kind == Kind::nothing || area.width() <= 0) return;
  const QRectF box = area.adjusted(0, 0, -s.trailingPadding, 0);
  auto centred = [&](double side) { return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side); };
  p.setPen(Qt::white);
  switch (s.kind) {
    case Kind::nothing: break;
    case Kind::headphoneGlyph: {
      Symbols::Style style;
      style.pointSize = s.size / 1.3;
      Symbols::paint(p, centred(s.size), s.symbolName, style);
      break;
    }
    case Kind::modeBadge: NotchGlyphs::modeBadge(p, centred(s.size), s.symbolName); break;
    case Kind::symbol: {
      Symbols::Style style;
      style.pointSize = s.fontSize;
      style.color = s.color;
      style.variableValue = s.fraction;
      style.multicolor = s.multicolor;
      Symbols::paint(p, box, s.symbolName, style);
      break;
    }
    case Kind::artwork: NotchGlyphs::artwork(p, centred(s.size), artwork_, s.cornerRadius); break;
    case Kind::aiRing:
      if (const auto kind = fromRaw<AIProviderKind>(s.text))
        paintAIUsageGaugeRing(p, centred(s.size), {*kind, s.fraction, s.color, s.size, s.lineWidth, s.dimmed, 0.46});
      else
        NotchGlyphs::ring(p, centred(s.size), s.fraction, s.color, s.lineWidth, s.dimmed, s.text);
      break;
    case Kind::batteryRow: {
      const QFont f = Design::font(11, Design::Weight::bold, true);
      const QString text = QString::number(s.level) + QLatin1Char('%');
      const double tw = QFontMetricsF(f).horizontalAdvance(text);
      const double rowWidth = 14 + 5 + tw;
      const double x = trailing ? box.right() - rowWidth : box.center().x() - rowWidth / 2;
      NotchGlyphs::battery(p, QRectF(x, box.center().y() - 7, 14, 14), s.level, 2.5);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(QRectF(x + 19, box.top(), tw + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
      break;
    }
    case Kind::text: {
      QFont f = Design::font(s.fontSize, Design::Weight::semibold, true);
      // One line, shrinking to 70 % at most.
      const double natural = QFontMetricsF(f).horizontalAdvance(s.text);
      if (natural > box.width() && natural > 0)
        f.setPixelSize(std::max(1, int(std::floor(s.fontSize * std::max(0.7, box.width() / natural)))));
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(box, Qt::AlignVCenter | (trailing ? Qt::AlignRight : Qt::AlignHCenter),
                 QFontMetricsF(f).elidedText(s.text, Qt::ElideRight, box.width()));
      break;
    }
    case Kind::capsule:
      ProgressCapsule{s.fraction.value_or(0), s.color, s.height, Qt::white}.paint(p, box.adjusted(4, 0, 0, 0));
      break;
    case Kind::waveform: {
      const double w = s.size * 1.4;
      NotchGlyphs::waveform(p, QRectF(box.center().x() - w / 2, box.center().y() - s.size / 2, w, s.size), levels_,
                            isPlaying_, s.color);
      break;
    }
  }
}

}  // namespace zazur
