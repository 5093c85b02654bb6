/*
 * Builds the capsule-shaped widgets of the onboarding steps and hands clicks, Return and menu
 * choices back through callbacks passed to their constructors. A capsule is drawn either by a
 * style sheet whose radius is half the height (button, text field) or by paintCapsule (permission
 * row, camera pill). Grant state, label and camera list are fixed when a widget is made, so
 * showing a new state means making a new widget. setWholeOpacity dims a widget as a whole.
 */
#include "VizelFaceID/onboarding/OnboardingControls.h"

#include "VizelFaceID/onboarding/VizelTheme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace vizel {

namespace {
QString css(const QColor& c) { return c.name(QColor::HexRgb); }


// A capsule background, antialiased.
void paintCapsule(QWidget* w, const QColor& fill) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(w->rect());
  QPainterPath path;
  // Half the height as radius makes both ends semicircles: 22 for a row 44 high.
  path.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(path, fill);
}

class StatusDot final : public QWidget {
 public:
  explicit StatusDot(bool granted) : granted_(granted) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(granted_ ? VizelTheme::statusGranted() : VizelTheme::statusDenied());
    p.drawEllipse(QRectF(rect()));
  }

 private:
  bool granted_;
};

class CapsuleRow final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { paintCapsule(this, VizelTheme::surface()); }
};

}  // namespace

// Reuses an opacity effect that is already installed, so a fade does not make a new one on each
// frame. setGraphicsEffect deletes whatever effect was there before, so no pointer to the effect
// may be kept across calls.
void setWholeOpacity(QWidget* w, double opacity) {
  if (opacity >= 1) return w->setGraphicsEffect(nullptr);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) w->setGraphicsEffect(effect = new QGraphicsOpacityEffect(w));
  effect->setOpacity(opacity);
}

PillButton::PillButton(const QString& title, Style style, int width, bool isDefault, std::function<void()> action,
                       QWidget* parent)
    : QPushButton(title, parent) {
  setFixedSize(width, barHeight);
  setFont(VizelTheme::Font::button());
  setDefault(isDefault);
  setAutoDefault(isDefault);
  setCursor(Qt::PointingHandCursor);
  const QColor bg = style == Style::primary ? VizelTheme::accent() : VizelTheme::surface();
  setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px; }")
                    .arg(css(bg), css(VizelTheme::textPrimary()))
                    .arg(barHeight / 2));
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

// Qt has already switched the state when EnabledChange arrives, so isEnabled() gives the new
// value; the event also comes when a parent widget is disabled.
void PillButton::changeEvent(QEvent* e) {
  // A disabled button keeps its colours, dimmed to 40 % as a whole.
  if (e->type() == QEvent::EnabledChange) setWholeOpacity(this, isEnabled() ? 1 : disabledOpacity);
  QPushButton::changeEvent(e);
}

PermissionRow::PermissionRow(const QString& title, const QString& detail, bool granted, std::function<void()> grant,
                             QWidget* parent)
    : QWidget(parent) {
  setFixedHeight(barHeight);
  // The background is a child outside the layout, so it gets no cell of its own; resizeEvent keeps
  // it at the row's size and lower() keeps it behind the labels and the button.
  auto* background = new CapsuleRow(this);
  background->lower();
  background->setAttribute(Qt::WA_TransparentForMouseEvents);
  background_ = background;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(10);
  row->addWidget(new StatusDot(granted), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* t = new QLabel(title);
  t->setFont(VizelTheme::Font::rowTitle());
  t->setStyleSheet(QStringLiteral("color: %1;").arg(css(VizelTheme::textPrimary())));
  auto* d = new QLabel(detail);
  d->setFont(VizelTheme::Font::rowDetail());
  d->setStyleSheet(QStringLiteral("color: %1;").arg(css(VizelTheme::textDetail())));
  texts->addWidget(t);
  texts->addWidget(d);
  row->addLayout(texts, 1);
  row->addSpacing(4);
  auto* b = new QPushButton(granted ? QStringLiteral("Permitido") : QStringLiteral("Permitir"));
  b->setObjectName(QStringLiteral("grant"));
  b->setFont(VizelTheme::Font::grantLabel());
  b->setFixedSize(60, 26);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 13px; }")
                       .arg(css(VizelTheme::surfaceRaised()), css(VizelTheme::textPrimary())));
  b->setEnabled(!granted);
  // This is a plain QPushButton without PillButton's own dimming, so the opacity is set by hand,
  // once; the row's state does not change later.
  if (granted) setWholeOpacity(b, 0.6);
  connect(b, &QPushButton::clicked, this, [grant = std::move(grant)] {
    if (grant) grant();
  });
  row->addWidget(b, 0, Qt::AlignVCenter);
}

