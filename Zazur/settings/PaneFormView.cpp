#include "Zazur/settings/PaneFormView.h"

#include "Zazur/launch/SymbolLabel.h"
#include "Zazur/notch/design/TextCache.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QEvent>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

constexpr int continuousSteps = 1000;

int sliderSteps(const FormRow& row) {
  if (row.step > 0) return std::max(1, int(std::lround((row.maximum - row.minimum) / row.step)));
  return continuousSteps;
}

int sliderPosition(const FormRow& row) {
  const double span = row.maximum - row.minimum;
  if (span <= 0) return 0;
  const double u = std::clamp((row.value - row.minimum) / span, 0.0, 1.0);
  return int(std::lround(u * sliderSteps(row)));
}

double sliderValue(const FormRow& row, int position) {
  return row.minimum + (row.maximum - row.minimum) * double(position) / double(sliderSteps(row));
}

// Text colour through the palette (style sheets cost a full polish per widget),
// the same in every colour group: a disabled text fades from its own colour.
void setTextColor(QWidget* w, const QColor& c) {
  const QPalette& now = w->palette();
  if (now.isBrushSet(QPalette::Disabled, QPalette::WindowText) && now.color(QPalette::Disabled, QPalette::WindowText) == c &&
      now.color(QPalette::Active, QPalette::WindowText) == c && now.color(QPalette::Inactive, QPalette::WindowText) == c)
    return;
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::ButtonText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
}

// A rounded card in the base colour with a faint border. A frame copies the
// corners from a short card of the same width, and the side edges from
// columns of a tall one, each drawn once per width, colours and pixel ratio
// (the cards of a pane share them), and fills the plain inside. Copies are
// pixel for pixel (a copy stretched over a tall card is filled line by line),
// one per side for a card up to `tall` high.
// On a parent that fills itself with one opaque colour (the pane's content)
// the card paints every pixel of its own: its pieces are laid on the parent's
// colour once, just as a frame lays them on the parent's fill. The parent
// then leaves the card's place unpainted, and the inside, most of a pane, is
// filled once a frame instead of twice.
class FormCard : public QFrame {
 public:
  explicit FormCard(QWidget* parent = nullptr) : QFrame(parent) { followBehind(); }

  // The colour the parent fills the card's place with; invalid when that is
  // not one opaque colour.
  QColor behind() const {
    const QWidget* parent = parentWidget();
    if (!parent || !parent->autoFillBackground()) return {};
    const QBrush brush = parent->palette().brush(parent->backgroundRole());
    return brush.style() == Qt::SolidPattern && brush.isOpaque() ? brush.color() : QColor();
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      // (A scroll area fills its content only once it takes it in, which
      // shows it and the cards on it.)
      case QEvent::Show:
      case QEvent::ParentChange:
      case QEvent::PaletteChange: followBehind(); break;
      default: break;
    }
    return QFrame::event(event);
  }

  void paintEvent(QPaintEvent*) override {
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.14f);
    const QColor base = palette().color(QPalette::Base);
    QPainter p(this);
    QColor under;
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
      under = behind();
      if (!under.isValid()) {
        // The parent's fill changed since: painted as before from the next
        // frame on.
        followBehind();
        update();
      }
    }
    const auto paint = [&](QPainter& card, int h) {
      card.setRenderHint(QPainter::Antialiasing);
      card.setPen(QPen(border, 1));
      card.setBrush(base);
      card.drawRoundedRect(QRectF(0, 0, width(), h).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    };
    const qreal ratio = PaintCache::alignedRatio(p);
    const int w = width(), h = height();
    if (ratio <= 0 || ratio != std::round(ratio) || !base.isValid() || base.alpha() < 255 || h <= 2 * band + 2 ||
        w <= 2 * edge) {
      if (under.isValid()) p.fillRect(rect(), under);
      paint(p, h);
      return;
    }
    // Between its bands a card is the same in every row: its edges, and the
    // base colour inside.
    struct Drawn {
      QImage corners;      // a short card: the bands with the corners
      QImage left, right;  // the edge columns of a tall one, between its bands
    };
    static auto& drawn = *new QHash<QString, Drawn>;  // kept to the end, past the application
    QString key = QString::number(w) + QLatin1Char('@') + QString::number(int(ratio)) + QLatin1Char('/') +
                  QString::number(border.rgba(), 36) + QLatin1Char('/') + QString::number(base.rgba(), 36);
    if (under.isValid()) key += QStringLiteral("/on") + QString::number(under.rgba(), 36);
    const int shortHeight = 2 * band + 2;
    auto it = drawn.constFind(key);
    if (it == drawn.constEnd()) {
      if (drawn.size() >= 16) drawn.clear();
      const auto picture = [&](QSize size, QPointF offset, int cardHeight) {
        QImage image(size * int(ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter card(&image);
        card.translate(offset);
        paint(card, cardHeight);
        card.end();
        if (!under.isValid()) return image;
        // Laid on the colour under it as a frame lays it on the parent's
        // fill, and then opaque: a frame copies it.
        QImage on(image.size(), QImage::Format_ARGB32_Premultiplied);
        on.setDevicePixelRatio(ratio);
        on.fill(under);
        QPainter lay(&on);
        lay.drawImage(QPointF(), image);
        lay.end();
        return on.convertToFormat(QImage::Format_RGB32);
      };
      Drawn d;
      d.corners = picture(QSize(w, shortHeight), QPointF(), shortHeight);
      d.left = picture(QSize(edge, tall), QPointF(0, -band), 2 * band + tall);
      d.right = picture(QSize(edge, tall), QPointF(edge - w, -band), 2 * band + tall);
      it = drawn.insert(key, d);
    }
    const auto piece = [&](const QRect& to, const QImage& from, const QRect& part) {
      p.drawImage(to, from, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    };
    piece(QRect(0, 0, w, band), it->corners, QRect(0, 0, w, band));
    piece(QRect(0, h - band, w, band), it->corners, QRect(0, shortHeight - band, w, band));
    for (int y = band; y < h - band; y += tall) {
      const int rows = std::min(tall, h - band - y);
      piece(QRect(0, y, edge, rows), it->left, QRect(0, 0, edge, rows));
      piece(QRect(w - edge, y, edge, rows), it->right, QRect(0, 0, edge, rows));
    }
    p.fillRect(QRect(edge, band, w - 2 * edge, h - 2 * band), base);
  }

 private:
  void followBehind() { setAttribute(Qt::WA_OpaquePaintEvent, behind().isValid()); }

  static constexpr double radius = 10;
  static constexpr int band = 11;   // rows with the corners
  static constexpr int edge = 2;    // columns with the border
  static constexpr int tall = 640;  // rows of edge copied at once
};

// A hairline between rows.
class Separator : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.12f);
    p.fillRect(rect(), c);
  }
};

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A tint (a warning's orange, a destructive red) as text: its hue, made
// darker on a light background or lighter on a dark one until it reads
// (a contrast of 4.5) on each of the background's shades.
QColor readable(QColor tint, std::initializer_list<QColor> backgrounds) {
  double sum = 0;
  for (const QColor& b : backgrounds) sum += luminance(b);
  const bool lightBackground = sum / double(backgrounds.size()) > 0.18;
  auto contrast = [&backgrounds](const QColor& c) {
    const double l = luminance(c);
    double least = 21;
    for (const QColor& b : backgrounds) {
      const double bg = luminance(b);
      least = std::min(least, (std::max(l, bg) + 0.05) / (std::min(l, bg) + 0.05));
    }
    return least;
  };
  QColor c = tint.toHsl();
  for (int step = 0; step < 50 && contrast(c) < 4.5; ++step) {
    const float l = c.hslSaturationF() >= 0 ? c.lightnessF() : 0.5f;
    c.setHslF(c.hslHueF(), c.hslSaturationF(), std::clamp(l + (lightBackground ? -0.02f : 0.02f), 0.0f, 1.0f),
              c.alphaF());
  }
  return c.toRgb();
}

QColor secondaryColor(const QWidget* w) {
  QColor c = w->palette().color(QPalette::WindowText);
  c.setAlphaF(0.55f);
  return c;
}

// Inter's digits are tabular by default; the family stays.
QFont monospacedDigits(QFont f) { return f; }

QString rowName(const FormRow& row) { return row.label.isEmpty() ? row.buttonTitle : row.label; }

// Runs a copy of a row's action: an action that opens a modal dialog lets the
// event loop run, and a refresh then replaces the form (and the original).
template <class Fn, class... Args>
void run(const Fn& action, Args&&... args) {
  const Fn copy = action;
  copy(std::forward<Args>(args)...);
}

}  // namespace

