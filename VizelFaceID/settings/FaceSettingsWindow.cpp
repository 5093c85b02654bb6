/*
 * Paints and runs the face-unlock settings window. A page model describes its page as a form, and
 * the page view turns that form into widgets. When the model reports a change, the view asks for a
 * new form and compares signatures. It then either updates the widgets in place or rebuilds them
 * all. Clicks travel the other way: slots remember block and row indices and look up the callback
 * in the form held at that moment. The window owns the current page model, replaces model and view
 * when the tab changes, and redraws the chrome around them when the session, the onboarding or the
 * debug setting changes.
 */
#include "VizelFaceID/settings/FaceSettingsWindow.h"

#include "VizelFaceID/onboarding/SoftBlur.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace vizel {

namespace M = SettingsMetrics;

namespace {

// The radius is half the shorter side, so the ends are full half circles whichever way the
// rectangle lies. A 37 by 21 rectangle gets a radius of 10.5, and a square becomes a circle.
QPainterPath capsule(const QRectF& r) {
  QPainterPath p;
  const double radius = std::min(r.width(), r.height()) / 2;
  p.addRoundedRect(r, radius, radius);
  return p;
}

// Forces plain text, so a title or name that happens to contain markup is shown as typed instead
// of being laid out as rich text. The parent owns the returned label.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = false) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  l->setWordWrap(wrap);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The switch of the kit, in the accent colour.
class VizelToggle final : public QAbstractButton {
 public:
  VizelToggle(const SettingsPalette& palette, QWidget* parent) : QAbstractButton(parent), palette_(palette) {
    setCheckable(true);
    setFixedSize(38, 22);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(M::disabledOpacity);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? M::accent() : palette_.neutralButtonFill);
    p.drawPath(capsule(r));
    // Leaves 2 points around the knob. The 38 by 22 switch has a track from 0.5 to 37.5, 21 high,
    // so the knob is 17 wide and starts at 2.5 when off and at 18.5 when on.
    const double d = r.height() - 4;
    QRectF knob(isChecked() ? r.right() - d - 2 : r.left() + 2, r.top() + 2, d, d);
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
  }

 private:
  // Held by reference, as in the other widgets here, so the palette has to outlive the widget.
  // When the appearance changes, the widgets are made anew with the other palette rather than
  // repainted with a new one.
  const SettingsPalette& palette_;
};

// A capsule button with a caption: primary (accent), neutral (action) or the
// trailing pill of a menu.
class CapsuleButton final : public QAbstractButton {
 public:
  // Neutral and destructiveText share the same fill and thin outline and differ in text colour.
  // The menu style has its own fill, no outline, and keeps room on the right for the double
  // chevron.
  enum class Style { primary, neutral, menu, destructiveText };
  bool accentText = false;  // a neutral button whose title is in the accent colour
  CapsuleButton(const QString& title, Style style, bool compact, const SettingsPalette& palette, QWidget* parent)
      : QAbstractButton(parent), style_(style), compact_(compact), palette_(palette) {
    setText(title);
    setFont(style == Style::menu ? M::rowFont() : M::font(12, style == Style::primary ? QFont::DemiBold : QFont::Medium));
    setCursor(Qt::PointingHandCursor);
  }
  // Multiplies the fade of a disabled button, so a button can look dimmed and still take clicks.
  // The card of a face that is switched off uses this.
  double opacity = 1;
  QSize sizeHint() const override {
    QFontMetrics fm(font());
    // Padding is 14 by 6 except for a primary button that is not compact, which gets 16 by 7. The
    // menu style adds 16 for its chevron: a 60 point label asks for 60 + 28 + 16 = 104. The height
    // stops at 28, so a 15 point line with 7 above and below gives 28, not 29.
    const int h = compact_ || style_ != Style::primary ? 14 : 16;
    const int v = compact_ || style_ != Style::primary ? 6 : 7;
    int extra = style_ == Style::menu ? 16 : 0;
    return QSize(fm.horizontalAdvance(text()) + 2 * h + extra, std::min(28, fm.height() + 2 * v));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity * (isEnabled() ? 1 : M::disabledOpacity));
    // A one point pen is centred on its path, so half of it falls outside. Pulling the rectangle
    // in by half a point keeps the whole outline within the widget.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = style_ == Style::primary ? M::accent()
                  : style_ == Style::menu  ? palette_.pickerPillFill
                                           : palette_.neutralButtonFill;
    if (isDown()) fill = fill.darker(115);
    p.setPen(style_ == Style::neutral || style_ == Style::destructiveText ? QPen(palette_.rowBorder, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(capsule(r));
    QColor text = style_ == Style::primary ? QColor(Qt::white) : palette_.textPrimary;
    // The text colour is chosen in steps and the last match wins, so accentText overrides both the
    // default colour and the destructive red.
    if (style_ == Style::destructiveText) text = QColor(255, 59, 48, 217);
    if (accentText) text = M::accent();
    p.setPen(text);
    p.setFont(font());
    QRectF textBox = r;
    if (style_ == Style::menu) {
      // The text keeps 12 points free on the left and 20 on the right, where the chevrons stand.
      // These insets fit the width asked for in sizeHint(), so changing one means checking the
      // other.
      textBox.adjust(12, 0, -20, 0);
      QPen chevron(palette_.textSecondary, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(chevron);
      const double cx = r.right() - 13, cy = r.center().y();
      p.drawPolyline(QPolygonF{QPointF(cx - 3, cy - 4), QPointF(cx, cy - 7), QPointF(cx + 3, cy - 4)});
      p.drawPolyline(QPolygonF{QPointF(cx - 3, cy + 1), QPointF(cx, cy + 4), QPointF(cx + 3, cy + 1)});
      // The chevrons were drawn with their own pen. Without setting the text pen again the label
      // would take the chevron's colour.
      p.setPen(text);
      p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, this->text());
    } else {
      p.drawText(textBox, Qt::AlignCenter, this->text());
    }
  }

 private:
  Style style_;
  bool compact_;
  const SettingsPalette& palette_;
};

// A round button with a glyph (the header's refresh, the card's trash).
class GlyphButton final : public QAbstractButton {
 public:
  GlyphButton(const QString& symbol, int side, bool filled, const SettingsPalette& palette, QWidget* parent)
      : QAbstractButton(parent), symbol_(symbol), filled_(filled), palette_(palette) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
  }
  // A default QColor is invalid, and paintEvent() then falls back to the palette's primary text
  // colour. Setting it is optional.
  QColor color;
  double opacity = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity * (isEnabled() ? 1 : M::disabledOpacity));
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (filled_) {
      p.setPen(QPen(palette_.rowBorder, 1));
      p.setBrush(palette_.neutralButtonFill);
      p.drawEllipse(r);
    }
    const double g = 13;
    SettingsGlyphs::paint(p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g), symbol_,
                          color.isValid() ? color : palette_.textPrimary, 12);
  }

 private:
  QString symbol_;
  bool filled_;
  const SettingsPalette& palette_;
};

// The hold-to-confirm button: the destructive fill sweeps across while held.
class HoldButton final : public QWidget {
 public:
  HoldButton(const QString& title, double seconds, std::function<void()> action, const SettingsPalette& palette,
             QWidget* parent)
      : QWidget(parent), title_(title), hold_(seconds), action_(std::move(action)), palette_(palette) {
    setFont(M::font(12, QFont::DemiBold));
    // Runs from construction and is not restarted by a press. It supplies one steadily rising time
    // in seconds to every call on hold_, so press, move, tick and release can be compared with
    // each other.
    clock_.start();
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const double now = seconds_();
      if (hold_.tick(now)) {
        // Calls a copy, so the callable lives until it returns even if the action changes the
        // page. A page rebuild removes old widgets with deleteLater(), which is why the lines
        // after the call can still use this button.
        auto act = action_;
        if (act) act();
      }
      // The timer runs on after the release until the fill is back to zero, so the sweep can be
      // seen draining. Then it stops, so an idle button does not repaint every 16 milliseconds.
      if (!hold_.isPressed() && hold_.fill(now) <= 0) timer_.stop();
      update();
    });
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(title_) + 28, fm.height() + 12);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    pressAt_ = e->position();
    hold_.press(seconds_());
    timer_.start();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Passes the straight distance from the point of the press, not from the last move. Going from
    // (10, 10) to (13, 14) reports 5. Mouse tracking is off by default, so moves arrive only while
    // a button is held.
    hold_.moved(QLineF(pressAt_, e->position()).length(), seconds_());
  }
  void mouseReleaseEvent(QMouseEvent*) override { hold_.release(seconds_()); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The clip gives the sweeping fill the rounded ends of the button. The fill covers its
    // fraction of the width from the left, so 0.5 on a 100 point button colours 50. The clip is
    // lifted before the title is drawn.
    p.setClipPath(capsule(r));
    p.fillRect(r, palette_.neutralButtonFill);
    p.fillRect(QRectF(r.left(), r.top(), r.width() * hold_.fill(seconds_()), r.height()), M::destructiveFill());
    p.setClipping(false);
    p.setPen(palette_.textPrimary);
    p.drawText(r, Qt::AlignCenter, title_);
  }

 private:
  double seconds_() const { return double(clock_.nsecsElapsed()) / 1e9; }
  QString title_;
  HoldToConfirm hold_;
  std::function<void()> action_;
  const SettingsPalette& palette_;
  QElapsedTimer clock_;
  QTimer timer_;
  QPointF pressAt_;
};

