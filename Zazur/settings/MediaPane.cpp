/*
 * Turns the player settings into a form of four sections: source, appearance, behaviour and live
 * visualizer. Each row pairs the value read from the store with a callback that writes the new one
 * back. Nothing is cached between calls, so a row that depends on another setting comes or goes
 * with the next build, which a listener can start when the model emits changed().
 */
#include "Zazur/settings/PaneModels.h"
#include "Zazur/shell/SettingsStore.h"

namespace zazur {

MediaPaneModel::MediaPaneModel(SettingsStore& settings, QObject* parent) : PaneModel(parent), settings_(settings) {
  // The store is the sole input of this form, so watching it is enough; a value taken from
  // elsewhere would need its own call to setNeedsUpdate().
  watch(settings_);
}

PaneForm MediaPaneModel::form() const {
  // The callbacks keep this raw pointer and run after form() has returned, so the store must
  // outlive the form.
  SettingsStore* s = &settings_;
  using K = FormRow::Kind;
  PaneForm form;
  // The initialiser is positional: title, rows, footer. Title and footer are both strings, so
  // swapping them would still compile.
  form.sections.push_back(
      {QString(),
       {enumPicker<PlayerPreference>(K::menu, QStringLiteral("Fonte"),
                                     {{PlayerPreference::automatic, QStringLiteral("Qualquer app")},
                                      {PlayerPreference::music, QStringLiteral("Apple Music")},
                                      {PlayerPreference::spotify, QStringLiteral("Spotify")}},
                                     s->playerPreference(), [s](PlayerPreference p) { s->playerPreference = p; })},
       QStringLiteral("Com “Qualquer app”, o notch mostra o que estiver tocando em qualquer player do desktop que "
                      "fale MPRIS: Spotify, VLC, Rhythmbox, YouTube, Netflix e outros sites no Firefox ou no Chrome. "
                      "Sem capa, aparece o ícone do app.")});

  // Built as a named section rather than inline because one of its rows is conditional.
  FormSection look{QStringLiteral("Aparência"), {},
                   QStringLiteral("Capa cheia é um player menor, de vidro escuro com a capa da música ao fundo; Vidro "
                                  "usa o vidro transparente. O botão da direita sempre troca a saída de áudio. "
                                  "Favoritar usa o favorito do Music; nos outros apps, o Zazur guarda a lista dele "
                                  "neste Mac.")};
  // The callback receives the enum value itself, not a menu position, so it needs no range check
  // like the display menu's.
  look.rows.push_back(enumPicker<PlayerStyle>(K::segmented, QStringLiteral("Estilo do player"),
                                              {{PlayerStyle::classic, QStringLiteral("Clássico")},
                                               {PlayerStyle::fullArt, QStringLiteral("Capa cheia")},
                                               {PlayerStyle::glass, QStringLiteral("Vidro")}},
                                              s->playerStyle(), [s](PlayerStyle v) { s->playerStyle = v; }));
  look.rows.push_back(toggleRow(QStringLiteral("Cor da capa nos controles"), s->tintControls(),
                                [s](bool on) { s->tintControls = on; }));
  look.rows.push_back(enumPicker<PlayerLeftButton>(K::menu, QStringLiteral("Botão esquerdo"),
                                                   {{PlayerLeftButton::favorite, QStringLiteral("Favoritar")},
                                                    {PlayerLeftButton::shuffle, QStringLiteral("Aleatório")},
                                                    {PlayerLeftButton::openApp, QStringLiteral("Abrir o app")}},
                                                   s->leftButton(), [s](PlayerLeftButton v) { s->leftButton = v; }));
  // Offered just while the left button is the favourite one. Otherwise the row is left out and its
  // setting stays as it was, so choosing favourite again restores it.
  if (s->leftButton() == PlayerLeftButton::favorite)
    look.rows.push_back(toggleRow(QStringLiteral("Coração na cor da música"), s->heartMatchesSongColor(),
                                  [s](bool on) { s->heartMatchesSongColor = on; }));
  // Copies the section, so the conditional row has to be added before this.
  form.sections.push_back(look);

  // The label takes its number from pauseBehaviorDelay instead of repeating it. int() drops a
  // fraction, so a delay of 2.5 would read as 2; keep it in whole seconds.
  const QString afterDelay = QStringLiteral("Após %1 s").arg(int(pauseBehaviorDelay));
  form.sections.push_back(
      {QStringLiteral("Comportamento"),
       {enumPicker<PauseBehavior>(K::menu, QStringLiteral("Esconder o player ao pausar"),
                                  {{PauseBehavior::instantly, QStringLiteral("Na hora")},
                                   {PauseBehavior::afterDelay, afterDelay},
                                   {PauseBehavior::never, QStringLiteral("Nunca")}},
                                  s->pauseBehavior(), [s](PauseBehavior v) { s->pauseBehavior = v; }),
        toggleRow(QStringLiteral("Mostrar aviso ao trocar de música"), s->sneakPeekOnTrackChange(),
                  [s](bool on) { s->sneakPeekOnTrackChange = on; })},
       QStringLiteral("O aviso expande o notch por alguns segundos sempre que uma nova faixa começar a tocar.")});

  form.sections.push_back(
      {QString(),
       {toggleRow(QStringLiteral("Visualizador de áudio ao vivo"), s->liveWaveform(),
                  [s](bool on) { s->liveWaveform = on; })},
       QStringLiteral("As barras acompanham o som que sai pelo servidor de som da sessão (PulseAudio ou PipeWire). "
                      "O Zazur só mede o volume, não grava nem guarda áudio. Sem servidor de som, as barras ficam "
                      "paradas.")});
  return form;
}

}  // namespace zazur