FormScrollBar::FormScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

void FormScrollBar::paintEvent(QPaintEvent* event) {
  if (underMouse() || isSliderDown()) {
    QScrollBar::paintEvent(event);
    return;
  }
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_All;
  option.activeSubControls = QStyle::SC_None;
  const State state{int(option.state), option.minimum,    option.maximum,         option.sliderPosition,
                    option.pageStep,   option.singleStep, option.upsideDown,      palette().cacheKey(),
                    style()};
  if (key_.isEmpty() || !(state == drawnState_)) {
    drawnState_ = state;
    drawn_.invalidate();
    key_ = QStringLiteral("scrollbar/%1/%2/%3/%4/%5/%6/%7/%8/%9/")
               .arg(int(option.orientation))
               .arg(int(option.state))
               .arg(option.minimum)
               .arg(option.maximum)
               .arg(option.sliderPosition)
               .arg(option.pageStep)
               .arg(option.singleStep)
               .arg(option.upsideDown)
               .arg(style()->name()) +
           PaintCache::colourKey(option.palette);
  }
  QPainter p(this);
  const auto paint = [&](QPainter& bar) { style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &bar, this); };
  // A bar as a pane opens is shared; scrolled, it is its own (every
  // position would otherwise stay in the shared pictures).
  if (option.sliderPosition == option.minimum) drawn_.drawFromShared(p, QPointF(0, 0), size(), key_, paint);
  else drawn_.draw(p, QPointF(0, 0), size(), paint);
}

namespace {

// The window's single lines, shaped once for their size and all their frames.
TextCache& formLines() {
  static auto& lines = *new TextCache(1024);  // kept to the end, past the application
  return lines;
}

}  // namespace

FormText::FormText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

FormText::~FormText() = default;

void FormText::invalidate() {
  measured_.fill({});
  unbroken_.reset();
  wrapped_ = {};
  naturalWidth_ = -1;
  elidedWidth_ = -1;
  updateGeometry();
  update();
}

void FormText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  invalidate();
}

void FormText::setWordWrap(bool wrap) {
  wrap_ = wrap;
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(wrap);
  setSizePolicy(policy);
  invalidate();
}

void FormText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QSize FormText::sizeHint() const {
  const QMargins m = contentsMargins();
  if (naturalWidth_ < 0) {
    // As QFontMetrics::horizontalAdvance rounds it, from the text shaped once:
    // a wrapped one in its own layout, a line in the window's.
    if (wrap_ && !text_.isEmpty()) naturalWidth_ = qRound(unbroken().width) + 1;
    else naturalWidth_ = (TextCache::isUsable() ? qRound(formLines().size(text_, font()).width())
                                                : QFontMetrics(font()).horizontalAdvance(text_)) + 1;
  }
  const int w = naturalWidth_;
  if (wrap_) {
    const int width = std::min(w, 420);
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
  }
  return {w + m.left() + m.right(), QFontMetrics(font()).height() + m.top() + m.bottom()};
}