// One option tile: its preview, the selection ring and the title under it.
class OptionTile final : public QAbstractButton {
 public:
  OptionTile(const FaceTile& tile, double w, double h, const SettingsPalette& palette, QWidget* parent)
      : QAbstractButton(parent), tile_(tile), w_(w), h_(h), palette_(palette) {
    setFont(M::optionLabelFont());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(tile.title);
    // Leaves 7 points around the preview for the selection ring, and widens the tile when the
    // title needs more. A 60 point preview with an 80 point title gives max(74, 84) = 84. The
    // height adds an 8 point gap and one line of text below the preview.
    setFixedSize(std::max(int(w + 14), textWidth + 4), int(h + 14 + 8 + QFontMetrics(font()).height()));
    setCursor(Qt::PointingHandCursor);
  }
  // Repaints with the new selection and content but leaves the fixed size alone, since that was
  // worked out from the tile given to the constructor.
  void setTile(const FaceTile& tile) {
    tile_ = tile;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(M::disabledOpacity);
    const QRectF preview((width() - w_) / 2, 7, w_, h_);
    QPainterPath shape;
    shape.addRoundedRect(preview, 13, 13);
    // Shadow, fill, accent wash.
    p.setPen(Qt::NoPen);
    p.setBrush(M::optionPreviewShadow());
    p.drawPath(shape.translated(0, 0.5));
    p.setBrush(palette_.optionPreviewFill);
    p.drawPath(shape);
    if (tile_.isSelected) {
      QColor wash = M::accent();
      wash.setAlphaF(0.12f);
      p.setBrush(wash);
      p.drawPath(shape);
    }
    // The clip keeps the drawn sample inside the rounded corners. It has to be undone before the
    // strokes that follow, because the outer stroke and the selection ring lie outside this shape
    // and would be cut away.
    p.save();
    p.setClipPath(shape);
    drawPreview(p, preview);
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette_.optionPreviewOuterStroke, 1));
    p.drawRoundedRect(preview.adjusted(-0.5, -0.5, 0.5, 0.5), 14, 14);
    p.setPen(QPen(palette_.rowBorder, 1));
    p.drawRoundedRect(preview.adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    if (tile_.isSelected) {
      p.setPen(QPen(M::accent(), 3.5));
      // The ring's outer edge is 6 points outside the preview. Its 3.5 point pen is centred on the
      // path, so the path is moved in by half of that, 1.75. The inner edge is then 2.5 points
      // from the preview, and 1 point of the tile's 7 point margin stays free.
      p.drawRoundedRect(preview.adjusted(-6 + 1.75, -6 + 1.75, 6 - 1.75, 6 - 1.75), 19 - 1.75, 19 - 1.75);
    }
    p.setPen(tile_.isSelected ? palette_.textPrimary : palette_.textSecondary);
    p.drawText(QRectF(0, preview.bottom() + 8, width(), height() - preview.bottom() - 8), Qt::AlignHCenter | Qt::AlignTop,
               tile_.title);
  }

 private:
  void drawPreview(QPainter& p, const QRectF& box) {
    QColor symbolColor = tile_.isSelected ? palette_.textPrimary : palette_.textSecondary;
    // Scales the alpha the colour already has instead of replacing it, so a text colour that is
    // translucent in the palette gets fainter still. A selected tile uses the stronger base colour
    // with the smaller factor.
    symbolColor.setAlphaF(float(symbolColor.alphaF() * (tile_.isSelected ? 0.55 : 0.7)));
    switch (tile_.preview) {
      case FaceTile::Preview::symbol:
        SettingsGlyphs::paint(p, QRectF(box.center().x() - 9, box.center().y() - 9, 18, 18), tile_.symbol, symbolColor, 16);
        break;
      case FaceTile::Preview::minimalAnimation: {
        QRectF pill(box.left() + 12, box.center().y() - 14, box.width() - 24, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(capsule(pill));
        SettingsGlyphs::paint(p, QRectF(pill.left() + 10, pill.center().y() - 6, 12, 12), QStringLiteral("lock.fill"),
                              Qt::white, 11);
        still(p, QRectF(pill.right() - 28, pill.center().y() - 9, 18, 18));
        break;
      }
      case FaceTile::Preview::originalAnimation: {
        QRectF square(box.center().x() - 25, box.center().y() - 25, 50, 50);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(square, 17, 17);
        still(p, square.adjusted(10, 10, -10, -10));
        break;
      }
    }
  }
  // The still frame of the unlock animation: a green check in a ring.
  static void still(QPainter& p, const QRectF& r) {
    p.save();
    QColor green(52, 199, 89);
    // The stroke grows with the frame but stays at least 1.5 points thick. The 18 point frame of
    // the minimal preview gets 1.8, and the 30 point frame of the original preview gets 3. The
    // check mark uses fractions of the frame in the same way.
    p.setPen(QPen(green, std::max(1.5, r.width() / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    p.drawPolyline(QPolygonF{QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.52),
                             QPointF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.67),
                             QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.36)});
    p.restore();
  }
  FaceTile tile_;
  double w_, h_;
  const SettingsPalette& palette_;
};

// The strip of one tick per sample, coloured by its quality band.
class QualityStrip final : public QWidget {
 public:
  QualityStrip(std::vector<std::optional<float>> q, const SettingsPalette& palette, QWidget* parent)
      : QWidget(parent), q_(std::move(q)), palette_(palette) {
    // Rounded up so that the last tick is not cut off when the computed width has a fraction.
    setFixedSize(int(std::ceil(qualityStripWidth(int(q_.size())))), 26);
    setAccessibleName(QStringLiteral("Qualidade da captura de %1 amostras").arg(q_.size()));
  }
  double opacity = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    const int n = int(q_.size());
    const double w = qualityTickWidth(n);
    // The distance between the starts of two ticks, chosen so that the last one ends exactly at
    // the strip's width. With a width of 44 and ticks of 4, five samples start at 0, 10, 20, 30
    // and 40. A single sample has no gap to divide by, and an empty strip draws nothing.
    const double pitch = n > 1 ? (qualityStripWidth(n) - w) / (n - 1) : 0;
    for (int i = 0; i < n; ++i) {
      QColor c;
      switch (qualityBand(q_[std::size_t(i)])) {
        case QualityBand::unrated: c = palette_.qualityUnrated; break;
        case QualityBand::poor: c = M::qualityPoor(); break;
        case QualityBand::fair: c = M::qualityFair(); break;
        case QualityBand::good: c = M::qualityGood(); break;
      }
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawPath(capsule(QRectF(i * pitch, 0, w, 26)));
    }
  }

 private:
  std::vector<std::optional<float>> q_;
  const SettingsPalette& palette_;
};

// The rounded box of a group, with hairlines between its rows.
class GroupBox final : public QWidget {
 public:
  GroupBox(const SettingsPalette& palette, QWidget* parent) : QWidget(parent), palette_(palette) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
  }
  void addRow(QWidget* row) {
    // The divider goes in before a row, and not before the first, so the box has no line along its
    // top or bottom edge. The holder around it insets the line by 14 points on both sides, level
    // with the text of the rows.
    if (layout_->count() > 0) {
      auto* divider = new QWidget(this);
      divider->setFixedHeight(1);
      divider->setAutoFillBackground(true);
      QPalette pal = divider->palette();
      pal.setColor(QPalette::Window, palette_.rowBorder);
      divider->setPalette(pal);
      divider->setContentsMargins(14, 0, 14, 0);
      auto* holder = new QWidget(this);
      auto* h = new QHBoxLayout(holder);
      h->setContentsMargins(14, 0, 14, 0);
      h->addWidget(divider);
      layout_->addWidget(holder);
    }
    layout_->addWidget(row);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_.rowBorder, 1));
    p.setBrush(palette_.rowColor);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), M::groupCornerRadius, M::groupCornerRadius);
  }

 private:
  const SettingsPalette& palette_;
  QVBoxLayout* layout_;
};

// Paints one symbol over its whole square. The side of the square also serves as the symbol's
// point size, and a click handler is optional.
class GlyphView final : public QWidget {
 public:
  GlyphView(const QString& symbol, int side, QColor color, QWidget* parent)
      : QWidget(parent), symbol_(symbol), color_(std::move(color)) {
    setFixedSize(side, side);
  }
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    SettingsGlyphs::paint(p, QRectF(rect()), symbol_, color_, height());
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onClick) onClick();
  }

 private:
  QString symbol_;
  QColor color_;
};

