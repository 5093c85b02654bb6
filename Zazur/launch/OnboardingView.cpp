/*
 * Shows a four-page introduction in a fixed-size view with a footer that moves between the pages.
 * The constructor builds every page once, and from then on step_ alone decides what is visible:
 * the buttons change it through move(), and showStep() brings the page, the footer and the focus
 * in line with it. Permission rows follow published state instead, so a click only asks and the
 * row changes when the grant is published. On the last step the primary button calls onFinish_,
 * and closing the window is left to the owner.
 */
#include "Zazur/launch/OnboardingView.h"

#include "Zazur/launch/LaunchText.h"
#include "Zazur/launch/SymbolLabel.h"
#include "Zazur/notch/design/Brand.h"
#include "Zazur/notch/design/Design.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zazur {

using namespace LaunchText;

// The first step has nothing to go back to, and only the last one changes the primary title; the
// steps between share both values.
OnboardingView::Footer OnboardingView::footer(Step step) {
  return {step != Step::intro,
          step == Step::done ? QStringLiteral("Começar") : QStringLiteral("Continuar")};
}

// Step values serve as page indexes 0 to 3. A move past either end returns the step unchanged: 2
// and +1 give 3, while 3 and +1 give 4, which is out of range, so the step stays at 3.
OnboardingView::Step OnboardingView::moved(Step step, int delta) {
  const int next = int(step) + delta;
  if (next < 0 || next > 3) return step;
  return Step(next);
}

