/*
 * Builds the settings forms for battery, Focus and weather notices. Each model registers the store
 * with watch() when constructed, and its form() turns the values of that moment into rows. A row's
 * callback writes the new value straight back to the store, without passing through the model. The
 * callbacks hold a plain pointer to the store, so the store must outlive the forms made here.
 */
#include "Zazur/settings/PaneModels.h"
#include "Zazur/settings/SettingsPane.h"
#include "Zazur/shell/SettingsStore.h"

namespace zazur {

BatteryPaneModel::BatteryPaneModel(SettingsStore& settings, QObject* parent) : PaneModel(parent), settings_(settings) {
  watch(settings_);
}

PaneForm BatteryPaneModel::form() const {
  // settings_ is a reference, so even this const method gets a pointer it can write through. The
  // callbacks copy the pointer, because they run after form() has returned and its locals are
  // gone.
  SettingsStore* s = &settings_;
  PaneForm form;
  form.sections.push_back(
      {QString(),
       {overlayToggle(QStringLiteral("Avisar ao ligar ou tirar o carregador"), OverlayKind::battery, *s),
        overlayToggle(QStringLiteral("Avisar quando o Modo de Pouca Energia mudar"), OverlayKind::lowPower, *s),
        enumPicker<BatteryIconStyle>(FormRow::Kind::segmented, QStringLiteral("Ícone"),
                                     {{BatteryIconStyle::color, QStringLiteral("Colorido")},
                                      {BatteryIconStyle::white, QStringLiteral("Branco")}},
                                     s->batteryIconStyle(), [s](BatteryIconStyle v) { s->batteryIconStyle = v; }),
        durationRow(s->batteryDuration(), [s](double v) { s->batteryDuration = v; })},
       QStringLiteral("Colorido: verde na tomada, amarelo com 20% ou menos e vermelho com 10% ou menos. Branco: o "
                      "ícone branco de bateria, como o do painel do desktop.")});
  return form;
}

FocusPaneModel::FocusPaneModel(SettingsStore& settings, QObject* parent) : PaneModel(parent), settings_(settings) {
  watch(settings_);
}

// Focus is left out because form() gives it a row of its own, and volume and brightness because
// they stay visible during a Focus, as the footer tells the user. The rest keep the order of
// allCases, so a kind added to the enum is offered here unless it is excluded too.
std::vector<OverlayKind> FocusPaneModel::offeredKinds() {
  std::vector<OverlayKind> kinds;
  for (OverlayKind kind : allCases<OverlayKind>())
    if (kind != OverlayKind::focus && kind != OverlayKind::volume && kind != OverlayKind::brightness)
      kinds.push_back(kind);
  return kinds;
}

PaneForm FocusPaneModel::form() const {
  SettingsStore* s = &settings_;
  PaneForm form;
  form.sections.push_back(
      {QString(), {overlayToggle(QStringLiteral("Avisar quando um Foco ligar ou desligar"), OverlayKind::focus, *s)}, {}});
  // The rows are filled in by the loop below; the section is copied into the form after it, so
  // rows added later than that push_back would be lost.
  FormSection during{QStringLiteral("Durante o Foco, mostrar também"), {},
                     QStringLiteral("Os avisos desligados aqui ficam escondidos enquanto um Foco estiver ativo; volume "
                                    "e brilho sempre aparecem, porque respondem às teclas. O Foco é lido da pasta "
                                    "~/Library/DoNotDisturb/DB da sua pasta pessoal; sem ela, ou sem acesso a ela, "
                                    "nenhum Foco é detectado.")};
  for (OverlayKind kind : offeredKinds()) {
    // kind is captured by value, since the loop variable is gone when the user flips the switch.
    FormRow row = toggleRow(label(kind), s->overlaysDuringFocus().contains(kind), [s, kind](bool on) {
      // The set is read again at the moment of the click, not taken from when the form was built.
      // Two switches flipped in one form therefore add up: from an empty set, battery and then
      // lowPower leave both in it.
      OverlayKindSet kinds = s->overlaysDuringFocus();
      if (on) kinds.insert(kind);
      else kinds.erase(kind);
      // The edits above touch a local copy; this assignment of the whole set is what changes the
      // setting.
      s->overlaysDuringFocus = kinds;
    });
    row.symbol = symbolName(kind);
    during.rows.push_back(row);
  }
  form.sections.push_back(during);
  return form;
}

WeatherPaneModel::WeatherPaneModel(SettingsStore& settings, QObject* parent) : PaneModel(parent), settings_(settings) {
  watch(settings_);
}

PaneForm WeatherPaneModel::form() const {
  SettingsStore* s = &settings_;
  PaneForm form;
  // The location switches are independent: neither is disabled by the other's state. The footer
  // asks SettingsPanes for the name of the IP location service, so the name is not repeated in
  // this text.
  form.sections.push_back(
      {QString(),
       {toggleRow(QStringLiteral("Visual detalhado"), s->weatherAlternateLayout(),
                  [s](bool on) { s->weatherAlternateLayout = on; }),
        enumPicker<IdlePillContent>(FormRow::Kind::menu, QStringLiteral("Na pílula sem música"),
                                    {{IdlePillContent::nothing, QStringLiteral("Nada")},
                                     {IdlePillContent::weather, QStringLiteral("Clima")},
                                     {IdlePillContent::aiUsage, QStringLiteral("Consumo de IA")}},
                                    s->idlePillContent(), [s](IdlePillContent v) { s->idlePillContent = v; }),
        toggleRow(QStringLiteral("Localização precisa"), s->preciseLocation(),
                  [s](bool on) { s->preciseLocation = on; }),
        toggleRow(QStringLiteral("Localização pelo IP quando a localização estiver negada"), s->weatherIPFallback(),
                  [s](bool on) { s->weatherIPFallback = on; })},
       QStringLiteral("O clima aparece ao deslizar para o lado no notch aberto. Sem a localização precisa, só uma "
                      "posição arredondada (cerca de 1 km) sai do Mac. Com ela, a posição vai com cerca de 10 m de "
                      "precisão ao Open-Meteo; o nome da cidade vem de uma tabela de lugares instalada com o Zazur, sem "
                      "enviar nada. Com a localização pelo IP, se "
                      "o Zazur não tiver acesso à localização, o seu endereço IP é enviado ao ") +
           SettingsPanes::ipLocationServiceName() + QStringLiteral(" para descobrir a cidade aproximada.")});
  return form;
}

}  // namespace zazur