// The module's icon on the About page.
class AppIcon final : public QWidget {
 public:
  explicit AppIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(80, 80);
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onTap;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 80);
    g.setColorAt(0, M::accent().lighter(125));
    g.setColorAt(1, M::accent().darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 76, 76), 18, 18);
    SettingsGlyphs::paint(p, QRectF(18, 18, 44, 44), QStringLiteral("faceid"), Qt::white, 40);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap) onTap();
  }
};

// Installs a horizontal layout on the given widget, which then owns it. The defaults suit a row
// with a subtitle; rows of a single line pass a smaller vertical margin.
QHBoxLayout* rowLayout(QWidget* w, int h = 14, int v = 10) {
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(h, v, h, v);
  l->setSpacing(8);
  return l;
}

}  // namespace

// ---- Page view ------------------------------------------------------------

FacePageView::FacePageView(FacePageModel& model, bool dark, QWidget* parent)
    : QWidget(parent), model_(model), palette_(M::palette(dark)) {
  new QVBoxLayout(this);
  layout()->setContentsMargins(16, pageTopMargin, 16, pageBottomMargin);
  static_cast<QVBoxLayout*>(layout())->setSpacing(12);
  connect(&model_, &FacePageModel::changed, this, [this] { refresh(); });
  // The form and its signature are stored before the first build, because rebuild() reads form_
  // and the next refresh() compares with signature_. A first change that alters only values then
  // updates in place.
  form_ = model_.form();
  signature_ = signature(form_);
  rebuild();
}

// Lists what can change only by building new widgets: the kinds, counts, titles, opacity and
// enabled state. Values such as isOn, index, menuLabel and valueLabel are left out on purpose,
// since the updaters handle them without replacing the control under the user's hand. A field
// added to the form needs a place here or an updater, otherwise a change to it waits for the next
// rebuild.
QString FacePageView::signature(const FacePageForm& form) const {
  QString s = form.state;
  for (const auto& b : form.blocks) {
    s += QLatin1Char('|') + QString::number(int(b.kind)) + b.text + b.buttonTitle + (b.caption ? *b.caption : QString()) +
         b.lines.join(QLatin1Char(';')) + (b.buttonEnabled ? u'1' : u'0');
    for (const auto& r : b.rows) {
      s += QLatin1Char(':') + QString::number(int(r.kind)) + r.title + r.menuItems.join(QLatin1Char(',')) +
           QString::number(r.tiles.size()) + QString::number(r.stopCount);
      s += QString::number(r.opacity) + (r.enabled ? u'e' : u'-');
      // A card has no updaters, so the parts that decide its look are included here. Switching a
      // face off changes the dimming of the whole card, and that is set only while the card is
      // built.
      if (r.card)
        s += r.card->qualityCaption + (r.card->isStale ? u's' : u'-') + (r.card->canStartFlow ? u'c' : u'-') +
             (r.card->isEnabled ? u'1' : u'0');
    }
  }
  return s;
}

void FacePageView::refresh() {
  FacePageForm next = model_.form();
  QString sig = signature(next);
  // Has to be compared before the next line moves the new form over the old one.
  const bool stateChanged = next.state != form_.state;
  form_ = std::move(next);
  if (sig == signature_) {
    // An equal signature means the same blocks, rows and number of tiles, so the indices held by
    // the updaters and slots still point at matching entries in the new form.
    for (auto& u : updaters_) u();
  } else {
    signature_ = sig;
    rebuild();
    // Only a change of the page's state fades, for example from locked to unlocked. Other
    // rebuilds, and those of a hidden page, appear at once.
    if (stateChanged && isVisible()) {
      // The states cross-fade in place. Once in, the effect goes: left at
      // full opacity it would draw the page through the window's painter,
      // and a child fading with an effect of its own could not be drawn.
      if (!fade_) {
        fade_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(fade_);
      }
      auto* a = new QPropertyAnimation(fade_, "opacity", this);
      a->setDuration(M::stateTransitionMilliseconds);
      a->setStartValue(0.0);
      a->setEndValue(1.0);
      a->setEasingCurve(QEasingCurve::InOutQuad);
      QObject::connect(a, &QPropertyAnimation::finished, this, [this] {
        if (!fade_ || fade_->opacity() < 1) return;  // a later cross-fade runs on
        // The widget owns its effect, and setting a null effect deletes it. The pointer is cleared
        // first, so the next change of state creates a new effect instead of using a deleted one.
        fade_ = nullptr;
        setGraphicsEffect(nullptr);
      });
      a->start(QAbstractAnimation::DeleteWhenStopped);
    }
  }
  // Comes after the widgets are up to date, so the page behind the question already shows the form
  // that raised it.
  askConfirmation();
}

void FacePageView::askConfirmation() {
  auto c = model_.confirmation();
  if (!c || asking_ || !isVisible()) return;
  // The message box runs its own event loop, and model changes can call refresh() again while it
  // is open. The flag stops those calls from opening a second box for the same question.
  asking_ = true;
  QMessageBox box(QMessageBox::Warning, c->title, c->message, QMessageBox::NoButton, window());
  auto* yes = box.addButton(c->confirmTitle, QMessageBox::DestructiveRole);
  box.addButton(c->cancelTitle, QMessageBox::RejectRole);
  box.exec();
  // Cleared before the answer is given, because the answer may change the model and lead back here
  // through refresh(). A further question could then be asked. Closing the box without pressing
  // the confirm button counts as a refusal.
  asking_ = false;
  model_.answerConfirmation(box.clickedButton() == yes);
}