QSize FormText::minimumSizeHint() const {
  if (!wrap_) return sizeHint();
  const QMargins m = contentsMargins();
  return {60 + m.left() + m.right(), QFontMetrics(font()).height() + m.top() + m.bottom()};
}

int FormText::heightForWidth(int width) const {
  for (const Measured& m : measured_)
    if (m.width == width) return m.height;
  const QMargins m = contentsMargins();
  const int inner = std::max(1, width - m.left() - m.right());
  int h = QFontMetrics(font()).height();
  if (!text_.isEmpty()) {
    const int lines = lineCount(inner);
    h = int(std::ceil(lines > 0 ? heightOfLines(lines) : wrappedAt(inner, false).height));
  }
  measured_[nextMeasured_] = {width, h + m.top() + m.bottom()};
  nextMeasured_ = (nextMeasured_ + 1) % measured_.size();
  return h + m.top() + m.bottom();
}

std::unique_ptr<QTextLayout> FormText::newLayout() const {
  QString text = text_;
  for (QChar& c : text) {
    if (c == u'\r' || c == u'\t') c = u' ';
    else if (c == u'\n') c = QChar::LineSeparator;
  }
  auto layout = std::make_unique<QTextLayout>(text, font());
  layout->setCacheEnabled(true);
  QTextOption option;
  option.setTextDirection(layoutDirection());
  option.setAlignment(Qt::AlignLeft);
  layout->setTextOption(option);
  return layout;
}

const FormText::Unbroken& FormText::unbroken() const {
  if (unbroken_) return *unbroken_;
  auto u = std::make_unique<Unbroken>();
  u->layout = newLayout();
  QTextLayout& layout = *u->layout;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(1e7);
    u->width = std::max(u->width, line.naturalTextWidth());
  }
  layout.endLayout();
  const QFontMetricsF metrics(font());
  u->leading = metrics.leading();
  if (layout.lineCount() > 0) {
    u->ascent = layout.lineAt(0).ascent();
    u->descent = layout.lineAt(0).descent();
  }
  // A glyph past its advance can push a word over the edge by this much.
  u->bearing = std::abs(std::min<qreal>(0, metrics.minRightBearing())) + 1.0 / 64;
  // Its lines are found here from the one shaping when it is one paragraph
  // of the font's own glyphs with plain spaces, left to right.
  const QString& text = layout.text();
  bool plain = layout.lineCount() == 1 && !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace() &&
               !isRightToLeft() && !text.isRightToLeft();
  for (qsizetype i = 0; plain && i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isSpace() ? c != u' ' : (c.decompositionTag() == QChar::NoBreak || c == QChar::SoftHyphen ||
                                   c.isSurrogate() || !metrics.inFont(c)))
      plain = false;
  }
  if (plain) {
    // The words as QTextLayout takes them: from a break opportunity or the
    // end of a run of spaces to the next opportunity, space or the end.
    const QTextLine line = layout.lineAt(0);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype i = 0;
    while (i < text.size()) {
      if (text[i] == u' ') {
        ++i;
        continue;
      }
      const qsizetype start = i;
      breaks.setPosition(int(i));
      qsizetype end = breaks.toNextBoundary();
      if (end < 0 || end > text.size()) end = text.size();
      const qsizetype space = text.indexOf(u' ', start);
      if (space >= 0 && space < end) end = space;
      u->starts.push_back(line.cursorToX(int(start)));
      u->ends.push_back(line.cursorToX(int(end)));
      i = end;
    }
  }
  unbroken_ = std::move(u);
  return *unbroken_;
}

int FormText::lineCount(int inner) const {
  const Unbroken& u = unbroken();
  if (u.ends.empty()) return 0;
  const qreal width = inner;
  if (u.width + u.bearing <= width) return 1;
  // A word goes onto the next line when, with the spaces before it, it
  // would pass the edge; a line's first word stays whatever its width.
  int lines = 1;
  qreal from = u.starts.front();
  for (std::size_t w = 1; w < u.ends.size(); ++w) {
    const qreal reach = u.ends[w] - from;
    if (reach > width) {
      ++lines;
      from = u.starts[w];
    } else if (reach + u.bearing > width) {
      return 0;  // its last glyph's own shape decides
    }
  }
  return lines;
}

// As wrappedAt stacks the lines: each on a whole pixel below the last.
qreal FormText::heightOfLines(int lines) const {
  const Unbroken& u = unbroken();
  qreal height = -u.leading;
  for (int i = 0; i < lines; ++i) {
    height = std::ceil(height + u.leading);
    height += u.ascent + std::max<qreal>(u.descent, 0);
  }
  return height;
}

// Lays the text out as QPainter::drawText(rect, Qt::TextWordWrap, text)
// does: each line on a whole pixel below the last, one leading apart.
const FormText::Wrapped& FormText::wrappedAt(int inner, bool painted) const {
  if (wrapped_[0].layout && wrapped_[0].width == inner) return wrapped_[0];
  if (wrapped_[1].layout && wrapped_[1].width == inner) {
    if (painted) std::swap(wrapped_[0], wrapped_[1]);
    return wrapped_[painted ? 0 : 1];
  }
  Wrapped& wrapped = wrapped_[painted ? 0 : 1];
  if (!wrapped.layout) wrapped.layout = newLayout();
  QTextLayout& layout = *wrapped.layout;
  const qreal leading = QFontMetricsF(font()).leading();
  qreal height = -leading;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(0, inner));
    height = std::ceil(height + leading);
    line.setPosition(QPointF(0, height));
    height += line.ascent() + std::max<qreal>(line.descent(), 0) +
              (line.leadingIncluded() ? std::max<qreal>(line.leading(), 0) : 0);
  }
  layout.endLayout();
  wrapped.width = inner;
  wrapped.height = height;
  return wrapped;
}

