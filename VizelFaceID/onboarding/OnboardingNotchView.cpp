/*
 * Builds the widget tree of each onboarding step and animates the change from one step to the
 * next. makeStepView calls the builder for the controller's current step and fits the result to
 * the panel; the builders send clicks to the controller and redraw from its changed signal.
 * OnboardingNotchView hears the same signal: on a new step it takes a picture of the old view,
 * builds the new one, paints both pictures while the spring runs, then puts the live view in
 * place. Step lambdas hold the controller by reference, so it has to be alive whenever they run.
 */
#include "VizelFaceID/onboarding/OnboardingNotchView.h"

#include "VizelFaceID/camera/CameraPreviewView.h"
#include "VizelFaceID/onboarding/EnrollmentRing.h"
#include "VizelFaceID/onboarding/LoopingVideoView.h"
#include "VizelFaceID/onboarding/OnboardingControls.h"
#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/onboarding/SoftBlur.h"
#include "VizelFaceID/onboarding/StepWidgets.h"
#include "VizelFaceID/onboarding/VizelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/shell/FrameTicker.h"
#include "core/shell/Motion.h"

#include <algorithm>

namespace vizel {

using OnboardingMetrics::PanelStyle;

namespace {

using zazur::Motion;

// Fades a widget on the flow's clock with an opacity effect; a widget faded
// out is hidden, so it takes no clicks and costs no drawing. At full opacity
// the effect goes (the guide holds cross-fading texts of its own).
class Fade final : public QObject {
 public:
  // `apply` shows the opacity some other way (no effect is installed).
  Fade(QWidget* target, zazur::Clock& clock, bool shown, std::function<void(double)> apply = {})
      : QObject(target),
        target_(target),
        clock_(clock),
        apply_(std::move(apply)),
        ticker_(this, clock, [this](double now) { return step(now); }),
        opacity_(shown ? 1 : 0) {
    // Applies the starting state at once, so a widget made with shown false is hidden from the
    // start. It runs in the constructor, so apply must be callable by then.
    step(clock.uptime());
  }
  // onChange handlers call this on each controller change, so an unchanged target returns early;
  // otherwise a running fade would start over each time. The direct step after kick shows the
  // widget now and not at the next tick.
  void set(bool shown, const Motion& motion) {
    const double to = shown ? 1 : 0;
    if (opacity_.target() == to) return;
    opacity_.animateTo(to, motion, clock_.uptime());
    ticker_.kick();
    step(clock_.uptime());
  }
  // Starts again from transparent (a new text).
  void restart(const Motion& motion) {
    opacity_.jumpTo(0);
    opacity_.animateTo(1, motion, clock_.uptime());
    ticker_.kick();
    step(clock_.uptime());
  }
  double opacity() const { return opacity_.value(clock_.uptime()); }

 private:
  // Applies the opacity for the time now and returns whether the ticker should go on. The clamp
  // keeps a curve that overshoots from giving an opacity outside 0 to 1.
  bool step(double now) {
    const double o = std::clamp(opacity_.value(now), 0.0, 1.0);
    if (apply_) apply_(o);
    else setWholeOpacity(target_, o);
    // The target counts too: a fade-in begins at opacity 0 and must be visible from its first
    // frame, while a fade-out with target 0 hides the widget once it falls to 0.001.
    target_->setVisible(o > 0.001 || opacity_.target() > 0);
    return opacity_.isAnimating(now);
  }
  QWidget* target_;
  zazur::Clock& clock_;
  std::function<void(double)> apply_;
  zazur::FrameTicker ticker_;
  zazur::AnimatedScalar opacity_;
};

// Over the camera preview: its round edge (the preview is masked to a
// circle a little larger than its own, and a thin ring of the panel's black,
// antialiased, covers the mask's stairs), and its fade (on the black panel a
// preview at opacity o looks the same as one under black at 1 − o).
class PreviewVeil final : public QWidget {
 public:
  // enrollStep widens the veil by this much on each side, so the inner circle in paintEvent falls
  // exactly on the preview's 185 pixel square.
  static constexpr int margin = 2;
  using QWidget::QWidget;
  void setPreviewOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    setProperty("previewOpacity", opacity);  // for tests
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    QPainterPath ring;
    ring.addEllipse(QRectF(rect()));
    ring.addEllipse(circle);
    // Odd-even filling leaves the inner circle empty, as it lies in both ellipses, so just the
    // band between them is painted.
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, VizelTheme::panel());
    if (opacity_ < 1) {
      QColor veil = VizelTheme::panel();
      veil.setAlphaF(float(1 - opacity_));
      QPainterPath disc;
      disc.addEllipse(circle);
      p.fillPath(disc, veil);
    }
  }