void FacePageView::rebuild() {
  // The updaters hold plain pointers to the widgets that are about to go, so they are dropped
  // first.
  updaters_.clear();
  auto* l = static_cast<QVBoxLayout*>(layout());
  while (auto* item = l->takeAt(0)) {
    if (auto* w = item->widget()) {
      // A rebuild can start inside a click handler of one of these widgets, so they are deleted
      // later, once control is back in the event loop. Hiding them keeps the old page from showing
      // through in the meantime. The layout item itself belongs to the caller after takeAt() and
      // is deleted here.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // A hosted page (the lab) scrolls by itself: it takes the whole width and
  // the height between the header and the tab bar.
  const bool hostsPage = isHostedPage(form_);
  l->setContentsMargins(hostsPage ? 0 : 16, pageTopMargin, hostsPage ? 0 : 16, pageBottomMargin);
  for (std::size_t i = 0; i < form_.blocks.size(); ++i)
    if (auto* w = buildBlock(i)) l->addWidget(w);
  // The stretch takes the spare height, so a short page stays at the top instead of spreading its
  // blocks over the window. A hosted page fills the height itself.
  if (!hostsPage) l->addStretch(1);
}

bool FacePageView::isHostedPage(const FacePageForm& form) {
  // The sizes are tested before the elements are read, so an empty form simply answers false.
  return form.blocks.size() == 1 && form.blocks[0].rows.size() == 1 &&
         form.blocks[0].rows[0].kind == FaceRow::Kind::hosted;
}

QPalette FacePageView::hostedPalette() const {
  // Hosted widgets are drawn with ordinary Qt widgets: they get the window's
  // appearance through their palette, over the window's own backdrop. The
  // style shades its buttons from opaque colours.
  auto over = [](const QColor& top, const QColor& under) {
    // Lays a translucent colour over an opaque one and returns an opaque result. White at alpha
    // 0.1 over black gives 0.1 in each channel. The lower colour's own alpha is ignored, so the
    // backdrop is computed first and used as the base for the others.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
  };
  const QColor backdrop = over(palette_.windowTint, palette_.backdropTop);
  // This constructor derives the light, mid and dark button shades from the two colours it is
  // given, which is why both have been made opaque. The loop then replaces the roles that need
  // exact colours.
  QPalette pal(over(palette_.neutralButtonFill, backdrop), backdrop);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = group == QPalette::Disabled;
    const QColor text = off ? palette_.textTertiary : palette_.textPrimary;
    // Transparent, so that the window's gradient shows through the hosted widget instead of a flat
    // rectangle.
    pal.setColor(group, QPalette::Window, Qt::transparent);
    pal.setColor(group, QPalette::WindowText, text);
    pal.setColor(group, QPalette::Text, text);
    pal.setColor(group, QPalette::ButtonText, text);
    pal.setColor(group, QPalette::Base, over(palette_.rowColor, backdrop));
    pal.setColor(group, QPalette::AlternateBase, over(palette_.rowColor, backdrop));
    pal.setColor(group, QPalette::PlaceholderText, palette_.textTertiary);
    pal.setColor(group, QPalette::Highlight, M::accent());
  }
  return pal;
}

// Builds the widget for one block. The slots made here capture the index and not the block,
// because refresh() replaces form_ while the widgets stay, and a captured reference would point
// into the old form.
QWidget* FacePageView::buildBlock(std::size_t index) {
  const FaceBlock& b = form_.blocks[index];
  switch (b.kind) {
    case FaceBlock::Kind::group: {
      auto* box = new GroupBox(palette_, this);
      for (std::size_t r = 0; r < b.rows.size(); ++r) box->addRow(buildRow(index, r, box));
      return box;
    }
    case FaceBlock::Kind::sectionTitle: {
      auto* w = new QWidget(this);
      auto* h = new QHBoxLayout(w);
      h->setContentsMargins(4, 4, 0, 0);
      h->addWidget(label(b.text, M::sectionTitleFont(), palette_.textSecondary, w));
      h->addStretch(1);
      // The round button beside a section title exists only when the block has an action.
      if (b.action) {
        auto* add = new GlyphButton(b.symbol, 22, false, palette_, w);
        add->color = palette_.textTertiary;
        add->setEnabled(b.buttonEnabled);
        add->setToolTip(b.actionTooltip);
        connect(add, &QAbstractButton::clicked, this, [this, index] {
          // Takes a copy before calling, since the action can replace form_ and with it the
          // function being run. The other slots on this page do the same.
          auto act = form_.blocks[index].action;
          if (act) act();
        });
        h->addWidget(add);
        h->addSpacing(10);
      }
      return w;
    }
    case FaceBlock::Kind::caption: {
      auto* w = new QWidget(this);
      auto* v = new QVBoxLayout(w);
      v->setContentsMargins(isHostedPage(form_) ? 0 : 4, 0, isHostedPage(form_) ? 0 : 4, 0);
      v->setSpacing(6);
      if (!b.text.isEmpty()) v->addWidget(label(b.text, M::font(11), palette_.textSecondary, w, true));
      for (std::size_t r = 0; r < b.rows.size(); ++r) v->addWidget(buildRow(index, r, w));
      return w;
    }
    case FaceBlock::Kind::emptyState:
    case FaceBlock::Kind::unreadable: {
      auto* w = new QWidget(this);
      w->setMinimumHeight(340);
      auto* v = new QVBoxLayout(w);
      v->setSpacing(12);
      // One part of stretch above and two below put the content a little over the middle. Of 90
      // spare points, 30 go above and 60 below.
      v->addStretch(1);
      const bool unreadable = b.kind == FaceBlock::Kind::unreadable;
      auto* icon = new GlyphView(b.symbol, unreadable ? 34 : 30, unreadable ? M::qualityFair() : palette_.textSecondary, w);
      v->addWidget(icon, 0, Qt::AlignHCenter);
      auto* message = label(b.text, M::rowFont(), palette_.textSecondary, w);
      message->setAlignment(Qt::AlignCenter);
      v->addWidget(message, 0, Qt::AlignHCenter);
      // An unreadable block has no button, even if the form gives it a title. It differs from the
      // empty state in its larger icon and warning colour too.
      if (!unreadable) {
        auto* button = new CapsuleButton(b.buttonTitle, CapsuleButton::Style::primary, false, palette_, w);
        button->setEnabled(b.buttonEnabled);
        connect(button, &QAbstractButton::clicked, this, [this, index] {
          auto act = form_.blocks[index].action;
          if (act) act();
        });
        v->addWidget(button, 0, Qt::AlignHCenter);
      }
      QStringList lines = b.lines;
      // The caption goes in front of the other lines, so it is the first small text under the
      // button or the message.
      if (b.caption) lines.prepend(*b.caption);
      for (const auto& line : lines) {
        auto* c = label(line, M::font(11), palette_.textTertiary, w, true);
        c->setAlignment(Qt::AlignCenter);
        v->addWidget(c);
      }
      v->addStretch(2);
      return w;
    }
    case FaceBlock::Kind::aboutHeader: {
      auto* w = new QWidget(this);
      auto* v = new QVBoxLayout(w);
      v->setContentsMargins(0, 16, 0, 16);
      v->setSpacing(2);
      auto* icon = new AppIcon(w);
      icon->onTap = [this, index] {
        auto act = form_.blocks[index].action;
        if (act) act();
      };
      v->addWidget(icon, 0, Qt::AlignHCenter);
      v->addSpacing(8);
      v->addWidget(label(b.text, M::font(22, QFont::DemiBold), palette_.textPrimary, w), 0, Qt::AlignHCenter);
      for (const auto& line : b.lines) v->addWidget(label(line, M::font(12), palette_.textSecondary, w), 0, Qt::AlignHCenter);
      return w;
    }
    case FaceBlock::Kind::preview: {
      auto* frame = new QWidget(this);
      // The same height with and without a live picture, so the rows below do not jump when the
      // preview is switched on or off.
      frame->setFixedHeight(220);
      auto* v = new QVBoxLayout(frame);
      v->setContentsMargins(1, 1, 1, 1);
      // The model decides whether there is a live view. A null result means none is running, and
      // the box with the start button takes its place.
      if (QWidget* live = model_.makePreviewView(frame)) {
        v->addWidget(live);
      } else {
        auto* box = new GroupBox(palette_, frame);
        auto* inner = new QVBoxLayout;
        inner->addStretch(1);
        auto* button = new CapsuleButton(b.buttonTitle, CapsuleButton::Style::primary, false, palette_, box);
        connect(button, &QAbstractButton::clicked, this, [this, index] {
          auto act = form_.blocks[index].action;
          if (act) act();
        });
        inner->addWidget(button, 0, Qt::AlignCenter);
        inner->addStretch(1);
        box->layout()->addItem(inner);
        v->addWidget(box);
      }
      return frame;
    }
  }
  return nullptr;
}

QWidget* FacePageView::buildRow(std::size_t b, std::size_t r, QWidget* parent) {
  // Refers into form_, so it may be used only while the row is being built. Anything that runs
  // later has to go through rowAt(b, r), which reads the current form.
  const FaceRow& row = rowAt(b, r);
  auto* w = new QWidget(parent);
  // Runs one of the row's callbacks by member pointer, for example call(&FaceRow::onToggle, true).
  // A callback the row has not set is skipped. It captures its values by copy, so slots can keep
  // it.
  auto call = [this, b, r](auto member, auto... args) {
    auto fn = rowAt(b, r).*member;  // a copy: the action may rebuild the page
    if (fn) fn(args...);
  };
  auto titleColumn = [&](QBoxLayout* into) {
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    // Multiplies the colour's own alpha by the row's opacity: 0.8 at an opacity of 0.5 becomes
    // 0.4. This fades the texts alone and leaves the control beside them as it is.
    auto dim = [&](QColor c) {
      c.setAlphaF(float(c.alphaF() * row.opacity));
      return c;
    };
    col->addWidget(label(row.title, M::rowFont(), dim(palette_.textPrimary), w));
    if (row.subtitle) {
      auto* sub = label(*row.subtitle, M::font(11), dim(palette_.textTertiary), w, true);
      sub->setObjectName(QStringLiteral("rowSubtitle"));
      // Rows with tiles share one fixed limit, since the tiles need the room. Other rows use their
      // own limit, and with none the subtitle may fill the column.
      const auto limit = row.kind == FaceRow::Kind::tiles ? std::optional<double>(M::optionSubtitleMaxWidth)
                                                          : row.subtitleMaxWidth;
      if (limit) sub->setMaximumWidth(int(*limit));
      // The subtitle takes all the width it may (up to its limit) before
      // it wraps; what is left stays empty after it.
      sub->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      auto* line = new QHBoxLayout;
      line->addWidget(sub, 1);
      line->addStretch(0);
      col->addLayout(line);
    }
    into->addLayout(col, 1);
  };
  switch (row.kind) {
    case FaceRow::Kind::toggle: {
      auto* h = rowLayout(w, 14, row.subtitle ? 10 : 8);
      titleColumn(h);
      auto* t = new VizelToggle(palette_, w);
      t->setChecked(row.isOn);
      t->setEnabled(row.enabled);
      // Uses clicked and not toggled, so the model hears from the user alone. Setting the switch
      // from code does not emit clicked.
      connect(t, &QAbstractButton::clicked, this, [call, t](bool on) {
        call(&FaceRow::onToggle, on);
        Q_UNUSED(t);
      });
      // Sets the switch to the value in the current form. If the model refuses a change and
      // reports it, the switch moves back to the stored value here.
      updaters_.push_back([this, b, r, t] {
        QSignalBlocker block(t);
        t->setChecked(rowAt(b, r).isOn);
        t->setEnabled(rowAt(b, r).enabled);
      });
      h->addWidget(t, 0, Qt::AlignVCenter);
      break;
    }
    case FaceRow::Kind::menu: {
      auto* h = rowLayout(w, 14, 8);
      titleColumn(h);
      auto* pill = new CapsuleButton(row.menuLabel, CapsuleButton::Style::menu, true, palette_, w);
      connect(pill, &QAbstractButton::clicked, this, [this, b, r, pill, call] {
        QMenu menu(pill);
        // The items are read when the menu opens, so they are the current ones. The list is copied
        // because exec() runs an event loop in which form_ can be replaced while the menu is still
        // up.
        const auto items = rowAt(b, r).menuItems;
        for (int i = 0; i < items.size(); ++i)
          menu.addAction(items[i], this, [call, i] { call(&FaceRow::onChoose, i); });
        menu.exec(pill->mapToGlobal(QPoint(0, pill->height())));
      });
      updaters_.push_back([this, b, r, pill] {
        pill->setText(rowAt(b, r).menuLabel);
        // The pill's width depends on its text, so the layout has to be told to ask for the size
        // again.
        pill->updateGeometry();
      });
      h->addWidget(pill, 0, Qt::AlignVCenter);
      break;
    }
    case FaceRow::Kind::steppedSlider:
    case FaceRow::Kind::optionSlider: {
      auto* v = new QVBoxLayout(w);
      v->setContentsMargins(14, 12, 14, 12);
      const bool stepped = row.kind == FaceRow::Kind::steppedSlider;
      v->setSpacing(stepped ? 2 : 8);
      auto* head = new QHBoxLayout;
      head->addWidget(label(row.title, M::rowFont(), palette_.textPrimary, w));
      head->addStretch(1);
      QLabel* value = nullptr;
      if (stepped) {
        head->addSpacing(8);
        value = label(row.valueLabel, M::rowFont(), palette_.textSecondary, w);
        head->addWidget(value);
      }
      v->addLayout(head);
      auto* slider = new QSlider(Qt::Horizontal, w);
      // Positions count from zero, so three stops give 0 to 2. The upper end is at least 1, which
      // keeps a usable range when the row has one stop or none.
      slider->setRange(0, std::max(row.stopCount - 1, 1));
      slider->setSingleStep(1);
      slider->setPageStep(1);
      slider->setValue(int(std::lround(row.index)));
      QPalette pal = slider->palette();
      pal.setColor(QPalette::Highlight, M::accent());
      slider->setPalette(pal);
      if (stepped) v->addSpacing(8);
      v->addWidget(slider);
      // Connected after the range and the first value are set. Otherwise building the slider would
      // send its starting value to the model as if the user had moved it.
      connect(slider, &QSlider::valueChanged, this, [call](int value) { call(&FaceRow::onSlide, double(value)); });
      updaters_.push_back([this, b, r, slider, value] {
        // With signals blocked, setValue() cannot come back through valueChanged as a new setting.
        // While the user holds the handle its position is left alone and only the value text
        // follows, so a refresh does not pull the handle out of the user's hand.
        QSignalBlocker block(slider);
        if (!slider->isSliderDown()) slider->setValue(int(std::lround(rowAt(b, r).index)));
        if (value) value->setText(rowAt(b, r).valueLabel);
      });
      if (!stepped) {
        auto* strip = new QHBoxLayout;
        const auto& labels = row.stepLabels;
        for (int i = 0; i < labels.size(); ++i) {
          auto* l = label(labels[i], M::font(13), palette_.textTertiary, w);
          // The labels share the width equally. The outer ones lean to the edges, so the first and
          // last stand at the ends of the track and one in the middle of three stands under its
          // centre.
          l->setAlignment(i == 0 ? Qt::AlignLeft : (i == labels.size() - 1 ? Qt::AlignRight : Qt::AlignHCenter));
          strip->addWidget(l, 1);
        }
        v->addLayout(strip);
      }
      break;
    }
    case FaceRow::Kind::tiles: {
      auto* h = new QHBoxLayout(w);
      h->setContentsMargins(14, 14, 14, 14);
      h->setSpacing(12);
      titleColumn(h);
      auto* tiles = new QHBoxLayout;
      tiles->setSpacing(3);
      for (std::size_t i = 0; i < row.tiles.size(); ++i) {
        auto* tile = new OptionTile(row.tiles[i], row.previewWidth, row.previewHeight, palette_, w);
        tile->setEnabled(row.enabled);
        connect(tile, &QAbstractButton::clicked, this, [this, b, r, i] {
          // The tile index stays valid because the number of tiles is part of the signature:
          // adding or removing one rebuilds the row with new slots.
          auto act = rowAt(b, r).tiles[i].action;
          if (act) act();
        });
        updaters_.push_back([this, b, r, i, tile] {
          tile->setTile(rowAt(b, r).tiles[i]);
          tile->setEnabled(rowAt(b, r).enabled);
        });
        tiles->addWidget(tile, 0, Qt::AlignTop);
      }
      h->addLayout(tiles);
      break;
    }
    case FaceRow::Kind::primaryButton:
    case FaceRow::Kind::actionButton: {
      auto* h = rowLayout(w, 14, 8);
      titleColumn(h);
      auto style = row.kind == FaceRow::Kind::primaryButton
                       ? CapsuleButton::Style::primary
                       : (row.destructive ? CapsuleButton::Style::destructiveText : CapsuleButton::Style::neutral);
      auto* button = new CapsuleButton(row.buttonTitle, style, true, palette_, w);
      button->accentText = row.accentButton;
      button->setObjectName(QStringLiteral("rowButton"));
      button->setEnabled(row.enabled);
      connect(button, &QAbstractButton::clicked, this, [call] { call(&FaceRow::onPress); });
      h->addWidget(button, 0, Qt::AlignVCenter);
      break;
    }
    case FaceRow::Kind::holdButton: {
      auto* h = rowLayout(w, 14, 8);
      titleColumn(h);
      // The action is passed in rather than connected, because this button has no clicked signal
      // and runs it only when the hold is complete.
      auto* button = new HoldButton(row.buttonTitle, row.holdSeconds, [call] { call(&FaceRow::onPress); }, palette_, w);
      h->addWidget(button, 0, Qt::AlignVCenter);
      break;
    }
    case FaceRow::Kind::symbol: {
      auto* h = rowLayout(w, 14, 10);
      titleColumn(h);
      h->addWidget(new GlyphView(row.symbolName, 13, palette_.textSecondary, w), 0, Qt::AlignVCenter);
      break;
    }
    case FaceRow::Kind::info: {
      auto* v = new QVBoxLayout(w);
      v->setContentsMargins(14, 12, 14, 12);
      v->setSpacing(6);
      auto* head = new QHBoxLayout;
      head->addWidget(label(row.title, M::rowFont(), palette_.textPrimary, w));
      head->addStretch(1);
      head->addWidget(new GlyphView(row.symbolName, 13, palette_.textSecondary, w));
      v->addLayout(head);
      v->addWidget(label(row.body, M::font(12), palette_.textTertiary, w, true));
      break;
    }
    case FaceRow::Kind::link: {
      auto* h = rowLayout(w, 0, 0);
      auto* button = new QPushButton(row.buttonTitle, w);
      button->setFlat(true);
      button->setFont(M::font(12));
      QPalette pal = button->palette();
      pal.setColor(QPalette::ButtonText, M::accent());
      button->setPalette(pal);
      button->setCursor(Qt::PointingHandCursor);
      connect(button, &QAbstractButton::clicked, this, [call] { call(&FaceRow::onPress); });
      h->addWidget(button);
      h->addStretch(1);
      break;
    }
    case FaceRow::Kind::card: {
      // A row of this kind has to carry a card; there is no check here.
      const FaceCard& card = *row.card;
      auto* v = new QVBoxLayout(w);
      v->setContentsMargins(14, 12, 14, 12);
      v->setSpacing(16);
      auto* top = new QHBoxLayout;
      const double dim = card.isEnabled ? 1 : 0.45;
      auto* name = new CapsuleButton(card.name, CapsuleButton::Style::neutral, true, palette_, w);
      name->setFont(M::rowFont());
      // The name borrows the look of a neutral button but ignores the mouse, so it takes no clicks
      // and shows no pressed state.
      name->setAttribute(Qt::WA_TransparentForMouseEvents);
      name->opacity = dim;
      top->addWidget(name);
      top->addStretch(1);
      auto* toggle = new VizelToggle(palette_, w);
      toggle->setChecked(card.isEnabled);
      connect(toggle, &QAbstractButton::clicked, this, [this, b, r](bool on) {
        auto fn = rowAt(b, r).card->setEnabled;
        if (fn) fn(on);
      });
      top->addWidget(toggle);
      v->addLayout(top);
      auto* qv = new QVBoxLayout;
      qv->setSpacing(6);
      QColor captionColor = palette_.textTertiary;
      captionColor.setAlphaF(float(captionColor.alphaF() * dim));
      qv->addWidget(label(card.qualityCaption, M::font(12), captionColor, w));
      auto* strip = new QHBoxLayout;
      strip->addSpacing(2);
      auto* ticks = new QualityStrip(card.qualities, palette_, w);
      ticks->opacity = dim;
      strip->addWidget(ticks);
      strip->addStretch(1);
      auto* again = new CapsuleButton(QStringLiteral("Cadastrar de novo"), CapsuleButton::Style::neutral, true,
                                      palette_, w);
      again->setEnabled(card.canStartFlow);
      again->opacity = dim;
      connect(again, &QAbstractButton::clicked, this, [this, b, r] {
        auto fn = rowAt(b, r).card->recapture;
        if (fn) fn();
      });
      strip->addWidget(again);
      auto* trash = new GlyphButton(QStringLiteral("trash"), 28, true, palette_, w);
      trash->setToolTip(QStringLiteral("Apagar ") + card.name);
      trash->opacity = dim;
      connect(trash, &QAbstractButton::clicked, this, [this, b, r] {
        auto fn = rowAt(b, r).card->remove;
        if (fn) fn();
      });
      strip->addWidget(trash);
      qv->addLayout(strip);
      v->addLayout(qv);
      if (card.isStale)
        v->addWidget(label(QStringLiteral("Capturado com outro modelo de reconhecimento. Cadastre de novo para este "
                                          "rosto poder desbloquear o Mac."),
                           M::font(11), M::qualityFair(), w, true));
      break;
    }
    case FaceRow::Kind::hosted: {
      auto* v = new QVBoxLayout(w);
      v->setContentsMargins(0, 0, 0, 0);
      if (row.makeWidget)
        if (QWidget* hosted = row.makeWidget(w)) {
          // Replaces the hosted widget's palette, so ordinary Qt controls match the window's light
          // or dark look even when that was forced against the desktop's.
          hosted->setPalette(hostedPalette());
          if (isHostedPage(form_))
            hosted->setFixedHeight(FaceSettingsWindow::windowHeight - pageTopMargin - pageBottomMargin);
          v->addWidget(hosted);
        }
      break;
    }
  }
  // Rows inside a group are never shorter than a comfortable click target.
  if (row.kind != FaceRow::Kind::hosted && row.kind != FaceRow::Kind::link) w->setMinimumHeight(M::minimumRowHeight);
  // Disabling the row widget disables its controls and labels together. A row of tiles is left out
  // because its tiles are disabled one by one and draw their own fade.
  if (!row.enabled && row.kind != FaceRow::Kind::tiles) w->setEnabled(false);
  return w;
}

// ---- Tab bar --------------------------------------------------------------

namespace {
const zazur::Motion& tabSelectionMotion() {
  static const zazur::Motion motion = zazur::Motion::spring(0.35, 0.82);
  return motion;
}
// Moves position and size in step: with t = 0.25, an x going from 10 to 30 is at 15. The value t
// is not clamped, so one beyond 1 carries on past the target.
QRectF lerp(const QRectF& a, const QRectF& b, double t) {
  return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                a.height() + (b.height() - a.height()) * t);
}
}  // namespace