void FormText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor c = palette().color(QPalette::WindowText);
  if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4f);
  p.setPen(c);
  const QRect r = contentsRect();
  if (wrap_) {
    // Left to right and leading, as every footer is, it draws the lines laid
    // out once; anything else goes through drawText.
    const bool leading = !(alignment_ & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify));
    if (!leading || isRightToLeft() || text_.isEmpty() || text_.contains(QChar(0x9c))) {
      p.drawText(r, int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap, text_);
      return;
    }
    if (lineCount(r.width()) == 1) {
      // On one line it is the unbroken line itself.
      if (std::ceil(heightOfLines(1)) > r.height()) p.setClipRect(r, Qt::IntersectClip);
      unbroken().layout->lineAt(0).draw(&p, r.topLeft());
      return;
    }
    const Wrapped& wrapped = wrappedAt(r.width(), true);
    const QTextLayout& layout = *wrapped.layout;
    if (std::ceil(wrapped.height) > r.height()) p.setClipRect(r, Qt::IntersectClip);
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      line.draw(&p, r.topLeft());
    }
    return;
  }
  if ((alignment_ & Qt::AlignHCenter) && (alignment_ & Qt::AlignTop) && !isRightToLeft() && !text_.isEmpty()) {
    // Centred as drawText centres a line that fits: half the spare width in.
    const QTextLayout& layout = *unbroken().layout;
    const QTextLine line = layout.lineAt(0);
    if (layout.lineCount() == 1 && line.horizontalAdvance() <= r.width()) {
      line.draw(&p, QPointF(r.x() + (r.width() - line.horizontalAdvance()) / 2, r.y()));
      return;
    }
  }
  if (elidedWidth_ != r.width()) {
    elidedWidth_ = r.width();
    // A line that fits is drawn whole, as elidedText leaves it.
    elided_ = TextCache::isUsable() && formLines().size(text_, font()).width() <= r.width()
                  ? text_
                  : QFontMetrics(font()).elidedText(text_, Qt::ElideRight, r.width());
  }
  formLines().draw(p, r, int(alignment_), elided_, font(), c);
}

void FormText::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange) invalidate();
  if (e->type() == QEvent::EnabledChange) update();
}

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QColor on = palette().color(QPalette::Highlight);
  QColor off = palette().color(QPalette::WindowText);
  off.setAlphaF(0.18f);
  QColor fill = isChecked() ? on : off;
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45f);
  const QColor knob = isEnabled() ? QColor(Qt::white) : QColor(235, 235, 235);
  const auto paint = [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(knob);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
  };
  QPainter p(this);
  // Every switch of a size, state and colour looks the same: drawn once.
  const qreal ratio = PaintCache::alignedRatio(p);
  if (ratio <= 0) {
    paint(p);
    return;
  }
  static auto& drawn = *new QHash<QString, QImage>;  // kept to the end, past the application
  const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                          .arg(width())
                          .arg(height())
                          .arg(ratio)
                          .arg(isChecked())
                          .arg(QString::number(fill.rgba()) + QLatin1Char('/') + QString::number(knob.rgba()));
  auto it = drawn.constFind(key);
  if (it == drawn.constEnd()) {
    if (drawn.size() >= 32) drawn.clear();
    QImage image(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter picture(&image);
    paint(picture);
    picture.end();
    it = drawn.insert(key, image);
  }
  p.drawImage(QPointF(0, 0), *it);
}

QString formShape(const PaneForm& form) {
  QString shape;
  for (const auto& s : form.sections) {
    shape += QStringLiteral("§") + s.header;
    for (const auto& r : s.rows) {
      // Symbols are drawn in their colour once: a new symbol or colour rebuilds.
      shape += QStringLiteral("|%1:%2:%3:%4:%5:%6:%7:%8")
                   .arg(int(r.kind))
                   .arg(rowName(r), r.options.join(QLatin1Char(',')), r.symbol, r.detail, r.valueSymbol,
                        r.valueTint.isValid() ? r.valueTint.name() : QString())
                   .arg(r.makeWidget ? 1 : 0);
    }
  }
  return shape;
}

PaneFormView::PaneFormView(std::unique_ptr<PaneModel> model, QWidget* parent, QSize expectedViewport, bool ahead)
    : QScrollArea(parent), model_(std::move(model)), expected_(expectedViewport), ahead_(ahead) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new FormScrollBar(Qt::Vertical, this));
  connect(model_.get(), &PaneModel::changed, this, [this] { refresh(); });
  viewport()->installEventFilter(this);
  verticalScrollBar()->installEventFilter(this);
  // Scrolled down before the rest is built: the rows in sight come at once.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillViewport(true); });
  form_ = model_->form();
  rebuild();
}

PaneFormView::~PaneFormView() {
  if (dialog_) dialog_->deleteLater();
  if (visible_) model_->disappeared();
}

void PaneFormView::showEvent(QShowEvent* e) {
  QScrollArea::showEvent(e);
  if (visible_) return;
  visible_ = true;
  ahead_ = false;
  if (isComplete() && verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) reserveScrollBar();
  model_->appeared();
  if (builtColours_ != bakedColours()) {
    // The palette changed while the pane was hidden.
    form_ = model_->form();
    recolour(false);
    showConfirmationIfNeeded();
    return;
  }
  refresh();
}

void PaneFormView::hideEvent(QHideEvent* e) {
  QScrollArea::hideEvent(e);
  if (!visible_) return;
  visible_ = false;
  model_->disappeared();
}