 private:
  double opacity_ = 1;
};

// The looping help clip when it is shipped, else the drawn glyph in its place.
QWidget* helpClip(const QString& name, FaceGlyph::Kind kind) {
  if (bundledClipUrl(name)) return LoopingVideoView{name, 2}.make();
  return new FaceGlyph(kind);
}

QLabel* text(const QString& s, const QFont& font, const QColor& color, bool fullHeight = false, int leading = 4) {
  auto* l = new QLabel(s);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  l->setContentsMargins(leading, 0, 0, 0);
  if (fullHeight) {
    l->setWordWrap(true);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  }
  return l;
}

// Padding, black background, content top-leading.
QVBoxLayout* stepFrame(QWidget* view, PanelStyle style, int spacing) {
  view->setAttribute(Qt::WA_StyledBackground);
  view->setAutoFillBackground(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Window, VizelTheme::panel());
  view->setPalette(pal);
  // The layout is installed on the view here, and makeStepView later finds it through
  // view->layout() to shrink its margins when the content is too tall.
  auto* v = new QVBoxLayout(view);
  v->setContentsMargins(OnboardingMetrics::contentPadding(style));
  v->setSpacing(spacing);
  v->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return v;
}

void addSpacer(QVBoxLayout* v, int atLeast) {
  v->addSpacerItem(new QSpacerItem(0, atLeast, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

QHBoxLayout* buttonRow(OnboardingController& c, PillButton* forward, const QString& backTitle = QStringLiteral("Voltar"),
                       std::function<void()> backAction = {}) {
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  // Without a back action of its own the left button goes one step back; securityNoticeStep passes
  // one for the notice after an update, to close without acknowledging.
  if (!backAction) backAction = [&c] { c.back(); };
  row->addWidget(new PillButton(backTitle, PillButton::Style::secondary, 160, false, std::move(backAction)));
  row->addWidget(forward);
  row->addStretch();
  return row;
}

// A view that redraws a part of itself whenever the controller changes.
template <class Fn>
void onChange(QWidget* view, OnboardingController& c, Fn fn) {
  // The view is the connection's context, so the handler goes when the view is deleted. The
  // connection holds its own copy of fn: state that a mutable lambda stores in the first direct
  // run below is not carried into later runs.
  QObject::connect(&c, &OnboardingController::changed, view, fn);
  fn();
}

QWidget* introStep(OnboardingController& c, PanelStyle style) {
  auto* view = new QWidget;
  auto* v = stepFrame(view, style, 0);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* col = new QVBoxLayout;
  col->setSpacing(4);
  col->addWidget(text(QStringLiteral("Face ID"), VizelTheme::Font::title(), VizelTheme::textPrimary()));
  col->addWidget(text(QStringLiteral("Desbloqueio facial no Mac"), VizelTheme::Font::button(), VizelTheme::textSecondary()));
  col->addSpacing(12);
  col->addWidget(new PillButton(QStringLiteral("Continuar"), PillButton::Style::primary, 160, false, [&c] { c.advance(); }));
  col->addStretch();
  row->addLayout(col, 1);
  auto* logo = helpClip(QStringLiteral("logoanimation"), FaceGlyph::Kind::logo);
  logo->setFixedSize(106, 106);
  row->addWidget(logo, 0, Qt::AlignTop);
  v->addLayout(row);
  c.introShown();
  return view;
}

QWidget* permissionsStep(OnboardingController& c, PanelStyle style) {
  auto* view = new QWidget;
  auto* v = stepFrame(view, style, 10);
  v->addWidget(text(QStringLiteral("Permissões"), VizelTheme::Font::title(), VizelTheme::textPrimary()));
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(10);
  v->addWidget(rows);
  auto* forward = new PillButton(QStringLiteral("Continuar"), PillButton::Style::primary, 160, false, [&c] { c.advance(); });
  v->addLayout(buttonRow(c, forward));
  // State the rows were last built for, empty before the first run of each copy of the lambda.
  // PermissionRow fixes its look when made, so a new state needs new rows.
  std::optional<std::pair<bool, CameraPermissionState>> shown;
  onChange(view, c, [&c, rowsLayout, forward, shown]() mutable {
    const auto now = std::pair{c.accessibilityGranted(), c.cameraPermission()};
    if (shown == now) return;
    shown = now;
    while (auto* item = rowsLayout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    rowsLayout->addWidget(new PermissionRow(QStringLiteral("Acessibilidade"), QStringLiteral("Para desbloquear o Mac"),
                                            now.first, [&c] { c.grantAccessibility(); }));
    rowsLayout->addWidget(new PermissionRow(QStringLiteral("Câmera"), QStringLiteral("Para reconhecer o seu rosto"),
                                            now.second == CameraPermissionState::granted, [&c] { c.grantCamera(); }));
    forward->setEnabled(now.first && now.second == CameraPermissionState::granted);
  });
  return view;
}

QWidget* securityNoticeStep(OnboardingController& c, PanelStyle style) {
  auto* view = new QWidget;
  auto* v = stepFrame(view, style, 8);
  auto* icon = new NoticeSymbol;
  icon->setFixedSize(44, 44 + 25);
  v->addWidget(icon);
  v->addWidget(text(QStringLiteral("O Face ID do Zazur não é tão seguro quanto o Face ID e o Touch ID da Apple."),
                    VizelTheme::Font::title(), VizelTheme::textPrimary(), true));
  auto* caption = text(QStringLiteral("Usa a câmera comum do Mac: é para comodidade, não para alta segurança."),
                       VizelTheme::Font::passwordCaption(), VizelTheme::textSecondary(), true);
  v->addWidget(caption);
  v->addSpacing(10);
  auto* forward = new PillButton(QStringLiteral("Entendi"), PillButton::Style::primary, 160, true, [&c] { c.advance(); });
  if (c.isPostUpdateNotice())
    v->addLayout(buttonRow(c, forward, QStringLiteral("Agora não"), [&c] { c.closeWithoutAcknowledging(); }));
  else
    v->addLayout(buttonRow(c, forward));
  return view;
}

QWidget* preSetupStep(OnboardingController& c, PanelStyle style) {
  auto* view = new QWidget;
  auto* v = stepFrame(view, style, 2);
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  auto* col = new QVBoxLayout;
  col->setSpacing(8);
  col->setContentsMargins(0, 10, 0, 0);
  col->addWidget(text(QStringLiteral("Cadastre o\nseu rosto"), VizelTheme::Font::title(), VizelTheme::textPrimary(), true));
  col->addWidget(text(QStringLiteral("Siga as instruções\nque aparecem na tela"), VizelTheme::Font::button(),
                      VizelTheme::textSecondary(), true));
  col->addStretch();
  row->addLayout(col, 1);
  auto* glyph = helpClip(QStringLiteral("idleanimation"), FaceGlyph::Kind::unlock);
  glyph->setFixedSize(120, 120);
  row->addWidget(glyph, 0, Qt::AlignTop);
  v->addLayout(row);
  addSpacer(v, 4);
  v->addLayout(buttonRow(c, new PillButton(QStringLiteral("Continuar"), PillButton::Style::primary, 160, false,
                                           [&c] { c.advance(); })));
  return view;
}

QWidget* selectCameraStep(OnboardingController& c, PanelStyle style) {
  c.refreshCameraDevices();
  c.applyDisplayPinForCameraSelection();
  auto* view = new QWidget;
  auto* v = stepFrame(view, style, 8);
  v->addSpacing(14);
  v->addWidget(text(QStringLiteral("Escolha a câmera"), VizelTheme::Font::title(), VizelTheme::textPrimary()));
  v->addWidget(text(QStringLiteral("Usada no cadastro e no desbloqueio do Mac"), VizelTheme::Font::passwordCaption(),
                    VizelTheme::textSecondary(), true));
  addSpacer(v, 2);
  auto* holder = new QVBoxLayout;
  v->addLayout(holder);
  addSpacer(v, 4);
  v->addLayout(buttonRow(c, new PillButton(QStringLiteral("Continuar"), PillButton::Style::primary, 160, false,
                                           [&c] { c.advance(); })));
  QString shownLabel;
  onChange(view, c, [&c, holder, shownLabel]() mutable {
    if (holder->count() && shownLabel == c.cameraSelectionLabel()) return;
    shownLabel = c.cameraSelectionLabel();
    while (auto* item = holder->takeAt(0)) {
      // deleteLater, because the change may come from a menu entry of this very pill, whose
      // handler is still running.
      if (auto* w = item->widget()) w->deleteLater();
      delete item;
    }
    holder->addWidget(new CameraSelectionPill(shownLabel, c.cameraDevices(), [&c](std::optional<QString> id) {
      c.selectCamera(id.value_or(QString()));
    }));
  });
  return view;
}

// Children of cluster are placed by hand and stacked in order of creation, ring, preview, veil,
// chevron, checkmark, so what is made later covers what came before. Of the widgets, just the
// cluster and the guide are in the layout; the close button is placed over them.
QWidget* enrollStep(OnboardingController& c, PanelStyle style) {
  auto* view = new QWidget;
  view->setAutoFillBackground(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Window, VizelTheme::panel());
  view->setPalette(pal);
  auto* v = new QVBoxLayout(view);
  v->setContentsMargins(0, style == PanelStyle::pill ? 30 : 40, 0, 0);
  v->setSpacing(0);

  auto* cluster = new QWidget;
  cluster->setFixedSize(240, 240);
  auto* ring = new EnrollmentRingView(c, cluster);
  ring->move(0, 0);
  auto* preview = new CameraPreviewView(c.camera(), cluster);
  preview->setFixedSize(185, 185);
  // Integer division gives (240 − 185) / 2 = 27. The veil takes its place from this geometry, so
  // it follows if the preview is moved or resized here: at 25, 25 and 189 wide.
  preview->move((240 - 185) / 2, (240 - 185) / 2);
  preview->setObjectName(QStringLiteral("cameraPreview"));
  preview->setMask(QRegion(preview->rect().adjusted(-1, -1, 1, 1), QRegion::Ellipse));
  auto* veil = new PreviewVeil(cluster);
  veil->setObjectName(QStringLiteral("previewVeil"));
  veil->setAttribute(Qt::WA_TransparentForMouseEvents);
  veil->setGeometry(preview->geometry().adjusted(-PreviewVeil::margin, -PreviewVeil::margin, PreviewVeil::margin,
                                                 PreviewVeil::margin));
  veil->raise();
  // The preview fades over 0.4 s whenever it comes or goes.
  auto* previewFade = new Fade(preview, c.clock(), c.cameraPreviewVisible(),
                               [veil](double opacity) { veil->setPreviewOpacity(opacity); });
  auto* chevron = new TooFarChevron(cluster);
  chevron->setFixedSize(60, 60);
  chevron->move(90, 90);
  auto* check = new AnimatedCheckmark(VizelTheme::accent(), 8, cluster);
  check->setFixedSize(70, 59);
  check->move((240 - 70) / 2, (240 - 59) / 2 + 4);
  v->addWidget(cluster, 0, Qt::AlignHCenter);
  v->addSpacing(8);

  // The guide: the instruction inside a box that fades in over 0.3 s and
  // out over 0.35 s; a new text cross-fades over 0.2 s with the old one.
  auto* guide = new QWidget;
  guide->setObjectName(QStringLiteral("guide"));
  auto* guideLayout = new QVBoxLayout(guide);
  guideLayout->setContentsMargins(0, 0, 0, 0);
  auto makeInstruction = [] {
    auto* l = new QLabel;
    l->setFont(VizelTheme::Font::instruction());
    l->setStyleSheet(QStringLiteral("color: white;"));
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setWordWrap(true);
    l->setContentsMargins(20, 0, 20, 30);
    return l;
  };
  auto* instruction = makeInstruction();
  instruction->setObjectName(QStringLiteral("instruction"));
  guideLayout->addWidget(instruction);
  auto* leaving = makeInstruction();
  // Parented but not put in the layout: this label takes the old text's geometry when the
  // instruction changes, and a layout would move it away below the new one.
  leaving->setParent(guide);
  leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
  v->addWidget(guide, 1);
  auto* guideFade = new Fade(guide, c.clock(), c.guideVisible());
  auto* textFade = new Fade(instruction, c.clock(), true);
  auto* leavingFade = new Fade(leaving, c.clock(), false);

  auto* close = new CloseButton([&c] { c.back(); }, view);
  close->move(320 - 18 - 28, 18);

  onChange(view, c, [&c, previewFade, chevron, check, instruction, leaving, guideFade, textFade, leavingFade, close] {
    previewFade->set(c.cameraPreviewVisible(), Motion::easeInOut(0.4));
    chevron->setVisible(c.isTooFar() && c.cameraPreviewVisible() && !c.showCheckmark());
    if (c.showCheckmark() && !check->isVisible()) check->start();
    check->setVisible(c.showCheckmark());
    // Two lines at most; a longer text shrinks to 0.8 of its size first.
    QFont f = VizelTheme::Font::instruction();
    const QString s = c.enrollmentInstruction();
    // Each pass takes 5 % off and stops at the first size that fits in two lines; if none does,
    // the last size tried is kept. The width 280 is the panel's 320 less the label's margins of 20
    // on either side, so they have to change together.
    for (double scale = 1.0; scale >= 0.8; scale -= 0.05) {
      f.setPixelSize(int(VizelTheme::Font::instruction().pixelSize() * scale));
      const QFontMetrics fm(f);
      if (fm.boundingRect(QRect(0, 0, 280, 1000), Qt::TextWordWrap, s).height() <= 2 * fm.lineSpacing()) break;
    }
    // Has to run before setText below: the leaving label copies the old text with its font and
    // place. The very first text has no predecessor and appears without a cross-fade.
    if (instruction->text() != s && !instruction->text().isEmpty()) {
      leaving->setFont(instruction->font());
      leaving->setText(instruction->text());
      leaving->setGeometry(instruction->geometry());
      leaving->raise();
      // restart puts the target back to 1. Without it the target would still be 0 from the
      // previous change and set(false) would return without fading.
      leavingFade->restart(Motion::none());
      leavingFade->set(false, Motion::easeInOut(0.2));
      textFade->restart(Motion::easeInOut(0.2));
    }
    instruction->setFont(f);
    instruction->setText(s);
    guideFade->set(c.guideVisible(), Motion::easeInOut(c.guideVisible() ? 0.3 : 0.35));
    close->setVisible(!c.enrollmentComplete() && !c.showCheckmark());
  });
  return view;
}

QLabel* errorLine() {
  auto* l = text(QString(), VizelTheme::Font::rowDetail(), VizelTheme::statusDenied(), true);
  l->hide();
  return l;
}

QWidget* nameStep(OnboardingController& c, PanelStyle style) {
  auto* view = new QWidget;
  auto* v = stepFrame(view, style, 8);
  v->addWidget(text(QStringLiteral("Dê um nome a este rosto"), VizelTheme::Font::title(), VizelTheme::textPrimary()));
  v->addWidget(text(QStringLiteral("Serve para diferenciar os rostos cadastrados quando mais de uma pessoa usa este Mac."),
                    VizelTheme::Font::passwordCaption(), VizelTheme::textSecondary(), true));
  addSpacer(v, 2);
  auto* field = new PillTextField(QStringLiteral("Digite um nome…"), false, true, [&c] { c.confirmName(); });
  field->setText(c.pendingName());
  // textEdited fires for typing but not for setText, so writing the controller's name into the
  // field does not come back here as an edit.
  QObject::connect(field, &QLineEdit::textEdited, view, [&c](const QString& s) { c.setPendingName(s); });
  v->addWidget(field);
  auto* error = errorLine();
  v->addWidget(error);
  auto* forward = new PillButton(c.isEnrollmentOnly() ? QStringLiteral("Salvar") : QStringLiteral("Continuar"),
                                 PillButton::Style::primary, 160, true, [&c] { c.confirmName(); });
  v->addLayout(buttonRow(c, forward));
  onChange(view, c, [&c, field, error, forward] {
    // Comparing first spares the field a setText while the user types, which would move the cursor
    // to the end.
    if (field->text() != c.pendingName()) field->setText(c.pendingName());
    forward->setEnabled(!c.pendingName().trimmed().isEmpty());
    error->setText(c.nameError().value_or(QString()));
    error->setVisible(c.nameError().has_value());
  });
  return view;
}

QWidget* passwordStep(OnboardingController& c, PanelStyle style) {
  auto* view = new QWidget;
  auto* v = stepFrame(view, style, 8);
  v->addWidget(text(QStringLiteral("Digite a sua senha"), VizelTheme::Font::title(), VizelTheme::textPrimary()));
  v->addWidget(text(c.passwordStorageText(), VizelTheme::Font::passwordCaption(), VizelTheme::textSecondary(), true));
  addSpacer(v, 2);
  // The typed password lives only in the field until it is handed over.
  auto* field = new PillTextField(QStringLiteral("Digite a senha…"), true, true, {});
  auto submit = [&c, field] {
    // Return in the field bypasses the button's disabled state, so the same two conditions are
    // checked here; without them Return would hand over an empty password or submit again during
    // saving.
    if (field->text().isEmpty() || c.isSavingPassword()) return;
    c.finish(field->text());
  };
  QObject::connect(field, &QLineEdit::returnPressed, view, submit);
  v->addWidget(field);
  auto* error = errorLine();
  v->addWidget(error);
  auto* forward = new PillButton(QStringLiteral("Confirmar"), PillButton::Style::primary, 160, true, submit);
  v->addLayout(buttonRow(c, forward));
  auto refresh = [&c, field, error, forward] {
    forward->setText(c.isSavingPassword() ? QStringLiteral("Salvando…") : QStringLiteral("Confirmar"));
    forward->setEnabled(!field->text().isEmpty() && !c.isSavingPassword());
    error->setText(c.passwordError().value_or(QString()));
    error->setVisible(c.passwordError().has_value());
  };
  // Typing changes nothing in the controller, so the button's state is refreshed from the field
  // directly. textChanged cannot loop here, as refresh does not write to the field.
  QObject::connect(field, &QLineEdit::textChanged, view, refresh);
  onChange(view, c, refresh);
  return view;
}

// Needs no controller: nothing here can be clicked or depends on later changes. Equal stretches at
// both ends centre the text and the checkmark.
QWidget* completeStep(PanelStyle style) {
  auto* view = new QWidget;
  view->setAutoFillBackground(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Window, VizelTheme::panel());
  view->setPalette(pal);
  auto* row = new QHBoxLayout(view);
  const int h = OnboardingMetrics::horizontalPadding(style);
  row->setContentsMargins(h, 18, h, 0);
  row->setSpacing(12);
  row->addStretch();
  row->addWidget(text(QStringLiteral("Tudo pronto"), VizelTheme::Font::title(), VizelTheme::textPrimary(), false, 0));
  row->addSpacing(4);
  auto* check = new AnimatedCheckmark(Qt::white, 5);
  check->setFixedSize(20, 15);
  check->start();
  row->addWidget(check);
  row->addStretch();
  return view;
}

}  // namespace

// A new step needs a case here, as the code after the switch uses view without a null check. The
// view is returned hidden, so the caller has to show it.
QWidget* makeStepView(OnboardingController& c, PanelStyle style, QWidget* parent) {
  QWidget* view = nullptr;
  switch (c.step()) {
    case OnboardingStep::intro: view = introStep(c, style); break;
    case OnboardingStep::permissions: view = permissionsStep(c, style); break;
    case OnboardingStep::securityNotice: view = securityNoticeStep(c, style); break;
    case OnboardingStep::preSetup: view = preSetupStep(c, style); break;
    case OnboardingStep::selectCamera: view = selectCameraStep(c, style); break;
    case OnboardingStep::enroll: view = enrollStep(c, style); break;
    case OnboardingStep::name: view = nameStep(c, style); break;
    case OnboardingStep::password: view = passwordStep(c, style); break;
    case OnboardingStep::complete: view = completeStep(style); break;
  }
  view->setParent(parent);
  view->setObjectName(rawValue(c.step()));
  const QSize size = OnboardingMetrics::panelSize(c.step(), style);
  view->setFixedSize(size);
  // Texts never truncate: where the wrapped content is taller than the
  // panel allows, the top and bottom margins give way first, then the
  // titles get smaller (this desktop's font runs wider than the panel's
  // design assumed).
  if (auto* layout = view->layout()) {
    const QMargins m = layout->contentsMargins();
    // Wrapped labels make the needed height depend on the width, so it is asked for at the panel's
    // width; layouts without such labels give their size hint.
    const auto height = [&] {
      return layout->hasHeightForWidth() ? layout->heightForWidth(size.width()) : layout->sizeHint().height();
    };
    const auto need = [&] { return height() - layout->contentsMargins().top() - layout->contentsMargins().bottom(); };
    const int spare = size.height() - need();
    // With margins 50 and 40 in a panel of 245, content of 185 leaves 60, less than 90, so top
    // becomes 60 * 50 / 90 = 33 and bottom 27. If the content leaves less than 24, the floor of 24
    // holds and is split into 13 and 11.
    if (spare < m.top() + m.bottom()) {
      const int room = std::max(spare, 24);
      const int top = room * m.top() / (m.top() + m.bottom());
      layout->setContentsMargins(m.left(), top, m.right(), room - top);
    }
    const int titleSize = VizelTheme::Font::title().pixelSize();
    // Goes down one pixel at a time while the content is still too tall, and ends at 18 even if
    // that is not enough. Labels are picked by bold weight and a size above px, so smaller and
    // lighter texts keep theirs.
    for (int px = titleSize - 1; px >= 18 && height() > size.height(); --px) {
      for (auto* label : view->findChildren<QLabel*>()) {
        if (label->font().pixelSize() > px && label->font().weight() == QFont::Bold) {
          QFont f = label->font();
          f.setPixelSize(px);
          label->setFont(f);
        }
      }
      layout->invalidate();
    }
  }
  return view;
}

OnboardingNotchView::OnboardingNotchView(std::shared_ptr<OnboardingController> controller, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      ticker_(this, controller_->clock(), [this](double now) { return tick(now); }) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, VizelTheme::panel());
  setPalette(pal);
  connect(controller_.get(), &OnboardingController::changed, this, [this] { rebuild(); });
  rebuild();
}

OnboardingMetrics::PanelStyle OnboardingNotchView::style() const {
  return controller_->notchStyle() ? PanelStyle::notch : PanelStyle::pill;
}

// Forward with height 200: at progress 0.25 the rest is 0.75, giving offset 150, blur 9 and
// opacity 0.25. A spring may pass 1; at 1.05 the offset becomes −10, an overshoot left visible,
// while blur and opacity are clamped.
StepTransitionFrame OnboardingNotchView::entering(double progress, bool forward, double height) {
  const double rest = 1 - progress;
  return {(forward ? height : -height) * rest, 12 * std::clamp(rest, 0.0, 1.0), std::clamp(progress, 0.0, 1.0)};
}

StepTransitionFrame OnboardingNotchView::leaving(double progress, bool forward, double height) {
  // Mirror of entering: forward at 0.25 with height 200 gives offset −50, blur 3 and opacity 0.75.
  // The blur of 12 in both repeats stepTransitionBlur in OnboardingMetrics and has to be changed
  // along with it.
  return {(forward ? -height : height) * progress, 12 * std::clamp(progress, 0.0, 1.0), std::clamp(1 - progress, 0.0, 1.0)};
}

// Empty when no spring runs, which paintEvent takes as the sign to draw nothing. The entering
// frame is first in the pair; the leaving one uses the stored height, because stepView_ is the new
// view by then.
std::optional<std::pair<StepTransitionFrame, StepTransitionFrame>> OnboardingNotchView::transition() const {
  const double now = controller_->clock().uptime();
  if (!progress_.isAnimating(now)) return std::nullopt;
  const double p = progress_.value(now);
  const double h = stepView_ ? stepView_->height() : height();
  return std::pair{entering(p, forward_, h), leaving(p, forward_, leavingHeight_)};
}

void OnboardingNotchView::rebuild() {
  // A step view may tell the controller it is shown while it is being made
  // (the intro does); the change that causes must not make a second view.
  if (building_) return;
  const int step = static_cast<int>(controller_->step());
  // The signal also comes for changes within a step; keeping the view then keeps what the user has
  // typed.
  if (step == shownStep_ && stepView_) return;
  const bool changing = stepView_ && shownStep_ >= 0;
  shownStep_ = step;
  // The old step leaves as a picture of its last state; the new one is made
  // anew, so the password field of a step shown again starts empty.
  if (stepView_) {
    if (changing) {
      // Must come before the view is hidden and deleted. If a transition is still running, this
      // grabs the live view of the step that was coming in, and the spring starts over from 0.
      leavingPicture_ = stepView_->grab().toImage();
      leavingHeight_ = stepView_->height();
    }
    stepView_->hide();
    // Deferred, as the step change can come from a button inside this view whose click is still
    // being handled.
    stepView_->deleteLater();
  }
  building_ = true;
  stepView_ = makeStepView(*controller_, style(), this);
  building_ = false;
  setFixedSize(stepView_->size());
  stepView_->move(0, 0);
  if (changing) {
    forward_ = controller_->navDirection() == OnboardingController::NavDirection::forward;
    const double now = controller_->clock().uptime();
    progress_.jumpTo(0);
    progress_.animateTo(1, zazur::Motion::spring(0.42, 0.8), now);
    // The new step is drawn by the transition until it rests: shown (so
    // that it lays out and draws) but placed outside this view.
    stepView_->move(0, 4 * std::max(height(), stepView_->height()));
    stepView_->show();
    // Takes the first picture now, so the coming paint event has something to draw before the
    // ticker's first tick.
    captureEntering();
    ticker_.kick();
    update();
  } else {
    stepView_->show();
  }
}

void OnboardingNotchView::captureEntering() {
  // Taken outside painting: a widget cannot be drawn while its parent is.
  if (!stepView_) return;
  // Applies pending layout changes first, or the picture could show labels in their old places.
  if (auto* l = stepView_->layout()) l->activate();
  enteringPicture_ = stepView_->grab().toImage();
}

// While the spring runs the new step is grabbed again on each tick, so its own animations show
// during the slide. Once it rests the pictures are released and the live view moves to the origin;
// returning false stops the ticker.
bool OnboardingNotchView::tick(double now) {
  if (progress_.isAnimating(now)) {
    captureEntering();
    update();
    return true;
  }
  update();
  leavingPicture_ = QImage();
  enteringPicture_ = QImage();
  if (stepView_) stepView_->move(0, 0);
  return false;
}

void OnboardingNotchView::refreshFrame() { tick(controller_->clock().uptime()); }

void OnboardingNotchView::paintEvent(QPaintEvent*) {
  const auto frames = transition();
  if (!frames || !stepView_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  auto draw = [&](const QImage& picture, const StepTransitionFrame& f) {
    if (picture.isNull() || f.opacity <= 0.002) return;
    const qreal dpr = picture.devicePixelRatio();
    // Picture sizes are in device pixels: at ratio 2 a 380 wide step is 760 wide, and a blur of 12
    // becomes 24. Centring matters when the panel width changes, as a 320 wide picture in a 380
    // wide view starts at x = 30.
    const QSizeF size = picture.size() / dpr;
    p.setOpacity(f.opacity);
    p.drawImage(QPointF((width() - size.width()) / 2, f.offset), softBlur(picture, f.blur * dpr));
  };
  draw(leavingPicture_, frames->second);
  draw(enteringPicture_, frames->first);
}

}  // namespace vizel