FaceSettingsTabBar::FaceSettingsTabBar(bool dark, zazur::Clock& clock, QWidget* parent)
    : QWidget(parent), palette_(M::palette(dark)), ticker_(this, clock, [this](double now) {
        // Runs on each tick of the selection animation and answers true while it is going on. At
        // the end from_ is emptied, which marks the bar as resting. The width drops to what the
        // resting bar needs, and onSettled lets the window centre the bar again.
        update();
        if (progress_.isAnimating(now)) return true;
        from_.clear();
        setFixedWidth(sizeHint().width());
        if (onSettled) onSettled();
        return false;
      }) {
  setFixedHeight(54);
}

// Lays the tabs out from left to right in the bar's own coordinates, as they stand with no
// animation. The selected tab has room for its title and the others are 41 wide. With a 50 point
// title, a selected first tab runs from 6 to 110 and the next from 110 to 151.
std::vector<FaceSettingsTabBar::Item> FaceSettingsTabBar::restingItems() const {
  std::vector<Item> out;
  QFontMetricsF fm(M::tabTitleFont());
  double x = 6;
  for (auto tab : tabs_) {
    const bool selected = tab == selection_;
    const double w = selected ? 14 + 19 + 7 + fm.horizontalAdvance(title(tab)) + 14 : 11 + 19 + 11;
    out.push_back({tab, QRectF(x, 6, w, 42), selected ? 1.0 : 0.0});
    x += w;
  }
  return out;
}