OnboardingView::OnboardingView(AccessibilityPermission& accessibility, platform::LocationManager& locationManager,
                               std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent),
      accessibility_(accessibility),
      location_(std::make_unique<LocationPermission>(locationManager)),
      onFinish_(std::move(onFinish)) {
  // Equal minimum and maximum sizes are what the launch window checks for when it takes its size
  // from the view.
  setFixedSize(fixedSize);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  pages_ = new QStackedWidget;
  // The pages must be added in the order of the Step values, because showStep() uses the step as
  // the index into this stack.
  pages_->addWidget(buildIntro());
  // This page subscribes to the permissions, so location_ has to exist by now; the initializer
  // list sees to that.
  pages_->addWidget(buildPermissions());
  pages_->addWidget(buildGestures());
  pages_->addWidget(buildDone());
  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(40, 28, 40, 0);
  contentLayout->addWidget(pages_);
  // Takes all spare height, which keeps the divider and the footer at the bottom on every page.
  root->addWidget(content, 1);
  root->addWidget(divider());

  auto* footerRow = new QWidget;
  auto* footerLayout = new QHBoxLayout(footerRow);
  footerLayout->setContentsMargins(16, 16, 16, 16);
  back_ = new QPushButton(QStringLiteral("Voltar"));
  back_->setAutoDefault(false);
  primary_ = new QPushButton;
  primary_->setDefault(true);
  footerLayout->addWidget(back_);
  footerLayout->addStretch(1);
  footerLayout->addWidget(primary_);
  root->addWidget(footerRow);

  connect(back_, &QPushButton::clicked, this, [this] { move(-1); });
  connect(primary_, &QPushButton::clicked, this, [this] {
    // The last step has no page after it, so the click reports the finish instead. Without this
    // branch moved() would return the same step and the button would do nothing.
    if (step_ == Step::done) {
      if (onFinish_) onFinish_();
    } else {
      move(1);
    }
  });
  // Gives the primary button its first title and hides Back on the first page; it needs the pages
  // and both buttons to exist.
  showStep();
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::move(int delta) {
  step_ = moved(step_, delta);
  showStep();
}

// Safe to repeat for the same step, since each call sets the whole visible state from step_ and
// nothing depends on the step before.
void OnboardingView::showStep() {
  pages_->setCurrentIndex(int(step_));
  const Footer f = footer(step_);
  back_->setVisible(f.showsBack);
  primary_->setText(f.primaryTitle);
  primary_->setDefault(true);
  // Back may have held the focus and just been hidden, so the focus is placed anew on each step.
  primary_->setFocus();
  // Asked each time the last step is shown, not while building, because the owner sets
  // statusItemShown after construction. Without a function the status item counts as shown.
  if (step_ == Step::done && doneHint_) doneHint_->setText(doneHint(!statusItemShown || statusItemShown()));
}

// Without a status item the hint must name another way to the settings, or the user would look for
// an icon that is not there.
QString OnboardingView::doneHint(bool statusItemShown) {
  if (statusItemShown) return QStringLiteral("Clique no ícone do Zazur na bandeja do sistema para abrir os Ajustes.");
  return QStringLiteral("Para abrir os Ajustes, abra o Zazur de novo pelo menu de aplicativos.");
}

QString OnboardingView::shownDoneHint() const { return doneHint_ ? doneHint_->text() : QString(); }

QWidget* OnboardingView::buildIntro() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  // This stretch and the equal one at the end share the spare height, which centres the block
  // vertically.
  layout->addStretch(1);
  auto* lockup = new ZazurLockup(palette().color(QPalette::WindowText), std::nullopt);
  // The height is derived from the width of 170, so a new width needs changing in both places.
  lockup->setFixedSize(170, lockup->heightForWidth(170));
  lockup->setAccessibleName({});
  layout->addWidget(lockup, 0, Qt::AlignHCenter);
  layout->addWidget(text(QStringLiteral("O notch, do seu jeito."), title2()), 0, Qt::AlignHCenter);
  auto* bullets = new QWidget;
  // Limits the line length; longer bullet texts wrap within 380 instead of filling the page.
  bullets->setMaximumWidth(380);
  auto* bulletsLayout = new QVBoxLayout(bullets);
  bulletsLayout->setContentsMargins(0, 0, 0, 0);
  bulletsLayout->setSpacing(10);
  bulletsLayout->addWidget(bullet(QStringLiteral("music.note"),
                                  QStringLiteral("A música que está tocando, com capa e controles, direto no notch.")));
  bulletsLayout->addWidget(
      bullet(QStringLiteral("cloud.sun"), QStringLiteral("O clima da sua cidade a um deslize de distância.")));
  bulletsLayout->addWidget(bullet(QStringLiteral("speaker.wave.2"),
                                  QStringLiteral("Avisos de volume, brilho, bateria, AirPods e Foco no lugar dos do "
                                                 "sistema.")));
  layout->addWidget(bullets, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return page;
}

QWidget* OnboardingView::buildPermissions() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addStretch(1);
  layout->addWidget(title(QStringLiteral("Permissões"),
                          QStringLiteral("Cada uma liga uma parte do Zazur. Dá para mudar depois nos ajustes "
                                         "do desktop.")));
  // The button only starts the request. The row reads the outcome from isGranted, so a refusal
  // leaves the button in place for another try.
  layout->addWidget(permissionRow(
      QStringLiteral("accessibility"), QStringLiteral("Acessibilidade"),
      QStringLiteral("Para mostrar o volume e o brilho do Zazur no lugar dos avisos do sistema."),
      accessibility_.isGranted, [this] { accessibility_.prompt(); }));
  // The request goes through the manager inside location_, the object whose isGranted this row
  // follows.
  layout->addWidget(permissionRow(QStringLiteral("location"), QStringLiteral("Localização"),
                                  QStringLiteral("Para o clima da sua cidade. Só uma posição arredondada sai do Mac."),
                                  location_->isGranted,
                                  [this] { location_->manager().requestWhenInUseAuthorization(); }));
  // The system-audio row is informational: no mark, no button.
  auto* audio = new QWidget;
  // Margins, spacing and symbol width repeat those of permissionRow(), so this row lines up with
  // the two above it.
  auto* audioLayout = new QHBoxLayout(audio);
  audioLayout->setContentsMargins(0, 0, 0, 0);
  audioLayout->setSpacing(12);
  auto* symbol = new SymbolLabel(QStringLiteral("waveform"), title3Size, secondaryColor(), 28);
  symbol->setAccessibleName(QStringLiteral("Áudio do sistema"));
  audioLayout->addWidget(symbol, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(text(QStringLiteral("Áudio do sistema"), headline()));
  texts->addWidget(text(QStringLiteral("Vem do servidor de som da sessão, sem permissão a pedir."), callout(),
                        secondaryColor(), true));
  audioLayout->addLayout(texts, 1);
  layout->addWidget(audio);
  layout->addStretch(1);
  return page;
}

// Creates both the mark and the button and lets `granted` decide which one shows, so a permission
// given or withdrawn while the page is open swaps them without rebuilding the row.
QWidget* OnboardingView::permissionRow(const QString& symbol, const QString& name, const QString& detail,
                                       Published<bool>& granted, std::function<void()> action) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new SymbolLabel(symbol, title3Size, palette().color(QPalette::WindowText), 28), 0,
                    Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(text(name, headline()));
  texts->addWidget(text(detail, callout(), secondaryColor(), true));
  layout->addLayout(texts, 1);
  auto* mark = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), title3Size, Design::systemGreen());
  mark->setAccessibleName(QStringLiteral("Permitido"));
  // Both permission rows use the same object names, so a lookup by name has to start from the row,
  // not from the view.
  mark->setObjectName(QStringLiteral("granted"));
  auto* button = new QPushButton(QStringLiteral("Permitir…"));
  button->setAutoDefault(false);
  button->setObjectName(QStringLiteral("request"));
  // The view is the connection's context object, so the action, which captures the view, is not
  // called after the view is gone.
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  layout->addWidget(mark, 0, Qt::AlignTop);
  layout->addWidget(button, 0, Qt::AlignTop);
  // Follows the permission's published state for as long as the view lives.
  subscriptions_ += granted.subscribe([mark, button](bool isGranted) {
    mark->setVisible(isGranted);
    button->setVisible(!isGranted);
  });
  return row;
}