void PaneFormView::refresh() {
  form_ = model_->form();
  if (formShape(form_) != shape_) rebuild();
  else update();
  showConfirmationIfNeeded();
}

const FormRow* PaneFormView::rowAt(std::size_t section, std::size_t index) const {
  if (section >= form_.sections.size() || index >= form_.sections[section].rows.size()) return nullptr;
  return &form_.sections[section].rows[index];
}

void PaneFormView::rebuild() {
  ++rebuilds_;
  ++generation_;
  shape_ = formShape(form_);
  builtColours_ = bakedColours();
  sections_.clear();
  nextSection_ = 0;
  slicing_ = false;
  // A rebuild while the user works in the pane (a button that changes a row)
  // keeps where the pane was scrolled to: everything is built at once then,
  // so that the same place exists again.
  const int scrolled = widget() ? verticalScrollBar()->value() : 0;
  const QSize fold = foldSize();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("paneContent"));
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(28, 10, 28, 24);
  column_->setSpacing(0);
  column_->addStretch(1);
  content_ = content;
  builtHeight_ = 10 + 24;
  lineHeight_ = QFontMetrics(font()).height();
  charWidth_ = QFontMetrics(font()).averageCharWidth();
  const auto putInPlace = [this, content] {
    building_ = true;
    QWidget* old = takeWidget();
    setWidget(content);
    if (old) old->deleteLater();
    building_ = false;
  };
  if (scrolled > 0) {
    completeSections();
    putInPlace();
    // The scroll range follows the new content once its layout has run.
    content->layout()->activate();
    content->resize(viewport()->width(), std::max(content->sizeHint().height(), viewport()->height()));
    verticalScrollBar()->setRange(0, std::max(0, content->height() - viewport()->height()));
    verticalScrollBar()->setValue(scrolled);
    return;
  }
  // The content goes in empty, so that nothing is measured before the pane
  // has its size, and its sections are made in their place: what the first
  // frame shows at once, the sections below it after that frame.
  putInPlace();
  if (!ahead_) buildDownTo(fold.height(), fold.width());
  reserveScrollBar();
  if (!isComplete() && !ahead_) {
    // After the first frame is painted, or a little later without one.
    const int generation = generation_;
    QTimer::singleShot(completionDelayMs, this, [this, generation] {
      if (generation == generation_) scheduleSlices();
    });
  }
}

// The viewport as it will be shown: its own size once laid out, else the
// size the caller expects, else the screen's.
QSize PaneFormView::foldSize() const {
  if (testAttribute(Qt::WA_Resized) || isVisible()) return viewport()->size();
  if (expected_.isValid()) return expected_;
  const QScreen* s = screen();
  return s ? s->availableSize() : QSize(800, 600);
}

void PaneFormView::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || !content_) return;
  // A hidden pane takes the new colours as it is shown again.
  if (!isVisible() || builtColours_ == bakedColours()) return;
  // In sight: all at once, as it was.
  recolour(true);
}

QString PaneFormView::bakedColours() const {
  const QPalette& p = palette();
  return QStringLiteral("%1/%2/%3/%4")
      .arg(p.color(QPalette::WindowText).rgba())
      .arg(p.color(QPalette::Base).rgba())
      .arg(p.color(QPalette::Button).rgba())
      .arg(p.color(QPalette::Light).rgba());
}

void PaneFormView::recolour(bool whole) {
  // Colours are baked into the rows' texts and symbols: build them again
  // where the reader was (a pane scrolled down is built whole at once).
  const int scrolled = verticalScrollBar()->value();
  rebuild();
  if (whole) completeSections();
  // The new content has its height once laid out, on the next turn.
  verticalScrollBar()->setValue(scrolled);
  QTimer::singleShot(0, this, [this, scrolled] { verticalScrollBar()->setValue(scrolled); });
}

bool PaneFormView::eventFilter(QObject* watched, QEvent* event) {
  // A wheel turned before the rest is built: the rest comes first, so that
  // the scroll range takes the whole turn.
  if (event->type() == QEvent::Wheel && !isComplete() && (watched == viewport() || watched == verticalScrollBar())) {
    completeSections();
    settleLayout(true);
  }
  // The rest is built once the first frame is on screen.
  if (watched == viewport() && event->type() == QEvent::Paint && !isComplete() && !slicing_) {
    const int generation = generation_;
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == generation_) scheduleSlices();
    });
  }
  return QScrollArea::eventFilter(watched, event);
}

void PaneFormView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fillViewport(false);
}

void PaneFormView::fillViewport(bool ahead) {
  if (isComplete() || !content_ || building_) return;
  const int width = viewport()->width();
  // What is built, as the layout will place it at this width.
  builtHeight_ = column_->hasHeightForWidth() ? column_->totalHeightForWidth(width) : column_->totalSizeHint().height();
  const QScrollBar* bar = verticalScrollBar();
  int bottom = bar->value() + viewport()->height();
  if (ahead) {
    // Scrolling: a screenful more below what the scroll range reaches, so
    // that the range grows ahead of the wheel.
    if (bar->maximum() - bar->value() >= viewport()->height()) return;
    bottom = builtHeight_ + viewport()->height();
  }
  if (builtHeight_ >= bottom) return;
  buildDownTo(bottom, width);
  settleLayout(true);
}

// Laid out and in the scroll range before the next frame or wheel step: the
// cards, the column and the content each take their new size, and the
// scroll area measures the content again (a posted request of the content
// does not reach it); once more on the next turn, when every layout has run.
void PaneFormView::settleLayout(bool again) {
  if (!content_ || !content_->isVisible()) return;
  for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  setWidgetResizable(true);
  if (!again) return;
  const int generation = generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == generation_) settleLayout(false);
  });
}

