/*
 * Builds the per-player equalizer form: the on switch, the player and its status, preset and band
 * sliders, then volume and reset. The player picked here is state of the model, while the gains
 * and volumes live in the settings as a map keyed by player. Edits take the AppEQ, derive a
 * changed one and pass it to write(), which stores it under the selected player. Changes of player
 * or status ask for a new form.
 */
#include "Zazur/settings/PaneModels.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/eq/Equalizer.h"

#include <cmath>

namespace zazur {

// The status service is optional, so its observe function is tested before the call. What it
// returns is kept in a member, alongside the watch on the settings.
EqualizerPaneModel::EqualizerPaneModel(const SettingsServices& services, QObject* parent)
    : PaneModel(parent), services_(services), settings_(*services.settings) {
  watch(settings_);
  if (services_.equalizerStatus.observe) statusChanged_ = services_.equalizerStatus.observe([this] { setNeedsUpdate(); });
}

QString EqualizerPaneModel::playerName(MediaPlayer player) {
  return player == MediaPlayer::music ? QStringLiteral("Music") : QStringLiteral("Spotify");
}

// Fractions are cut off, not rounded: 999.6 reads "999 Hz", 1000 reads "1 kHz" and 2500 reads "2
// kHz".
QString EqualizerPaneModel::frequencyText(double hertz) {
  if (hertz < 1000) return QString::number(std::int64_t(std::trunc(hertz))) + QStringLiteral(" Hz");
  return QString::number(std::int64_t(std::trunc(hertz / 1000))) + QStringLiteral(" kHz");
}

// Zero is handled apart because the format forces a sign and would print "+0 dB". Other gains keep
// the sign: 3 gives "+3 dB" and -12 gives "-12 dB".
QString EqualizerPaneModel::gainText(float gain) {
  if (gain == 0) return QStringLiteral("0 dB");
  return formatNumber("%+.0f dB", double(gain));
}

QString EqualizerPaneModel::volumeText(float volume) {
  const float percent = volume * 100.0f;  // in 32-bit floats: 0.005 gives 0.5, so 1 %
  return QString::number(std::int64_t(std::round(percent))) + QLatin1Char('%');
}

QString EqualizerPaneModel::presetLabel(EQPreset preset) {
  switch (preset) {
    case EQPreset::flat: return QStringLiteral("Neutro");
    case EQPreset::bassBoost: return QStringLiteral("Mais graves");
    case EQPreset::vocal: return QStringLiteral("Voz");
    case EQPreset::treble: return QStringLiteral("Mais agudos");
    case EQPreset::loudness: return QStringLiteral("Loudness");
  }
  return {};
}

void EqualizerPaneModel::setPlayer(MediaPlayer player) {
  player_ = player;
  setNeedsUpdate();
}

// A player with no stored entry reads as flat. Using find() instead of indexing means that looking
// adds nothing to the map.
AppEQ EqualizerPaneModel::eq() const {
  const auto& map = settings_.eqSettings();
  const auto it = map.find(player_);
  return it == map.end() ? AppEQ::flat() : it->second;
}

// The map is copied, changed at one key and assigned back as a whole, which is how the setting
// receives the change. The other player's entry passes through unaltered. The key is the player
// selected when the edit happens.
void EqualizerPaneModel::write(const AppEQ& eq) {
  EQSettings map = settings_.eqSettings();
  map[player_] = eq;
  settings_.eqSettings = map;
}

PaneForm EqualizerPaneModel::form() const {
  SettingsStore* s = &settings_;
  EqualizerPaneModel* self = const_cast<EqualizerPaneModel*>(this);
  const AppEQ current = eq();
  const QString name = playerName(player_);
  PaneForm form;
  form.sections.push_back(
      {QString(),
       {toggleRow(QStringLiteral("Equalizador por app"), s->eqEnabled(), [s](bool on) { s->eqEnabled = on; })},
       QStringLiteral("Um equalizador para o Music e outro para o Spotify, cada um com o próprio volume. O Zazur recebe "
                      "o som desses apps, passa pelo equalizador e devolve na saída que você estiver usando. O "
                      "som vem do servidor de som da sessão (PulseAudio ou PipeWire), sem permissão a pedir.")});
  const bool enabled = s->eqEnabled();

  FormSection app;
  app.enabled = enabled;
  app.rows.push_back(enumPicker<MediaPlayer>(FormRow::Kind::segmented, QStringLiteral("App"),
                                             {{MediaPlayer::music, playerName(MediaPlayer::music)},
                                              {MediaPlayer::spotify, playerName(MediaPlayer::spotify)}},
                                             player_, [self](MediaPlayer p) { self->setPlayer(p); }));
  FormRow status = valueRow(QStringLiteral("Estado"), QString());
  if (services_.equalizerStatus.status) {
    // A player for which the service has no status falls back to a default-constructed one. With
    // no status function, the row stays with an empty value.
    const EqualizerStatus st = services_.equalizerStatus.status(player_).value_or(EqualizerStatus{});
    switch (st.kind) {
      case EqualizerStatus::Kind::off: status.valueText = QStringLiteral("Desligado"); break;
      case EqualizerStatus::Kind::neutral: status.valueText = QStringLiteral("Sem ajustes"); break;
      case EqualizerStatus::Kind::waiting:
        status.valueText = QStringLiteral("Esperando o ") + name + QStringLiteral(" tocar");
        break;
      case EqualizerStatus::Kind::active:
        status.valueText = QStringLiteral("Ativo");
        status.valueSymbol = QStringLiteral("checkmark.circle.fill");
        status.valueTint = successGreen();
        break;
      case EqualizerStatus::Kind::unavailable:
        status.valueText = st.message;
        status.valueSymbol = QStringLiteral("exclamationmark.triangle.fill");
        status.valueTint = warningOrange();
        break;
    }
  }
  app.rows.push_back(status);
  form.sections.push_back(app);

  FormSection bands{QStringLiteral("Equalizador"), {}, {}};
  bands.enabled = enabled;
  QStringList presets;
  for (EQPreset p : allCases<EQPreset>()) presets << presetLabel(p);
  // preset() is empty when the gains match no preset; then, and only then, "Personalizado" is
  // added as the last entry and selected. Using int(*preset) as the index relies on the enum
  // values counting from 0 in the order of allCases.
  const auto preset = current.preset();
  if (!preset) presets << QStringLiteral("Personalizado");
  bands.rows.push_back(pickerRow(FormRow::Kind::menu, QStringLiteral("Predefinição"), presets,
                                 preset ? int(*preset) : int(presets.size()) - 1, [self, current](int index) {
                                   const auto cases = allCases<EQPreset>();
                                   // Cases 0 to 4 are presets, so the extra entry has index 5. It
                                   // describes the present gains and has nothing to apply, so
                                   // choosing it writes nothing.
                                   if (index < 0 || index >= int(cases.size())) return;  // "Personalizado"
                                   self->write(current.withPreset(cases[std::size_t(index)]));
                                 }));
  // One index addresses the names, the gains and Equalizer::bands, so the three must stay in the
  // same order and hold at least five entries. The accented names are UTF-8 bytes, hence fromUtf8
  // below.
  static const char* const names[] = {"Graves", "Médios graves", "Médios", "Presença", "Brilho"};
  for (int i = 0; i < 5; ++i) {
    const float gain = current.gains[std::size_t(i)];
    // eq() is read again at each movement, so moving a second slider keeps the gain the first one
    // wrote. Positions are rounded to whole decibels: 3.4 is stored as 3.
    FormRow row = sliderRow(QString::fromUtf8(names[i]), gain, -12, 12, 1, gainText(gain), [self, i](double x) {
      self->write(self->eq().withGain(float(std::round(x)), i));
    });
    row.detail = frequencyText(Equalizer::bands[std::size_t(i)].frequency);
    row.valueWidth = 52;
    bands.rows.push_back(row);
  }
  form.sections.push_back(bands);

  FormSection volume{QString(), {},
                     QStringLiteral("O volume vale só para este app, por cima do volume do sistema. Não funciona com uma "
                                    "saída combinada (o mesmo som em várias saídas).")};
  volume.enabled = enabled;
  // The stored volume is a fraction from 0 to 1; volumeText() turns it into a percentage for
  // display, so 0.5 reads "50%".
  volume.rows.push_back(sliderRow(QStringLiteral("Volume do ") + name, current.volume, 0, 1, 0,
                                  volumeText(current.volume),
                                  [self](double x) { self->write(self->eq().withVolume(float(x))); }));
  // Reset stores a flat entry for the selected player, covering gains and volume together. The
  // button is disabled when the entry already equals flat, as there is nothing to undo.
  volume.rows.push_back(buttonRow(QStringLiteral("Zerar ") + name, [self] { self->write(AppEQ::flat()); },
                                  !(current == AppEQ::flat())));
  form.sections.push_back(volume);
  return form;
}

}  // namespace zazur
