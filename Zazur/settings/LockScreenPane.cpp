/*
 * Builds the lock screen settings as plain data: form() reads the store into rows, and the
 * editable rows carry callbacks that write back to it. The model listens to two sources, the
 * settings store and the connected displays, and both end in the same queued changed() signal,
 * after which a listener can ask for a new form. Dependencies between settings are worked out
 * afresh on each build, as enabled flags or as rows left out. Callbacks hold a raw pointer to the
 * store, so the store has to outlive the forms built here.
 */
#include "Zazur/settings/PaneModels.h"

#include "Zazur/lockscreen/LockScreenDisplay.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/Screens.h"

namespace zazur {

namespace {

// The connected displays in the system's order; screens without a display
// number or UUID are skipped.
std::vector<LockScreenDisplay::Option> displayOptions(platform::Screens* screens) {
  // A null Screens gives an empty list, so the display menu then offers just its automatic entry.
  return screens ? LockScreenDisplay::options(*screens) : std::vector<LockScreenDisplay::Option>{};
}

}  // namespace

// services.settings is dereferenced here and must not be null, while services.screens may be.
LockScreenPaneModel::LockScreenPaneModel(const SettingsServices& services, QObject* parent)
    : PaneModel(parent), services_(services), settings_(*services.settings) {
  watch(settings_);
  // Displays are not part of the store, so watch() would not notice one being plugged in. The
  // callback captures this, so it must not run after the model is gone.
  if (services_.screens) screensChanged_ = services_.screens->observeChanges([this] { setNeedsUpdate(); });
}

// Any layout other than island gets the player text. The clip paragraph is appended for both,
// because it tells the user which track data is sent out and where; keep it in step with what the
// clip search sends.
QString LockScreenPaneModel::footer(LockScreenLayout layout) {
  const QString island = QStringLiteral(
      "Só uma ilha de vidro no meio da tela, com a música. Clique nela para ver os controles e a letra; clique na capa "
      "para abri-la com o clipe atrás e a letra ao lado. Experimental: pode parar de funcionar numa atualização do "
      "desktop.");
  const QString player = QStringLiteral(
      "A tela bloqueada vira o player, com capa, controles e letra. Clique na capa para abri-la com o clipe atrás e a "
      "letra ao lado. Experimental: pode parar de funcionar numa atualização do desktop.");
  const QString video = QStringLiteral(
      "Com o fundo Clipe, o clipe da música toca sem som atrás do player: é a prévia oficial do clipe no catálogo da "
      "Apple. Para achá-lo, o artista e o título da música (só do Music e do Spotify) e o país da sua região são "
      "enviados à Apple (busca do iTunes), e o vídeo é baixado dos servidores da Apple. Sem clipe, fica a Aurora.");
  return (layout == LockScreenLayout::island ? island : player) + QLatin1Char(' ') + video;
}

PaneForm LockScreenPaneModel::form() const {
  // settings_ is a reference, so this const method can still hand out a mutable pointer. The
  // callbacks copy that pointer and run after form() has returned.
  SettingsStore* s = &settings_;
  using K = FormRow::Kind;
  // The pointer to member names the setting once for both reading and writing, so a row can't show
  // one setting and change another. It is captured by value because this lambda's own parameters
  // are gone when the row is toggled.
  auto flag = [s](const QString& label, Published<bool> SettingsStore::*member, bool enabled) {
    return toggleRow(label, (s->*member)(), [s, member](bool on) { s->*member = on; }, enabled);
  };
  auto slider = [s](const QString& label, Published<double> SettingsStore::*member, double lo, double hi, double step,
                    const QString& loLabel, const QString& hiLabel, bool enabled) {
    // The same bounds go to the row and to snapped(), so a stored value can't fall outside the
    // range shown. A step of 0 turns rounding off and leaves just the clamp.
    FormRow row = sliderRow(label, (s->*member)(), lo, hi, step, QString(),
                            [s, member, lo, hi, step](double v) { s->*member = snapped(v, lo, hi, step); }, enabled);
    row.minimumLabel = loLabel;
    row.maximumLabel = hiLabel;
    return row;
  };

  // Master switch for the rows below that receive it: they stay in the form but disabled, and keep
  // their stored values. Its own row passes true instead, otherwise it could not be turned on
  // again.
  const bool on = s->systemLockScreenWidgetsEnabled();
  const bool lyrics = s->lyricsOnLockScreen();
  PaneForm form;
  FormSection main{QString(), {}, footer(s->lockScreenLayout())};
  main.rows.push_back(flag(QStringLiteral("Mostrar o Zazur na tela bloqueada"), &SettingsStore::systemLockScreenWidgetsEnabled, true));
  main.rows.push_back(enumPicker<LockScreenLayout>(K::segmented, QStringLiteral("Na tela bloqueada"),
                                                   {{LockScreenLayout::player, QStringLiteral("Player completo")},
                                                    {LockScreenLayout::island, QStringLiteral("Só a ilha")}},
                                                   s->lockScreenLayout(), [s](LockScreenLayout v) { s->lockScreenLayout = v; },
                                                   on));
  main.rows.push_back(enumPicker<LockScreenPreset>(K::segmented, QStringLiteral("Fundo"),
                                                   {{LockScreenPreset::aurora, QStringLiteral("Aurora")},
                                                    {LockScreenPreset::musicVideo, QStringLiteral("Clipe")},
                                                    {LockScreenPreset::clear, QStringLiteral("Papel de parede")}},
                                                   s->lockScreenPreset(), [s](LockScreenPreset v) { s->lockScreenPreset = v; },
                                                   on));
  main.rows.push_back(flag(QStringLiteral("Letra na tela de bloqueio"), &SettingsStore::lyricsOnLockScreen, on));
  // Needs both switches: with the lyrics row off, this one is disabled even while the master
  // switch is on.
  main.rows.push_back(flag(QStringLiteral("Letra palavra por palavra"), &SettingsStore::syllableLyrics, on && lyrics));

  const auto displays = displayOptions(services_.screens);
  // names and ids are filled in parallel, so a menu index is also the index of the id to store.
  // Entry 0 is the automatic choice and display n sits at n + 1; add or skip entries in both lists
  // together.
  QStringList names{QStringLiteral("Automática")};
  QStringList ids{QString()};
  for (const auto& d : displays) {
    names << d.name;
    ids << d.id;
  }
  // indexOf gives -1 when the stored display is not among the connected ones. The stored id is
  // left alone, so the display is selected again once it is back.
  const int selected = int(ids.indexOf(s->lockScreenDisplay()));
  main.rows.push_back(pickerRow(K::menu, QStringLiteral("Tela"), names, selected,
                                [s, ids](int index) {
                                  // ids was captured by value, so the index is resolved against
                                  // the list this menu was built from, even if displays have
                                  // changed since. The check keeps -1 and other stray indexes from
                                  // reaching the list.
                                  if (index >= 0 && index < ids.size()) s->lockScreenDisplay = ids[index];
                                },
                                on));

  // These rows are for the full player. With the island they are left out of the form, but their
  // settings are not reset, so switching back shows the earlier choices.
  if (s->lockScreenLayout() == LockScreenLayout::player) {
    const bool card = s->lockGlassCardEnabled();
    const bool widgets = s->lockWidgetsEnabled();
    const bool clock = s->lockClockEnabled();
    main.rows.push_back(flag(QStringLiteral("Cartão de vidro"), &SettingsStore::lockGlassCardEnabled, on));
    main.rows.push_back(slider(QStringLiteral("Estilo do vidro"), &SettingsStore::lockGlassTransparency, 0, 1, 0,
                               QStringLiteral("Claro"), QStringLiteral("Escuro"), on && card));
    main.rows.push_back(slider(QStringLiteral("Posição do cartão"), &SettingsStore::lockCardOffset, -1, 1, 0,
                               QStringLiteral("Abaixo"), QStringLiteral("Acima"), on && card));
    main.rows.push_back(flag(QStringLiteral("Capa de vidro"), &SettingsStore::lockGlassArt, on));
    main.rows.push_back(flag(QStringLiteral("Widgets na tela bloqueada"), &SettingsStore::lockWidgetsEnabled, on));
    main.rows.push_back(flag(QStringLiteral("Widget de Foco"), &SettingsStore::focusOnLockScreen, on && widgets));
    main.rows.push_back(flag(QStringLiteral("Relógio do Zazur"), &SettingsStore::lockClockEnabled, on));
    main.rows.push_back(enumPicker<LockClockFormat>(K::menu, QStringLiteral("Formato da hora"),
                                                    {{LockClockFormat::system, QStringLiteral("Do sistema")},
                                                     {LockClockFormat::twelveHour, QStringLiteral("12 horas")},
                                                     {LockClockFormat::twentyFourHour, QStringLiteral("24 horas")}},
                                                    s->lockClockFormat(), [s](LockClockFormat v) { s->lockClockFormat = v; },
                                                    on && clock));
    main.rows.push_back(enumPicker<LockClockTypeface>(K::menu, QStringLiteral("Fonte do relógio"),
                                                      {{LockClockTypeface::standard, QStringLiteral("Padrão")},
                                                       {LockClockTypeface::rounded, QStringLiteral("Arredondada")},
                                                       {LockClockTypeface::serif, QStringLiteral("Serifada")},
                                                       {LockClockTypeface::monospaced, QStringLiteral("Monoespaçada")}},
                                                      s->lockClockTypeface(),
                                                      [s](LockClockTypeface v) { s->lockClockTypeface = v; }, on && clock));
    // Weights snap to hundreds counted from 100: a slide to 437 gives 100 + round(3.37) * 100 =
    // 400.
    main.rows.push_back(slider(QStringLiteral("Peso do relógio"), &SettingsStore::lockClockWeight, 100, 900, 100,
                               QStringLiteral("Fino"), QStringLiteral("Grosso"), on && clock));
    main.rows.push_back(flag(QStringLiteral("Efeito de profundidade"), &SettingsStore::lockClockDepth, on && clock));
  }
  main.rows.push_back(flag(QStringLiteral("Não deixar a tela apagar com música"), &SettingsStore::lockScreenKeepAwake, on));
  // overlayToggle takes no enabled flag, so this row does not follow the master switch.
  main.rows.push_back(overlayToggle(QStringLiteral("Avisar no notch ao desbloquear"), OverlayKind::unlock, *s));
  // This copies the section, so rows added to main after this point would not reach the form.
  form.sections.push_back(main);

  // Read once so that the slider, its text and the reset button agree. A slide to 1.3 gives -15 +
  // round(32.6) * 0.5 = 1.5, shown as "+1.5 s" on the next build.
  const double offset = s->lyricsSyncOffset();
  FormRow sync = sliderRow(QStringLiteral("Sincronia da letra"), offset, -15, 15, 0.5, formatNumber("%+.1f s", offset),
                           [s](double v) { s->lyricsSyncOffset = snapped(v, -15, 15, 0.5); });
  sync.valueWidth = 56;
  // Reset is enabled while the offset is not exactly 0. The exact comparison works because
  // multiples of 0.5 are held exactly in a double: -15 + 30 * 0.5 is 0, with no residue. None of
  // these rows depends on the master switch.
  form.sections.push_back(
      {QStringLiteral("Letra"),
       {toggleRow(QStringLiteral("Letras sincronizadas (online)"), s->syncedLyricsEnabled(),
                  [s](bool v) { s->syncedLyricsEnabled = v; }),
        sync,
        buttonRow(QStringLiteral("Restaurar sincronia"), [s] { s->lyricsSyncOffset = 0; }, offset != 0)},
       QStringLiteral("A letra aparece na tela de bloqueio. As letras online vêm do LRCLIB (lrclib.net), só para "
                      "músicas do Music e do Spotify: o título, o artista, o álbum e a duração da faixa são enviados a "
                      "esse serviço. Desligado, a letra vem só da sua biblioteca do Music. Na sincronia, valores "
                      "positivos adiantam a letra; negativos atrasam.")});

  // One volume row serves both sounds, so it is enabled while at least one of them is on. There is
  // no step to round to, hence the plain clamp.
  FormRow volume = sliderRow(QStringLiteral("Volume do som"), s->lockSoundVolume(), 0, 1, 0, QString(),
                             [s](double v) { s->lockSoundVolume = std::clamp(v, 0.0, 1.0); },
                             s->lockSoundsEnabled() || s->unlockSoundEnabled());
  volume.sliderWidth = 220;
  volume.minimumSymbol = QStringLiteral("speaker.fill");
  volume.maximumSymbol = QStringLiteral("speaker.wave.3.fill");
  form.sections.push_back(
      {QStringLiteral("Sons"),
       {toggleRow(QStringLiteral("Som ao bloquear"), s->lockSoundsEnabled(), [s](bool v) { s->lockSoundsEnabled = v; }),
        toggleRow(QStringLiteral("Som ao desbloquear"), s->unlockSoundEnabled(), [s](bool v) { s->unlockSoundEnabled = v; }),
        volume},
       {}});
  return form;
}

}  // namespace zazur