void PaneFormView::scheduleSlices() {
  if (isComplete() || slicing_) return;
  slicing_ = true;
  buildSlice(generation_);
}

void PaneFormView::buildSlice(int generation) {
  if (generation != generation_ || isComplete()) return;
  QElapsedTimer slice;
  slice.start();
  const int width = viewport()->width();
  int height = 0;
  while (slice.nsecsElapsed() < qint64(sliceMs) * 1'000'000 && buildNext(width, height)) builtHeight_ += height;
  settleLayout(false);
  if (isComplete()) {
    reserveScrollBar();
    settleLayout(true);
    slicing_ = false;
    return;
  }
  QTimer::singleShot(0, this, [this, generation] { buildSlice(generation); });
}

// A pane taller than its viewport (its rows to come, or all its rows as
// they measure) has its scroll bar from its first layout on, so that its rows
// are laid out once, at the width beside the bar; once shown with every row,
// the bar comes and goes with the content again.
void PaneFormView::reserveScrollBar() {
  bool taller = !isComplete();
  if (!taller) {
    // Measured beside the bar, as the layout will lay it out (a viewport laid
    // out beside a shown bar is that wide already: the area's own width is
    // where the bar is taken from).
    const QSize fold = foldSize();
    const int full = testAttribute(Qt::WA_Resized) || isVisible() ? contentsRect().width() : fold.width();
    const int beside = std::max(1, full - verticalScrollBar()->sizeHint().width());
    taller = (column_->hasHeightForWidth() ? column_->totalHeightForWidth(beside) : column_->totalSizeHint().height()) >
             fold.height();
  }
  setVerticalScrollBarPolicy(taller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  if (!taller || !isComplete() || !isVisible()) return;
  const int generation = generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == generation_ && isVisible()) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  });
}

void PaneFormView::completeSections() {
  if (isComplete() || formShape(form_) != shape_) return;  // a rebuild builds everything
  const int width = viewport()->width();
  int height = 0;
  while (buildNext(width, height)) builtHeight_ += height;
  reserveScrollBar();
}

void PaneFormView::buildDownTo(int bottom, int viewportWidth) {
  int height = 0;
  while (builtHeight_ < bottom && buildNext(viewportWidth, height)) builtHeight_ += height;
}

bool PaneFormView::buildAhead() {
  int height = 0;
  if (buildNext(expected_.isValid() && !testAttribute(Qt::WA_Resized) ? expected_.width() : viewport()->width(), height))
    builtHeight_ += height;
  if (!isComplete()) return true;
  reserveScrollBar();
  return false;
}

bool PaneFormView::isComplete() const { return nextSection_ >= form_.sections.size(); }

std::size_t PaneFormView::builtRows() const {
  std::size_t rows = 0;
  for (const SectionWidgets& section : sections_) rows += section.built;
  return rows;
}

void PaneFormView::place(QWidget* widget) {
  // (A child made in a shown parent is hidden until shown; one hidden on
  // purpose stays so.)
  const bool hiddenOnPurpose = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
  if (content_->isVisible() && !widget->isVisible() && !hiddenOnPurpose) widget->show();
}

// About how tall a text of the form is at a width: its lines from its
// length and the font's average character (nothing is shaped for it).
int PaneFormView::textHeight(const QString& text, int width, double scale, bool wraps) const {
  if (text.isEmpty()) return 0;
  const int lines = wraps ? std::max<int>(1, int(std::ceil(double(text.size()) * charWidth_ * scale / std::max(1, width))))
                          : 1;
  return int(std::ceil(lines * lineHeight_ * scale));
}

// About how tall a row is: its texts or its control, whichever is taller,
// and its margins. A hosted view says it itself.
int PaneFormView::rowHeight(const FormRow& row, const QWidget& built, int width) const {
  if (row.kind == FormRow::Kind::hosted)
    return built.hasHeightForWidth() ? built.heightForWidth(width) : built.sizeHint().height();
  const int texts = textHeight(row.label, width, row.caption ? 0.9 : 1.0, row.kind == FormRow::Kind::text) +
                    (row.detail.isEmpty() ? 0 : 1 + textHeight(row.detail, width / 2, 0.85, true));
  int control = 0;
  switch (row.kind) {
    case FormRow::Kind::toggle:
    case FormRow::Kind::slider: control = 22; break;
    case FormRow::Kind::menu:
    case FormRow::Kind::segmented:
    case FormRow::Kind::button: control = lineHeight_ + 10; break;
    case FormRow::Kind::value: control = textHeight(row.valueText, width / 2, 1.0, true); break;
    default: break;
  }
  return std::max(texts, control) + 14;
}

