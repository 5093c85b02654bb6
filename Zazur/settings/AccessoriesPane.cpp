/*
 * Describes the accessories pane as data: three sections of rows, each pairing a value read from
 * the settings store with a callback that writes the user's choice back. The style section also
 * supplies a factory for its own widget, the tiles, which work on the same store.
 */
#include "Zazur/settings/AccessoryStylePreview.h"
#include "Zazur/settings/PaneModels.h"
#include "Zazur/shell/SettingsStore.h"

#include <QHBoxLayout>

namespace zazur {

AccessoriesPaneModel::AccessoriesPaneModel(SettingsStore& settings, QObject* parent)
    : PaneModel(parent), settings_(settings) {
  watch(settings_);
}

PaneForm AccessoriesPaneModel::form() const {
  // The callbacks copy this pointer and run after form() has returned, so the store must outlive
  // every form made here.
  SettingsStore* s = &settings_;
  PaneForm form;
  // Takes the row by value and returns it with its second line filled in, so a row builder's
  // result can be wrapped in place.
  auto twoLine = [](FormRow row, const QString& detail) {
    row.detail = detail;
    return row;
  };
  form.sections.push_back(
      {QString(),
       {twoLine(overlayToggle(QStringLiteral("Avisar ao conectar"), OverlayKind::airPods, *s),
                QStringLiteral("AirPods, Beats e outros fones")),
        twoLine(overlayToggle(QStringLiteral("Avisar ao trocar a saída de áudio"), OverlayKind::audioOutput, *s),
                QStringLiteral("Mostra o alto-falante ou fone que passou a tocar o som")),
        twoLine(overlayToggle(QStringLiteral("Avisar ao trocar o modo de escuta"), OverlayKind::listeningMode, *s),
                QStringLiteral("Cancelamento de ruído, Transparência, Adaptativo, Desligado")),
        twoLine(overlayToggle(QStringLiteral("Mouse, teclado e trackpad"), OverlayKind::peripheral, *s),
                QStringLiteral("Magic Mouse, Keyboard e Trackpad: ao conectar e com bateria baixa (20% e 10%)")),
        durationRow(s->accessoryDuration(), [s](double v) { s->accessoryDuration = v; })},
       {}});

  // The styles are listed by hand here, while the tiles go through allCases: a new style has to be
  // added to this list too.
  FormRow tiles = enumPicker<AccessoryAlertStyle>(
      FormRow::Kind::hosted, QStringLiteral("Estilo do aviso"),
      {{AccessoryAlertStyle::beside, label(AccessoryAlertStyle::beside)},
       {AccessoryAlertStyle::spotlight, label(AccessoryAlertStyle::spotlight)},
       {AccessoryAlertStyle::compact, label(AccessoryAlertStyle::compact)}},
      s->accessoryAlertStyle(), [s](AccessoryAlertStyle v) { s->accessoryAlertStyle = v; });
  tiles.stretch = true;
  // Each call makes new tiles under the parent it is given, which then owns them.
  tiles.makeWidget = [s](QWidget* parent) -> QWidget* { return new AccessoryStyleTiles(*s, parent); };
  form.sections.push_back(
      {QStringLiteral("Estilo do aviso"),
       {tiles},
       QStringLiteral("Ao lado e Destaque abrem o notch com o fone (ou o periférico) e cada bateria que o sistema "
                      "informa; Compacto fica nas laterais do notch com a menor bateria. Com o notch aberto, o aviso "
                      "vai para as laterais.")});

  // The Focus switch shows a stored setting that is not itself a bool: isOn reduces it to on or
  // off, and setting() works out the new value from the switch and the value stored at the moment
  // of the press, not the one read when the form was built.
  form.sections.push_back(
      {QString(),
       {twoLine(toggleRow(QStringLiteral("Fone no player"), s->headphoneInPlayer(),
                          [s](bool on) { s->headphoneInPlayer = on; }),
                QStringLiteral("Mostra o fone que está tocando, em metal animado, no player")),
        twoLine(toggleRow(QStringLiteral("Avisar durante o Foco"), AccessoryFocus::isOn(s->overlaysDuringFocus()),
                          [s](bool on) { s->overlaysDuringFocus = AccessoryFocus::setting(on, s->overlaysDuringFocus()); }),
                QStringLiteral("Mostra os avisos de fone mesmo com um Foco ligado"))},
       {}});
  return form;
}

}  // namespace zazur