// Gives the positions on screen at a moment by blending from_ into the resting layout. An empty
// from_ means nothing is moving. Tabs are matched by identity and not by index, so a tab added in
// between does not shift the others onto the wrong start.
std::vector<FaceSettingsTabBar::Item> FaceSettingsTabBar::itemsAt(double now) const {
  std::vector<Item> to = restingItems();
  if (from_.empty()) return to;
  const double p = progress_.value(now);
  for (Item& item : to) {
    const auto old = std::find_if(from_.begin(), from_.end(), [&](const Item& f) { return f.tab == item.tab; });
    if (old == from_.end()) continue;  // a tab that just appeared is at rest
    item.rect = lerp(old->rect, item.rect, p);
    // The clamp keeps the reveal usable as an opacity even if the progress passes 1 on the way.
    item.reveal = std::clamp(old->reveal + (item.reveal - old->reveal) * p, 0.0, 1.0);
  }
  return to;
}

double FaceSettingsTabBar::barWidth(const std::vector<Item>& items) const {
  return items.empty() ? 12 : items.back().rect.right() + 6;
}

QSize FaceSettingsTabBar::sizeHint() const {
  double w = barWidth(restingItems());
  // During an animation the widget has to hold both the starting and the final bar, so the wider
  // one counts. Going from 300 to 260 keeps 300 until the bar has settled.
  if (!from_.empty()) w = std::max(w, barWidth(from_));
  return QSize(int(std::ceil(w)), 54);
}

QRectF FaceSettingsTabBar::itemRect(SettingsTab tab) const {
  const auto items = restingItems();
  // Item rectangles are in the bar's coordinates, and the bar is centred in the widget. A 260
  // point bar in a 300 point widget moves them 20 to the right. This uses the resting layout, so
  // the answer is the same during an animation.
  const double shift = (width() - barWidth(items)) / 2;
  for (const auto& item : items)
    if (item.tab == tab) return item.rect.translated(shift, 0);
  return {};
}

double FaceSettingsTabBar::titleReveal(SettingsTab tab) const {
  for (const auto& item : itemsAt(ticker_.now()))
    if (item.tab == tab) return item.reveal;
  return 0;
}

// The selection pill has its own starting rectangle and so slides from one tab to another, while
// each item only grows or shrinks in its place. The result is still in bar coordinates, and it is
// null if the selected tab is not in the bar.
QRectF FaceSettingsTabBar::pillAt(double now) const {
  for (const auto& item : restingItems())
    if (item.tab == selection_) return from_.empty() || fromPill_.isNull() ? item.rect : lerp(fromPill_, item.rect, progress_.value(now));
  return {};
}

QRectF FaceSettingsTabBar::pillRect() const {
  const double now = ticker_.now();
  // Centres with the width the bar has at this moment, which changes during the animation. Both
  // parts use the same time, so the pill and the bar match.
  return pillAt(now).translated((width() - barWidth(itemsAt(now))) / 2, 0);
}

void FaceSettingsTabBar::setTabs(std::vector<SettingsTab> tabs, SettingsTab selection) {
  // The window calls this on every chrome update. Leaving early when nothing changed keeps such a
  // call from disturbing a running animation.
  if (tabs == tabs_ && selection == selection_) return;
  const bool first = tabs_.empty();
  const double now = ticker_.now();
  // The positions and the pill are read before tabs_ and selection_ change, because both functions
  // depend on them. A selection made in the middle of an animation then starts from what is on
  // screen rather than from a resting layout.
  std::vector<Item> shown = itemsAt(now);
  const QRectF pill = pillAt(now);
  const bool selectionChanged = selection != selection_;
  tabs_ = std::move(tabs);
  selection_ = selection;
  if (first || !selectionChanged) {
    // A tab added or removed (the Face Lab revealed) takes its place at once.
    if (!from_.empty()) from_ = std::move(shown);
  } else {
    from_ = std::move(shown);
    fromPill_ = pill;
    progress_.jumpTo(0);
    progress_.animateTo(1, tabSelectionMotion(), now);
    ticker_.kick();
  }
  setFixedWidth(sizeHint().width());
  for (auto tab : tabs_) setToolTip(title(tab));
  update();
}

// Ends a running animation at its target without calling onSettled. Placing the bar afresh is left
// to the caller.
void FaceSettingsTabBar::settle() {
  if (from_.empty()) return;
  progress_.jumpTo(1);
  from_.clear();
  setFixedWidth(sizeHint().width());
  update();
}

