/*
 * Shows the state of face unlocking and offers buttons that hand the real work to functions
 * supplied by the host. refresh() asks the host for three flags and requests a new form, and
 * form() reads just those stored flags. Refreshes come from the pane appearing, from two
 * notifications and from the application becoming active. The model itself changes neither the
 * setup nor the session.
 */
#include "Zazur/settings/PaneModels.h"
#include "core/shell/MainThread.h"
#include "core/shell/NotificationCenter.h"

#include <QGuiApplication>
#include <QPointer>

namespace zazur {

FaceIDPaneModel::FaceIDPaneModel(const SettingsServices& services, QObject* parent)
    : PaneModel(parent), host_(services.faceID) {
  // The observers hold a QPointer instead of this, so a notification that arrives after the model
  // is gone finds null and does nothing.
  QPointer<FaceIDPaneModel> self = this;
  auto& center = NotificationCenter::defaultCenter();
  // The session changes on whichever thread changed the key: refresh on main.
  subscriptions_ += center.observe(sessionDidChangeNotification, [self](const Notification&) {
    // The pointer is tested inside the posted step, because the model may be destroyed between
    // posting and running.
    postToMain(self, [self] {
      if (self) self->refresh();
    });
  });
  // This one refreshes directly, without a hop to the main thread, so the notification has to be
  // posted there.
  subscriptions_ += center.observe(stateDidChangeNotification, [self](const Notification&) {
    if (self) self->refresh();
  });
  // The cast gives null when there is no GUI application, and the connection is then left out.
  // Becoming active again triggers a reading because the state may have changed while the user was
  // elsewhere.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) refresh();
    });
}

void FaceIDPaneModel::appeared() { refresh(); }

// A host function that is not set counts as false, so an empty host shows the pane as not
// configured. The flags are taken together here so that one form is built from one reading.
void FaceIDPaneModel::refresh() {
  isSetUp_ = host_.isSetUp && host_.isSetUp();
  isEnabled_ = host_.isEnabled && host_.isEnabled();
  isSessionUnlocked_ = host_.isSessionUnlocked && host_.isSessionUnlocked();
  setNeedsUpdate();
}

PaneForm FaceIDPaneModel::form() const {
  PaneForm form;
  FormRow warning = textRow(QStringLiteral(
      "O Face ID usa a câmera comum do Mac, que é menos segura que a sua senha: ele recusa uma foto impressa ou na tela "
      "de um celular, mas um vídeo seu pode enganá-lo. A sua senha fica criptografada neste Mac e é digitada na tela "
      "de login. Use só se aceitar esse risco."), false);
  warning.symbol = QStringLiteral("exclamationmark.triangle.fill");
  warning.symbolTint = warningOrange();
  form.sections.push_back({QString(), {warning}, {}});

  // The callbacks own copies of the host's functions, so pressing a button does not reach back
  // into this model.
  auto open = host_.open;
  auto unlock = host_.unlockSession;
  FormSection state;
  // Before setup there is a single action, disabled if the host cannot open anything. After setup,
  // the enabled state and the session are shown separately, since the feature can be on while its
  // session is still locked.
  if (!isSetUp_) {
    state.rows.push_back(textRow(QStringLiteral("Ainda não configurado."), true));
    state.rows.push_back(buttonRow(QStringLiteral("Configurar Face ID…"), [open] {
      if (open) open();
    }, bool(open), FormRow::ButtonStyle::prominent));
    state.footer = QStringLiteral(
        "A configuração aparece no notch: permissões (câmera e Acessibilidade), o rosto em 9 posições e a sua senha de "
        "login. Depois, quando o Mac bloquear ou a tela acordar, o Zazur procura o seu rosto e desbloqueia.");
  } else {
    FormRow enabled = valueRow(QStringLiteral("Face ID"), isEnabled_ ? QStringLiteral("Ligado") : QStringLiteral("Desligado"));
    enabled.valueSymbol = isEnabled_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("pause.circle.fill");
    enabled.valueTint = isEnabled_ ? successGreen() : QColor();
    state.rows.push_back(enabled);
    if (isSessionUnlocked_) {
      FormRow session = valueRow(QStringLiteral("Sessão"), QStringLiteral("Ativa"));
      session.valueSymbol = QStringLiteral("lock.open.fill");
      session.valueTint = successGreen();
      state.rows.push_back(session);
    } else {
      // A locked session turns the row into a button with the same "Sessão" label, so the line
      // keeps its place when the state changes.
      FormRow session = buttonRow(QStringLiteral("Ativar com a senha"), [unlock] {
        if (unlock) unlock();
      });
      session.label = QStringLiteral("Sessão");
      state.rows.push_back(session);
    }
    state.rows.push_back(buttonRow(QStringLiteral("Abrir ajustes do Face ID…"), [open] {
      if (open) open();
    }, true, FormRow::ButtonStyle::prominent));
    state.footer = QStringLiteral(
        "A sessão é liberada com a sua senha de login quando o Zazur abre e volta a travar sozinha depois do tempo escolhido nos "
        "ajustes do Face ID. Com ela travada, o rosto não desbloqueia. Nos ajustes do Face ID ficam os gatilhos (ao "
        "bloquear, ao acordar, na barra de espaço), a câmera, a detecção de vida, o rosto e a senha.");
  }
  form.sections.push_back(state);
  FormRow model = textRow(QStringLiteral("O reconhecimento usa o modelo ArcFace da InsightFace e roda só neste Mac."), true);
  model.caption = true;
  form.sections.push_back({QString(), {model}, {}});
  return form;
}

}  // namespace zazur