void PermissionRow::resizeEvent(QResizeEvent* e) {
  if (background_) background_->setGeometry(rect());
  QWidget::resizeEvent(e);
}

CameraSelectionPill::CameraSelectionPill(const QString& label, const std::vector<CameraDevice>& devices,
                                         std::function<void(std::optional<QString>)> onSelect, QWidget* parent)
    : QPushButton(label, parent), label_(label) {
  setFixedHeight(barHeight);
  setCursor(Qt::PointingHandCursor);
  auto* menu = new QMenu(this);
  // Each menu entry copies the pointer, not the callback, so the entries share one function
  // object. It is called without a check, so onSelect must hold a function.
  auto select = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(onSelect));
  menu->addAction(QStringLiteral("Padrão do sistema"), this, [select] { (*select)(std::nullopt); });
  for (const auto& d : devices) menu->addAction(d.name, this, [select, id = d.id] { (*select)(id); });
  setMenu(menu);
}

// Measures with the same 12 pixel font that paintEvent sets; were the two to differ, the cut text
// could overrun its 220 − 16 = 204 pixels.
QString CameraSelectionPill::shownLabel() const {
  QFont f = font();
  f.setPixelSize(12);
  return QFontMetrics(f).elidedText(label_, Qt::ElideMiddle, menuWidth - 16);
}

// Draws the whole button itself without the base class, so no style frame or menu arrow appears.
// paintCapsule's painter has ended when it returns, which must happen before the second painter
// opens on the same widget.
void CameraSelectionPill::paintEvent(QPaintEvent*) {
  paintCapsule(this, VizelTheme::surface());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  f.setPixelSize(12);
  p.setFont(f);
  p.setPen(VizelTheme::textPrimary());
  p.drawText(QRectF(16, 0, menuWidth - 16, barHeight), Qt::AlignVCenter | Qt::AlignLeft, shownLabel());
  // The up-down chevron, 10 points, at 16 from the trailing end.
  const double cx = width() - 16 - 4, cy = barHeight / 2.0;
  QPen pen(VizelTheme::textSecondary(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // With cy = 22 the upper stroke peaks at 16.5 and ends at 20; the lower one mirrors it from 24
  // to 27.5.
  p.drawPolyline(QPolygonF({QPointF(cx - 3.5, cy - 2), QPointF(cx, cy - 5.5), QPointF(cx + 3.5, cy - 2)}));
  p.drawPolyline(QPolygonF({QPointF(cx - 3.5, cy + 2), QPointF(cx, cy + 5.5), QPointF(cx + 3.5, cy + 2)}));
}

PillTextField::PillTextField(const QString& placeholder, bool secure, bool autofocus, std::function<void()> onSubmit,
                             QWidget* parent)
    : QLineEdit(parent) {
  setPlaceholderText(placeholder);
  setFixedHeight(barHeight);
  setFont(VizelTheme::Font::passwordPlaceholder());
  if (secure) setEchoMode(QLineEdit::Password);
  setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: %3px;"
                               " padding-left: 16px; padding-right: 16px; }")
                    .arg(css(VizelTheme::surface()), css(VizelTheme::textPrimary()))
                    .arg(barHeight / 2));
  QPalette pal = palette();
  pal.setColor(QPalette::PlaceholderText, VizelTheme::placeholder());
  setPalette(pal);
  connect(this, &QLineEdit::returnPressed, this, [onSubmit = std::move(onSubmit)] {
    if (onSubmit) onSubmit();
  });
  // 480 ms, then up to 8 more tries 50 ms apart, 400 ms in all. With this as context the timer is
  // dropped if the field is destroyed first.
  if (autofocus) QTimer::singleShot(int(autofocusDelay * 1000), this, [this] { focusWhenShown(8); });
}

void PillTextField::focusWhenShown(int triesLeft) {
  // The panel's window may come a little later than the field.
  if (!isVisible() || !window()->windowHandle()) {
    if (triesLeft > 0) QTimer::singleShot(50, this, [this, triesLeft] { focusWhenShown(triesLeft - 1); });
    return;
  }
  window()->activateWindow();
  window()->raise();
  setFocus(Qt::OtherFocusReason);
  autofocused_ = true;
}

}  // namespace vizel