void FaceSettingsTabBar::paintTitle(QPainter& p, const QRectF& item, SettingsTab tab, double reveal) {
  if (reveal <= 0.001) return;
  const QString text = title(tab);
  // The padding grows from 11 to 14 as the title appears, matching the two paddings in
  // restingItems(). The title also slides in from 10 points to the left. At a reveal of 0.5 it
  // starts at 12.5 + 19 + 7 - 5 = 33.5 from the item's edge.
  const double pad = 11 + 3 * reveal;
  const QPointF origin(item.left() + pad + 19 + 7 - 10 * (1 - reveal), item.top());
  // A title that is fully in is drawn directly as text, so the image and the blur are needed only
  // for frames of the animation.
  if (reveal >= 0.999) {
    p.setPen(palette_.textPrimary);
    p.drawText(QRectF(origin, QSizeF(item.width() + 20, item.height())), Qt::AlignVCenter | Qt::AlignLeft, text);
    return;
  }
  // Hidden titles are blurred by 4 points, sharpening as they come in.
  const double dpr = std::max(1.0, p.device() ? p.device()->devicePixelRatioF() : 1.0);
  // Gives the blur room to spread, so its soft edge is not cut at the sides of the image. The same
  // margin is taken off again when the image is drawn, which keeps the letters in place.
  const double margin = 8;
  const QSizeF size(QFontMetricsF(p.font()).horizontalAdvance(text) + 2 * margin, item.height());
  QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the image is blurred or assigned again, since a
    // paint device must not be replaced while a painter is active on it.
    QPainter ip(&image);
    ip.setRenderHint(QPainter::Antialiasing);
    ip.scale(dpr, dpr);
    ip.setFont(p.font());
    ip.setPen(palette_.textPrimary);
    ip.drawText(QRectF(margin, 0, size.width() - margin, size.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
  // Measured in device pixels, like the image: at a reveal of 0.5 on a display with a ratio of 2
  // it is 4. Below half a pixel the blur would not show, so it is skipped.
  const double blur = 4 * (1 - reveal) * dpr;
  if (blur >= 0.5) image = softBlur(image, blur);
  // Set only now, because the painter above scaled by hand. With the ratio set earlier Qt would
  // have scaled as well and the text would have come out too large.
  image.setDevicePixelRatio(dpr);
  p.save();
  p.setOpacity(reveal);
  p.drawImage(QPointF(origin.x() - margin, origin.y()), image);
  p.restore();
}

void FaceSettingsTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto items = itemsAt(ticker_.now());
  const double w = barWidth(items);
  const double shift = (width() - w) / 2;
  QRectF bar = QRectF(shift, 0, w, height()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor base = palette_.dark ? QColor(40, 40, 42, 235) : QColor(246, 246, 248, 235);
  p.setPen(Qt::NoPen);
  p.setBrush(base);
  p.drawPath(capsule(bar));
  p.setBrush(palette_.tabBarTint);
  p.drawPath(capsule(bar));
  p.setPen(QPen(palette_.tabBarBorder, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(capsule(bar));
  if (const QRectF pill = pillAt(ticker_.now()); !pill.isNull()) {
    p.setPen(QPen(palette_.selectedPillBorder, 1));
    p.setBrush(palette_.selectedPill);
    p.drawPath(capsule(pill.translated(shift, 0).adjusted(0.5, 0.5, -0.5, -0.5)));
  }
  p.setFont(M::tabTitleFont());
  for (const auto& item : items) {
    const QRectF r = item.rect.translated(shift, 0);
    // The same padding as in paintTitle(), so glyph and title move together. The 15 point glyph
    // stands in a 19 point slot with 2 points on either side.
    const double left = r.left() + 11 + 3 * item.reveal;
    SettingsGlyphs::paint(p, QRectF(left + 2, r.center().y() - 7.5, 15, 15), symbol(item.tab), palette_.textPrimary, 15);
    paintTitle(p, r, item.tab, item.reveal);
  }
}

void FaceSettingsTabBar::mouseReleaseEvent(QMouseEvent* e) {
  // Tests against the positions on screen at this moment, so a click during the animation picks
  // the tab that is seen under the pointer.
  const auto items = itemsAt(ticker_.now());
  const double shift = (width() - barWidth(items)) / 2;
  for (const auto& item : items)
    if (item.rect.translated(shift, 0).contains(e->position()) && onSelect) {
      onSelect(item.tab);
      return;
    }
}

// ---- Session button -------------------------------------------------------

SessionLockButton::SessionLockButton(FaceCredentials& credentials, bool dark, QWidget* parent)
    : QAbstractButton(parent), credentials_(credentials), palette_(M::palette(dark)) {
  setFont(M::headerButtonFont());
  setFixedHeight(30);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] { toggleSession(); });
  session_ = credentials_.observeSession([this] {
    // Queued, so the button updates from the event loop after the session change has run its
    // course. The button is the context object, so a call still waiting when it is destroyed is
    // dropped.
    QMetaObject::invokeMethod(this, [this] {
      setEnabled(state().enabled);
      updateGeometry();
      update();
    }, Qt::QueuedConnection);
  });
}

// Locking takes effect at once. Unlocking answers later through a callback, and until then
// isUnlocking_ and the disabled button keep a second request from starting.
void SessionLockButton::toggleSession() {
  if (credentials_.isSessionUnlocked()) {
    credentials_.lockSession();
    update();
    return;
  }
  if (isUnlocking_) return;
  isUnlocking_ = true;
  setEnabled(false);
  updateGeometry();
  update();
  // The answer can arrive after this button is gone, for example when a change of appearance has
  // rebuilt the header. The weak pointer is checked before any member is touched.
  std::weak_ptr<bool> alive = alive_;
  credentials_.unlockSession(QStringLiteral("configurar ou usar o Face ID"), [this, alive](std::optional<QString>) {
    if (alive.expired()) return;
    isUnlocking_ = false;
    setEnabled(true);
    updateGeometry();
    update();
  });
}

QSize SessionLockButton::sizeHint() const {
  QFontMetrics fm(font());
  // The same parts as in paintEvent(): a 12 point edge, a 13 point glyph, a gap of 7, the text and
  // another edge. A text of 80 gives 124. The text depends on the state, so each change of state
  // is followed by updateGeometry().
  return QSize(12 + 13 + 7 + fm.horizontalAdvance(state().text) + 12, 30);
}

void SessionLockButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(palette_.rowBorder, 1));
  p.setBrush(palette_.rowColor);
  p.drawPath(capsule(r));
  const auto s = state();
  SettingsGlyphs::paint(p, QRectF(r.left() + 12, r.center().y() - 6.5, 13, 13), s.symbol, palette_.textPrimary, 12);
  p.setPen(palette_.textPrimary);
  p.setFont(font());
  p.drawText(QRectF(r.left() + 12 + 13 + 7, r.top(), r.width(), r.height()), Qt::AlignVCenter | Qt::AlignLeft, s.text);
}

// ---- Window ---------------------------------------------------------------

namespace {
// The top band: the page fades out under a progressive blur-like veil.
class HeaderBand final : public QWidget {
 public:
  HeaderBand(const SettingsPalette& palette, QWidget* parent) : QWidget(parent), palette_(palette) {
    // The band lies on top of the scrolled page, so without this it would catch the clicks and
    // wheel events meant for the rows below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Three layers, each fading out sooner, so the top is veiled most.
    for (int i = 0; i < 3; ++i) {
      QLinearGradient g(0, 0, 0, height());
      QColor c = palette_.backdropTop;
      c.setAlphaF(0.33f);
      g.setColorAt(0, c);
      c.setAlphaF(0);
      // The layers end at the full height, at two thirds and at one third. On an 80 point band
      // that is 80, 53 and 27. Where all three overlap at the top edge, about 70 percent is
      // covered, since 1 - 0.67³ is roughly 0.7.
      g.setColorAt(1.0 - i / 3.0, c);
      p.fillRect(rect(), g);
    }
  }

 private:
  const SettingsPalette& palette_;
};
}  // namespace

// A given value for dark fixes the appearance for the life of the window. Without one the window
// starts with the desktop's and follows its changes.
FaceSettingsWindow::FaceSettingsWindow(FaceSettingsEnvironment& environment, std::optional<bool> dark,
                                       zazur::Clock& clock, QWidget* parent)
    : QWidget(parent),
      env_(environment),
      forcedDark_(dark),
      dark_(dark.value_or(M::isDark(this))),
      clock_(clock),
      palette_(&M::palette(dark_)) {
  setWindowTitle(QStringLiteral("Face ID"));
  setFixedSize(windowWidth, windowHeight);
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport and the scroll area do not fill themselves, otherwise they would hide the
  // gradient the window paints.
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);

  buildChrome();
  // The three watches answer through the event loop, so the window rearranges itself after the
  // code that made the change has returned, and not in the middle of, say, a tap handler on the
  // page.
  revealed_ = env_.isDebugSectionRevealed().subscribe([this](bool) {
    QMetaObject::invokeMethod(this, [this] { updateChrome(); }, Qt::QueuedConnection);
  });
  onboarding_ = env_.settings().hasCompletedOnboarding().subscribe([this](bool) {
    QMetaObject::invokeMethod(this, [this] { updateChrome(); }, Qt::QueuedConnection);
  });
  sessionWatch_ = env_.credentials().observeSession([this] {
    QMetaObject::invokeMethod(this, [this] { updateChrome(); }, Qt::QueuedConnection);
  });
  // Wheel events go to the child under the pointer, so the window filters those of the whole
  // application to see them first. The destructor has to remove the filter again.
  qApp->installEventFilter(this);
  // Comes last because it ends in updateChrome(), which uses the scroll area, the header controls
  // and the tab bar.
  buildPage();
}