bool PaneFormView::buildNext(int viewportWidth, int& height) {
  height = 0;
  if (nextSection_ >= form_.sections.size()) return false;
  const std::size_t s = nextSection_;
  const FormSection& section = form_.sections[s];
  QWidget* content = content_;
  const int columnWidth = std::max(1, viewportWidth - 28 - 28);
  if (sections_.size() <= s) {
    // The section's header and its card go into the column first; the card
    // takes its rows in as they are built and grows with them.
    SectionWidgets& widgets = sections_.emplace_back();
    const int spacing = s == 0 ? 6 : 18;
    widgets.header = new FormText(section.header, content);
    QFont hf = widgets.header->font();
    hf.setWeight(QFont::DemiBold);
    widgets.header->setFont(hf);
    widgets.header->setContentsMargins(10, 0, 0, 6);
    if (section.header.isEmpty()) widgets.header->hide();
    height = spacing + (section.header.isEmpty() ? 0 : lineHeight_ + 6);

    auto* card = new FormCard(content);
    widgets.cardRows = new QVBoxLayout(card);
    widgets.cardRows->setContentsMargins(12, 4, 12, 4);
    widgets.cardRows->setSpacing(0);
    widgets.rows.resize(section.rows.size());
    if (section.rows.empty()) card->hide();
    else height += 8;
    if (!section.enabled) card->setEnabled(false);
    widgets.card = card;

    int at = column_->count() - 1;  // before the stretch
    column_->insertSpacing(at++, spacing);
    for (QWidget* w : {static_cast<QWidget*>(widgets.header), static_cast<QWidget*>(card)}) {
      column_->insertWidget(at++, w);
      place(w);
    }
  }
  SectionWidgets& widgets = sections_[s];
  if (widgets.built < section.rows.size()) {
    const std::size_t r = widgets.built++;
    if (r > 0) {
      auto* line = new Separator(widgets.card);
      line->setFixedHeight(1);
      widgets.cardRows->addWidget(line);
      place(line);
      height += 1;
    }
    QWidget* row = makeRow(s, r, section.rows[r], widgets.rows[r], widgets.card);
    widgets.cardRows->addWidget(row);
    place(row);
    height += rowHeight(section.rows[r], *row, columnWidth - 24);
  }
  if (widgets.built < section.rows.size()) return true;

  // Its last row is in: the footer below the card.
  widgets.footer = new FormText(section.footer, content);
  widgets.footer->setWordWrap(true);
  widgets.footer->setContentsMargins(10, 6, 10, 0);
  QFont ff = widgets.footer->font();
  ff.setPointSizeF(ff.pointSizeF() * 0.9);
  widgets.footer->setFont(ff);
  setTextColor(widgets.footer, secondaryColor(this));
  if (section.footer.isEmpty()) widgets.footer->hide();
  else height += 6 + textHeight(section.footer, columnWidth - 20, 0.9, true);
  column_->insertWidget(column_->indexOf(widgets.card) + 1, widgets.footer);
  place(widgets.footer);
  ++nextSection_;
  return true;
}

QWidget* PaneFormView::makeRow(std::size_t s, std::size_t r, const FormRow& row, RowWidgets& w, QWidget* parent) {
  auto* widget = new QWidget(parent);
  w.row = widget;
  auto* h = new QHBoxLayout(widget);
  h->setContentsMargins(0, 7, 0, 7);
  h->setSpacing(8);
  const QColor tint = row.tint.isValid() ? row.tint : (row.secondary ? secondaryColor(this) : QColor());

  if (!row.symbol.isEmpty()) {
    const QColor c = row.symbolTint.isValid() ? row.symbolTint
                     : tint.isValid()         ? tint
                                              : palette().color(QPalette::WindowText);
    h->addWidget(new SymbolLabel(row.symbol, font().pointSizeF() + 1, c, 0, widget), 0, Qt::AlignVCenter);
  }
  const bool hasLabel = !row.label.isEmpty() && !(row.kind == FormRow::Kind::hosted && row.stretch);
  if (hasLabel) {
    auto* labels = new QVBoxLayout;
    labels->setSpacing(1);
    w.label = new FormText(row.label, widget);
    w.label->setWordWrap(row.kind == FormRow::Kind::text);
    if (row.caption) {
      QFont f = w.label->font();
      f.setPointSizeF(f.pointSizeF() * 0.9);
      w.label->setFont(f);
    }
    labels->addWidget(w.label);
    if (!row.detail.isEmpty()) {
      w.detail = new FormText(row.detail, widget);
      w.detail->setWordWrap(true);
      QFont f = w.detail->font();
      f.setPointSizeF(f.pointSizeF() * 0.85);
      w.detail->setFont(f);
      setTextColor(w.detail, secondaryColor(this));
      labels->addWidget(w.detail);
    }
    h->addLayout(labels, 1);
  } else if (!(row.kind == FormRow::Kind::hosted && row.stretch) && row.kind != FormRow::Kind::button) {
    h->addStretch(1);
  }

  switch (row.kind) {
    case FormRow::Kind::toggle: {
      w.toggle = new SwitchButton(widget);
      connect(w.toggle, &QAbstractButton::clicked, this, [this, s, r](bool on) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onToggle) run(fr->onToggle, on);
      });
      h->addWidget(w.toggle, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::menu: {
      w.menu = new QComboBox(widget);
      w.menu->addItems(row.options);
      w.menu->setMinimumWidth(150);
      connect(w.menu, &QComboBox::activated, this, [this, s, r](int index) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onSelect) run(fr->onSelect, index);
      });
      h->addWidget(w.menu, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::segmented: {
      auto* box = new QWidget(widget);
      auto* bl = new QHBoxLayout(box);
      bl->setContentsMargins(0, 0, 0, 0);
      bl->setSpacing(0);
      w.segments = new QButtonGroup(box);
      w.segments->setExclusive(true);
      for (int i = 0; i < row.options.size(); ++i) {
        auto* b = new QToolButton(box);
        b->setText(row.options[i]);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(64);
        w.segments->addButton(b, i);
        bl->addWidget(b);
      }
      connect(w.segments, &QButtonGroup::idClicked, this, [this, s, r](int index) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onSelect) run(fr->onSelect, index);
      });
      h->addWidget(box, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::slider: {
      if (!row.minimumSymbol.isEmpty())
        h->addWidget(new SymbolLabel(row.minimumSymbol, font().pointSizeF(), secondaryColor(this), 0, widget));
      if (!row.minimumLabel.isEmpty()) h->addWidget(new FormText(row.minimumLabel, widget));
      w.slider = new QSlider(Qt::Horizontal, widget);
      w.slider->setRange(0, sliderSteps(row));
      w.slider->setFixedWidth(row.sliderWidth);
      if (row.step > 0) w.slider->setPageStep(1);
      connect(w.slider, &QSlider::valueChanged, this, [this, s, r](int position) {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onSlide) run(fr->onSlide, sliderValue(*fr, position));
      });
      h->addWidget(w.slider, 0, Qt::AlignVCenter);
      if (!row.maximumLabel.isEmpty()) h->addWidget(new FormText(row.maximumLabel, widget));
      if (!row.maximumSymbol.isEmpty())
        h->addWidget(new SymbolLabel(row.maximumSymbol, font().pointSizeF(), secondaryColor(this), 0, widget));
      if (!row.valueText.isEmpty()) {
        w.value = new FormText(QString(), widget);
        w.value->setFont(monospacedDigits(w.value->font()));
        w.value->setFixedWidth(row.valueWidth);
        w.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setTextColor(w.value, secondaryColor(this));
        h->addWidget(w.value, 0, Qt::AlignVCenter);
      }
      break;
    }
    case FormRow::Kind::button: {
      if (!row.valueText.isEmpty()) {
        w.value = new FormText(QString(), widget);
        setTextColor(w.value, secondaryColor(this));
        h->addWidget(w.value, 0, Qt::AlignVCenter);
      }
      w.button = new QPushButton(row.buttonTitle, widget);
      if (row.buttonStyle == FormRow::ButtonStyle::prominent) w.button->setDefault(true);
      if (row.buttonStyle == FormRow::ButtonStyle::destructive)
        // A button's face runs from its colour to its light shade.
        setTextColor(w.button, readable(QColor(0xd7, 0x00, 0x15),
                                        {palette().color(QPalette::Button), palette().color(QPalette::Light)}));
      connect(w.button, &QPushButton::clicked, this, [this, s, r] {
        if (const FormRow* fr = rowAt(s, r); fr && fr->onPress) run(fr->onPress);
      });
      h->addWidget(w.button, 0, Qt::AlignVCenter);
      if (!hasLabel) h->addStretch(1);
      break;
    }
    case FormRow::Kind::value: {
      if (!row.valueSymbol.isEmpty()) {
        const QColor c = row.valueTint.isValid() ? row.valueTint : secondaryColor(this);
        h->addWidget(new SymbolLabel(row.valueSymbol, font().pointSizeF(), c, 0, widget), 0, Qt::AlignVCenter);
      }
      w.value = new FormText(QString(), widget);
      w.value->setWordWrap(true);
      w.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      h->addWidget(w.value, 0, Qt::AlignVCenter);
      break;
    }
    case FormRow::Kind::hosted: {
      if (row.makeWidget) {
        if (QWidget* hosted = row.makeWidget(widget)) h->addWidget(hosted, row.stretch ? 1 : 0);
      }
      break;
    }
    case FormRow::Kind::text: break;
  }
  apply(row, w);
  return widget;
}