// Fixed text only: nothing on this page follows state, so no pointer into it is kept.
QWidget* OnboardingView::buildGestures() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addStretch(1);
  layout->addWidget(title(QStringLiteral("Como usar"), QStringLiteral("Tudo acontece em volta do notch.")));
  layout->addWidget(
      bullet(QStringLiteral("cursorarrow.motionlines"), QStringLiteral("Passe o mouse no notch para abri-lo.")));
  layout->addWidget(bullet(QStringLiteral("hand.draw"),
                           QStringLiteral("Deslize dois dedos para os lados para trocar entre o player e o clima.")));
  layout->addWidget(bullet(QStringLiteral("forward.fill"),
                           QStringLiteral("Com o notch fechado e música tocando, o deslize pula para a próxima "
                                          "música ou volta.")));
  layout->addStretch(1);
  return page;
}

QWidget* OnboardingView::buildDone() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addStretch(1);
  layout->addWidget(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 48, Design::systemGreen()), 0,
                    Qt::AlignHCenter);
  layout->addWidget(text(QStringLiteral("Tudo pronto"), title2()), 0, Qt::AlignHCenter);
  // Starts with the wording for a visible status item; showStep() replaces it on arrival at this
  // step, through the pointer kept in doneHint_.
  auto* hint = text(doneHint(true), body(), secondaryColor(), true);
  hint->setAlignment(Qt::AlignHCenter);
  doneHint_ = hint;
  layout->addWidget(hint);
  layout->addStretch(1);
  return page;
}

// Receives the keys that the focused child did not take. Return and keypad Enter then act as a
// click on the primary button, so they follow the same path as the mouse, including the finish on
// the last step. Other keys go on to the base class.
void OnboardingView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    primary_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace zazur