// The header's controls and the tab bar, in the colours of the appearance.
void FaceSettingsWindow::buildChrome() {
  // These widgets keep the colours they were created with, so a change of appearance replaces them
  // instead of recolouring them.
  delete headerBand_;
  delete refresh_;
  delete session_;
  delete tabBar_;
  headerBand_ = new HeaderBand(*palette_, this);
  refresh_ = new GlyphButton(QStringLiteral("arrow.clockwise"), 30, true, *palette_, this);
  refresh_->setToolTip(QStringLiteral("Atualizar a lista de câmeras"));
  connect(refresh_, &QAbstractButton::clicked, this, [this] {
    // The page's action is asked for at the time of the click, so the button works for whichever
    // page is showing and does nothing on a page without one.
    if (page_)
      if (auto action = page_->headerAction()) (*action)();
  });
  session_ = new SessionLockButton(env_.credentials(), dark_, this);
  tabBar_ = new FaceSettingsTabBar(dark_, clock_, this);
  tabBar_->onSelect = [this](SettingsTab tab) { select(tab); };
  tabBar_->onSettled = [this] { layoutChrome(); };
}

// The desktop's appearance changed while the window is open: every surface
// and text takes the other colours, the page keeps its state.
void FaceSettingsWindow::followAppearance() {
  if (forcedDark_) return;
  const bool dark = M::isDark(this);
  if (dark == dark_) return;
  dark_ = dark;
  palette_ = &M::palette(dark_);
  buildChrome();
  if (page_) {
    // Takes the view out of the scroll area before replacing it, since setWidget() would delete
    // the old one at once. The page model is kept and only gets a new view, which is how the
    // page's state survives.
    scroll_->takeWidget();
    if (view_) view_->deleteLater();
    view_ = new FacePageView(*page_, dark_);
    scroll_->setWidget(view_);
    view_->setAutoFillBackground(false);
  }
  // Widgets created under a window that is already visible start hidden. This shows the new
  // controls and puts them in place.
  updateChrome();
  update();
}

FaceSettingsWindow::~FaceSettingsWindow() {
  qApp->removeEventFilter(this);
  if (page_) page_->disappeared();
}

void FaceSettingsWindow::select(SettingsTab tab) {
  // Choosing the tab that is already open keeps the page and its state. The check for page_ lets a
  // page be built when there is none.
  if (tab == selection_ && page_) return;
  selection_ = tab;
  buildPage();
}

// Feeds one scroll event to the swipe detector and answers true only when the tab changed. An
// unfinished swipe, or one with no neighbouring tab on that side, gives false. A value for now is
// passed only for events that carry no phase.
bool FaceSettingsWindow::handleSwipe(bool began, double dx, double dy, bool precise, std::optional<double> now) {
  auto direction = swipe_.handle(began, dx, dy, precise, now);
  if (!direction) return false;
  auto next = adjacentTab(selection_, *direction, env_.isDebugSectionRevealed().value());
  if (!next) return false;
  select(*next);
  return true;
}

void FaceSettingsWindow::buildPage() {
  // The old page is told first, while its view still exists. The view is then taken out before
  // page_ is assigned, because it holds a reference to the model that the assignment destroys.
  if (page_) page_->disappeared();
  if (view_) {
    scroll_->takeWidget();
    view_->deleteLater();
    view_ = nullptr;
  }
  page_ = makePageModel(selection_, env_, clock_);
  view_ = new FacePageView(*page_, dark_);
  scroll_->setWidget(view_);
  view_->setAutoFillBackground(false);  // the window's backdrop shows through
  connect(page_.get(), &FacePageModel::changed, this, [this] { updateChrome(); });
  // Called once the view and the window are both listening, so a change the page makes while
  // appearing reaches the screen.
  page_->appeared();
  updateChrome();
}

void FaceSettingsWindow::updateChrome() {
  // Until the first-run onboarding is complete the window shows nothing.
  const bool ready = env_.settings().hasCompletedOnboarding().value();
  scroll_->setVisible(ready);
  headerBand_->setVisible(ready);
  session_->setVisible(ready);
  tabBar_->setVisible(ready);
  // Tabs and selection are passed together on every update. The bar ignores the call if neither
  // changed and animates only when the selection did.
  tabBar_->setTabs(visibleTabs(env_.isDebugSectionRevealed().value()), selection_);
  refresh_->setVisible(ready && page_ && page_->headerAction().has_value());
  session_->setEnabled(session_->state().enabled);
  session_->updateGeometry();
  // Has the view read the form again, since this function also runs for session and settings
  // changes that the page model may not have announced.
  if (view_) view_->refresh();
  // Last, because the session button's text and the set of tabs may have changed, and positions
  // follow from their size hints.
  layoutChrome();
}

void FaceSettingsWindow::layoutChrome() {
  scroll_->setGeometry(rect());
  headerBand_->setGeometry(0, 0, width(), 80);
  const QSize s = session_->sizeHint();
  // The session button is placed from the right edge and the refresh button follows from it. With
  // a 124 point button they start 140 and 178 points from the right, both at y = 15.
  session_->setGeometry(width() - 16 - s.width(), (52 - 30) / 2 + 4, s.width(), 30);
  refresh_->setGeometry(session_->x() - 8 - 30, session_->y(), 30, 30);
  const QSize t = tabBar_->sizeHint();
  tabBar_->setGeometry((width() - t.width()) / 2, height() - 14 - t.height(), t.width(), t.height());
  // The order of the calls sets the stacking: the band goes over the scrolled page, and the
  // controls go over the band so that its veil does not dim them.
  headerBand_->raise();
  refresh_->raise();
  session_->raise();
  tabBar_->raise();
}

void FaceSettingsWindow::resizeEvent(QResizeEvent*) { layoutChrome(); }

void FaceSettingsWindow::paintEvent(QPaintEvent*) {
  if (!env_.settings().hasCompletedOnboarding().value()) return;
  QPainter p(this);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, palette_->backdropTop);
  g.setColorAt(1, palette_->backdropBottom);
  p.fillRect(rect(), g);
  p.fillRect(rect(), palette_->windowTint);
}

void FaceSettingsWindow::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A spontaneous hide comes from the window system, for example when the window is minimised. The
  // page is told it is out of sight but is kept as it is.
  if (e->spontaneous()) {
    if (page_) page_->windowVisibilityChanged(false);
    return;
  }
  // Closing drops the page state: the next opening starts on General.
  if (page_) page_->windowVisibilityChanged(false);
  // Set directly instead of through select(), which would return early when General is already
  // open and so keep its old state.
  selection_ = SettingsTab::general;
  buildPage();
  // The rebuild has just started the bar's move to General. Ending it here means the next opening
  // does not show it half way; showEvent() then places the bar.
  tabBar_->settle();
}

void FaceSettingsWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (page_) page_->windowVisibilityChanged(true);
  layoutChrome();
}

void FaceSettingsWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Palette changes also arrive for other reasons, and followAppearance() ignores those that do
  // not switch between light and dark.
  if (e->type() == QEvent::PaletteChange) followAppearance();
  if (e->type() == QEvent::WindowStateChange && page_)
    page_->windowVisibilityChanged(!(windowState() & Qt::WindowMinimized));
}

bool FaceSettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* w = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application, so wheel events in other windows are
    // passed on untouched.
    if (w && w->window() == this) {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // A wheel over a slider or a menu box scrolls the page: it never
      // changes a setting (a notch over "Nível de semelhança" would ask the
      // owner to loosen it).
      const bool control = (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w)) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
      if (control && scroll_) {
        // The event is sent to the page's viewport and the original is consumed. The resent event
        // passes through this filter again with the viewport as its target, so it still counts
        // towards a swipe below. Scroll bars are also abstract sliders and are excepted above, so
        // they keep their own wheel handling.
        QCoreApplication::sendEvent(scroll_->viewport(), wheel);
        return true;
      }
      // Pixel deltas come from devices such as trackpads. A plain wheel reports only angle steps,
      // leaves this null and so contributes no distance to a swipe.
      const bool precise = !wheel->pixelDelta().isNull();
      const bool began = wheel->phase() == Qt::ScrollBegin;
      // Events without a phase (X11) begin a new gesture after a pause.
      const auto now = wheel->phase() == Qt::NoScrollPhase ? std::optional(clock_.uptime()) : std::nullopt;
      // Scroll deltas point the content's way; the swipe counts finger travel.
      if (handleSwipe(began, wheel->pixelDelta().x(), wheel->pixelDelta().y(), precise, now)) return false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vizel