void PaneFormView::apply(const FormRow& row, RowWidgets& w) {
  const QColor tint = row.tint.isValid() ? row.tint : (row.secondary ? secondaryColor(this) : QColor());
  if (w.label) {
    w.label->setText(row.label);
    // Rows sit on their card, in the base colour.
    setTextColor(w.label, row.tint.isValid() ? readable(row.tint, {palette().color(QPalette::Base)})
                          : tint.isValid()   ? tint
                                             : palette().color(QPalette::WindowText));
  }
  if (w.detail) w.detail->setText(row.detail);
  if (w.toggle) {
    w.toggle->setChecked(row.isOn);
    w.toggle->setAccessibleName(row.label);
  }
  if (w.menu) {
    const QSignalBlocker block(w.menu);
    w.menu->setCurrentIndex(row.selected);
  }
  if (w.segments) {
    if (auto* b = w.segments->button(row.selected)) b->setChecked(true);
    else if (auto* c = w.segments->checkedButton()) {
      w.segments->setExclusive(false);
      c->setChecked(false);
      w.segments->setExclusive(true);
    }
  }
  if (w.slider && !w.slider->isSliderDown()) {
    const QSignalBlocker block(w.slider);
    w.slider->setValue(sliderPosition(row));
  }
  if (w.value) {
    w.value->setText(row.valueText);
    if (row.kind == FormRow::Kind::value)
      setTextColor(w.value, row.valueTint.isValid() ? readable(row.valueTint, {palette().color(QPalette::Base)})
                                                    : secondaryColor(this));
  }
  if (w.button) w.button->setText(row.buttonTitle);
  if (w.row) w.row->setEnabled(row.enabled);
}

void PaneFormView::update() {
  for (std::size_t s = 0; s < sections_.size() && s < form_.sections.size(); ++s) {
    const FormSection& section = form_.sections[s];
    SectionWidgets& widgets = sections_[s];
    if (widgets.footer) {
      widgets.footer->setText(section.footer);
      if (widgets.footer->isHidden() != section.footer.isEmpty()) widgets.footer->setVisible(!section.footer.isEmpty());
    }
    widgets.card->setEnabled(section.enabled);
    for (std::size_t r = 0; r < widgets.rows.size() && r < section.rows.size(); ++r)
      apply(section.rows[r], widgets.rows[r]);
  }
}

void PaneFormView::showConfirmationIfNeeded() {
  const auto confirmation = model_->confirmation();
  if (!confirmation || dialog_ || !isVisible()) return;
  auto* box = new QMessageBox(QMessageBox::Warning, confirmation->title, confirmation->title, QMessageBox::NoButton,
                              this);
  box->setInformativeText(confirmation->message);
  QPushButton* ok = box->addButton(confirmation->confirmTitle,
                                   confirmation->destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = box;
  QPointer<PaneModel> model = model_.get();
  connect(box, &QMessageBox::finished, this, [box, ok, model](int) {
    if (model) model->confirm(box->clickedButton() == ok);
  });
  box->open();
}

}  // namespace zazur
