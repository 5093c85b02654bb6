/*
 * Builds the form for the volume and brightness notices: one section hides the system's own
 * notices, the other shapes the application's. The form is a snapshot of the store, while its rows
 * carry callbacks that write back to the store. A change in the store or in the Accessibility
 * permission asks for a new form, which is how rows that depend on other settings come and go.
 */
#include "Zazur/settings/AccessibilityPermission.h"
#include "Zazur/settings/PaneModels.h"
#include "Zazur/shell/SettingsStore.h"

namespace zazur {

SensoryPaneModel::SensoryPaneModel(const SettingsServices& services, QObject* parent)
    : PaneModel(parent), services_(services), settings_(*services.settings) {
  watch(settings_);
  // The permission lives outside the store, so it needs its own subscription to make the warning
  // row appear or vanish. The first call is skipped because it reports no change.
  if (services_.accessibility)
    subscriptions_ += services_.accessibility->isGranted.subscribe(skipFirst<bool>([this](const bool&) { setNeedsUpdate(); }));
}

PaneForm SensoryPaneModel::form() const {
  // The callbacks below capture this pointer by value and outlive the call, so the store must
  // outlive the form's rows.
  SettingsStore* s = &settings_;
  using K = FormRow::Kind;
  PaneForm form;
  const OverlayKindSet& enabled = s->enabledOverlays();
  const bool volumeOn = enabled.contains(OverlayKind::volume);
  const bool brightnessOn = enabled.contains(OverlayKind::brightness);

  FormSection hide{QString(), {},
                   QStringLiteral("O Zazur recebe as teclas, aplica a mudança e mostra só o aviso dele. Option+Shift "
                                  "ajusta em passos menores. Só dá para esconder o aviso do sistema com o aviso do Zazur "
                                  "ligado (Mostrar o volume ou o brilho, abaixo).")};
  // The last argument keeps the row usable while the application's own volume notice is on, or
  // while hiding is already on. With the notice off and hiding on, the user can still switch
  // hiding off; after that the row is disabled until the notice is back.
  hide.rows.push_back(toggleRow(QStringLiteral("Esconder o aviso de volume do sistema"), s->replaceSystemHUD(),
                                [s](bool on) { s->replaceSystemHUD = on; }, volumeOn || s->replaceSystemHUD()));
  hide.rows.push_back(toggleRow(QStringLiteral("Esconder o aviso de brilho do sistema"), s->replaceBrightnessHUD(),
                                [s](bool on) { s->replaceBrightnessHUD = on; },
                                brightnessOn || s->replaceBrightnessHUD()));
  // Without the permission service this is false, so the warning shows as if access were denied.
  const bool trusted = services_.accessibility && services_.accessibility->isGranted();
  if ((s->replaceSystemHUD() || s->replaceBrightnessHUD()) && !trusted) {
    AccessibilityPermission* permission = services_.accessibility;
    platform::Workspace* workspace = services_.workspace;
    // The button captures the two service pointers rather than the model. With a workspace it goes
    // through requestTrust, without one it falls back to prompt, and without the permission
    // service it does nothing.
    FormRow warning = buttonRow(QStringLiteral("Abrir Ajustes…"), [permission, workspace] {
      if (permission && workspace) permission->requestTrust(*workspace);
      else if (permission) permission->prompt();
    });
    warning.label = QStringLiteral("Precisa de permissão de Acessibilidade");
    warning.symbol = QStringLiteral("exclamationmark.triangle.fill");
    warning.tint = warningOrange();
    hide.rows.push_back(warning);
  }
  // The section is copied into the form here, so its rows must all be added before this line.
  form.sections.push_back(hide);

  FormSection notice{QStringLiteral("Aviso"), {},
                     QStringLiteral("Com a barra na cor da música, ela usa a cor da capa enquanto uma música toca. No "
                                    "estilo notch, Ícone mostra o símbolo do alto-falante ou da tela; Nome mostra "
                                    "\"Volume\" ou \"Brilho\" escrito.")};
  notice.rows.push_back(overlayToggle(QStringLiteral("Mostrar o volume"), OverlayKind::volume, *s));
  notice.rows.push_back(overlayToggle(QStringLiteral("Mostrar o brilho"), OverlayKind::brightness, *s));
  notice.rows.push_back(enumPicker<HUDStyle>(K::segmented, QStringLiteral("Estilo"),
                                             {{HUDStyle::notch, QStringLiteral("Notch")},
                                              {HUDStyle::edge, QStringLiteral("Lateral")}},
                                             s->hudStyle(), [s](HUDStyle v) { s->hudStyle = v; }));
  // The style decides which row follows: the edge style has a side to choose, the notch style a
  // label. The setting of the hidden row keeps its value in the store.
  if (s->hudStyle() == HUDStyle::edge)
    notice.rows.push_back(toggleRow(QStringLiteral("Mostrar no lado direito"), s->hudOnRightSide(),
                                    [s](bool on) { s->hudOnRightSide = on; }));
  else
    notice.rows.push_back(enumPicker<HUDLabel>(K::segmented, QStringLiteral("Rótulo"),
                                               {{HUDLabel::icon, QStringLiteral("Ícone")},
                                                {HUDLabel::name, QStringLiteral("Nome")}},
                                               s->hudLabel(), [s](HUDLabel v) { s->hudLabel = v; }));
  notice.rows.push_back(toggleRow(QStringLiteral("Barra na cor da música"), s->volumeColorMatch(),
                                  [s](bool on) { s->volumeColorMatch = on; }));
  notice.rows.push_back(durationRow(s->sensoryDuration(), [s](double v) { s->sensoryDuration = v; }));
  form.sections.push_back(notice);
  return form;
}

}  // namespace zazur
