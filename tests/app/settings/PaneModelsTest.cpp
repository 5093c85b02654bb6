// Every pane's form model: each control writes the setting it is bound to
// (and so the user defaults), and dependent rows are disabled, never hidden.

#include "Zazur/settings/PaneModels.h"
#include "Zazur/settings/SettingsView.h"
#include "Zazur/shell/AppUpdater.h"
#include "app/settings/SettingsFixture.h"
#include "core/shell/NotificationCenter.h"
#include "platform/InputIdleTime.h"
#include "platform/PowerManagement.h"
#include "platform/Session.h"
#include "support/FakeUpdateFramework.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>

#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

using namespace zazur;

namespace {

// The state to set, not a flip, so a case can ask for a definite result whatever the row shows at
// that moment.
struct Toggle {
  bool on;
};
// Names the option by its shown text. act() looks up the index when it runs, so reordering a row's
// options does not break the cases.
struct Choose {
  QString option;
};
// The raw position, before any rounding or clamping: a case may slide to 30 and expect 24 to be
// stored.
struct Slide {
  double value;
};
// Carries no data. It is what act() falls through to once the other three alternatives are ruled
// out, so a fifth alternative would need its own branch there.
struct Press {};
using Action = std::variant<Toggle, Choose, Slide, Press>;

// Acts on the row as the user would; false when the row is missing.
bool act(const PaneForm& form, const QString& label, const Action& action) {
  // Callers usually pass a temporary, as in act(m.form(), ...). It lives until the end of that
  // full expression, so the row is still there while its callback runs.
  const FormRow* row = form.row(label);
  if (!row) return false;
  if (auto* t = std::get_if<Toggle>(&action)) row->onToggle(t->on);
  else if (auto* c = std::get_if<Choose>(&action)) {
    const int index = int(row->options.indexOf(c->option));
    // indexOf gives -1 for a text the row does not offer. Returning here keeps that index away
    // from onSelect and lets an asserting caller report it.
    if (index < 0) return false;
    row->onSelect(index);
  } else if (auto* s = std::get_if<Slide>(&action)) row->onSlide(s->value);
  else row->onPress();
  // True means the callback was run, not that a setting changed. The row's enabled state is not
  // looked at, so cases can also write through a disabled row, as "Mostrar efeito neste Mac" is
  // right after "Efeitos" has been switched off.
  return true;
}

// Gives an empty string both for a missing row and for a row with nothing selected. A test that
// has to tell the two apart reads FormRow::selected itself.
QString selectedOption(const PaneForm& form, const QString& label) {
  const FormRow* row = form.row(label);
  // A row may have no selection: the lock screen's "Tela" row reports -1 when the stored display
  // is not among its options. Indexing the list without this check would then be out of range.
  if (!row || row->selected < 0 || row->selected >= row->options.size()) return {};
  return row->options[row->selected];
}

// googletest builds a new object of this class for each TEST_F, so settings written by one test
// are not seen by the next. Within one test they add up.
class PaneModelsTest : public ::testing::Test {
 protected:
  // Each call makes a new model over the same f. What was written to the settings carries over to
  // it, what a model keeps for itself does not. The result may be null for a pane, which the loop
  // over all panes in the last test checks for.
  std::unique_ptr<PaneModel> model(SettingsPane pane) { return makePaneModel(pane, f.services()); }
  // The model is a temporary that is gone once the form is returned. Use the result to read texts
  // and states; to act on a row, hold the model in a variable as the other tests do.
  PaneForm form(SettingsPane pane) { return model(pane)->form(); }
  test::SettingsFixture f;
};

}  // namespace

// All cases share one fixture and run from top to bottom, so each one sees the settings written by
// those before it. The order of the table therefore matters.
TEST_F(PaneModelsTest, EachControlWritesItsSetting) {
  using P = SettingsPane;
  struct Case {
    P pane;
    QString label;
    Action action;
    QString key;
    // The raw value as the defaults keep it: the raw string for an enum, a double for a slider.
    // Slider cases state the result after rounding or clamping, so 1.3 becomes 1.5, 740 becomes
    // 700 and 9 becomes 6.
    QVariant stored;
  };
  // Some rows exist only in certain states, so keep these orders. "Mostrar no lado direito" comes
  // before the notch style that removes it, and "Rótulo" after that style, which brings it in. The
  // heart row comes before the left button is changed from the favourite. "Na tela bloqueada" is
  // the last of its pane because the island layout drops the card and clock rows.
  const std::vector<Case> cases{
      {P::general, "Mostrar a pílula em", Choose{"Todas as telas"}, "pillDisplayMode", "all"},
      {P::general, "Esconder em tela cheia", Toggle{true}, "hideInFullscreen", true},
      {P::general, "Esconder de gravações e capturas de tela", Toggle{true}, "hideFromScreenCapture", true},
      {P::general, "Ícone na bandeja do sistema", Toggle{false}, "showMenuBarIcon", false},
      {P::general, "Notch de vidro", Toggle{false}, "liquidGlassNotch", false},
      {P::general, "Cantos de baixo arredondados", Toggle{false}, "roundBottomCorners", false},
      {P::general, "Aparência destes Ajustes", Choose{"Escura"}, "settingsAppearance", "dark"},
      {P::general, "Expandir ao passar o mouse", Toggle{false}, "expandOnHover", false},
      {P::general, "Gestos de deslizar", Toggle{false}, "swipeGesturesEnabled", false},
      {P::general, "Vibração no trackpad", Toggle{true}, "hapticsEnabled", true},
      {P::general, "Bandeja de arquivos", Toggle{false}, "fileTrayEnabled", false},
      {P::general, "Manter a tela ligada", Toggle{true}, "keepDisplayAwake", true},
      {P::general, "Só enquanto uma música toca", Toggle{true}, "keepAwakeOnlyWhilePlaying", true},
      {P::general, "Por no máximo", Choose{"1 hora"}, "keepAwakeLimit", "hour1"},
      {P::general, "Largura", Slide{-3.4}, "notchWidthAdjustment", -3.0},
      {P::general, "Altura", Slide{30}, "notchHeightAdjustment", 24.0},
      {P::media, "Fonte", Choose{"Spotify"}, "playerPreference", "spotify"},
      {P::media, "Estilo do player", Choose{"Capa cheia"}, "playerStyle", "fullArt"},
      {P::media, "Cor da capa nos controles", Toggle{true}, "tintControls", true},
      {P::media, "Coração na cor da música", Toggle{true}, "heartMatchesSongColor", true},
      {P::media, "Botão esquerdo", Choose{"Abrir o app"}, "leftButton", "openApp"},
      {P::media, "Esconder o player ao pausar", Choose{"Após 10 s"}, "pauseBehavior", "afterDelay"},
      {P::media, "Mostrar aviso ao trocar de música", Toggle{false}, "sneakPeekOnTrackChange", false},
      {P::media, "Visualizador de áudio ao vivo", Toggle{false}, "liveWaveform", false},
      {P::sensory, "Esconder o aviso de volume do sistema", Toggle{false}, "replaceSystemHUD", false},
      {P::sensory, "Esconder o aviso de brilho do sistema", Toggle{false}, "replaceBrightnessHUD", false},
      {P::sensory, "Mostrar no lado direito", Toggle{true}, "hudOnRightSide", true},
      {P::sensory, "Estilo", Choose{"Notch"}, "hudStyle", "notch"},
      {P::sensory, "Rótulo", Choose{"Nome"}, "hudLabel", "name"},
      {P::sensory, "Barra na cor da música", Toggle{true}, "volumeColorMatch", true},
      {P::sensory, "Duração do aviso", Slide{2.2}, "sensoryDuration", 2.0},
      {P::battery, "Ícone", Choose{"Branco"}, "batteryIconStyle", "white"},
      {P::battery, "Duração do aviso", Slide{4.5}, "batteryDuration", 4.5},
      {P::weather, "Visual detalhado", Toggle{true}, "weatherAlternateLayout", true},
      {P::weather, "Na pílula sem música", Choose{"Consumo de IA"}, "idlePillContent", "aiUsage"},
      {P::weather, "Localização precisa", Toggle{true}, "preciseLocation", true},
      {P::weather, "Localização pelo IP quando a localização estiver negada", Toggle{true}, "weatherIPFallback", true},
      {P::accessories, "Duração do aviso", Slide{9}, "accessoryDuration", 6.0},
      {P::accessories, "Fone no player", Toggle{false}, "headphoneInPlayer", false},
      {P::accessories, "Estilo do aviso", Choose{"Compacto"}, "accessoryAlertStyle", "compact"},
      {P::lockScreen, "Mostrar o Zazur na tela bloqueada", Toggle{false}, "systemLockScreenWidgetsEnabled", false},
      {P::lockScreen, "Fundo", Choose{"Papel de parede"}, "lockScreenPreset", "clear"},
      {P::lockScreen, "Letra na tela de bloqueio", Toggle{false}, "lyricsOnLockScreen", false},
      {P::lockScreen, "Letra palavra por palavra", Toggle{false}, "syllableLyrics", false},
      {P::lockScreen, "Tela", Choose{"Monitor LG"}, "lockScreenDisplay", "9C1B7E44-0E5A-4D2B-8D7F-1A2B3C4D5E6F"},
      {P::lockScreen, "Cartão de vidro", Toggle{true}, "lockGlassCardEnabled", true},
      {P::lockScreen, "Estilo do vidro", Slide{0.8}, "lockGlassTransparency", 0.8},
      {P::lockScreen, "Posição do cartão", Slide{-0.5}, "lockCardOffset", -0.5},
      {P::lockScreen, "Capa de vidro", Toggle{true}, "lockGlassArt", true},
      {P::lockScreen, "Widgets na tela bloqueada", Toggle{false}, "lockWidgetsEnabled", false},
      {P::lockScreen, "Widget de Foco", Toggle{false}, "focusOnLockScreen", false},
      {P::lockScreen, "Relógio do Zazur", Toggle{true}, "lockClockEnabled", true},
      {P::lockScreen, "Formato da hora", Choose{"24 horas"}, "lockClockFormat", "twentyFourHour"},
      {P::lockScreen, "Fonte do relógio", Choose{"Monoespaçada"}, "lockClockTypeface", "monospaced"},
      {P::lockScreen, "Peso do relógio", Slide{740}, "lockClockWeight", 700.0},
      {P::lockScreen, "Efeito de profundidade", Toggle{true}, "lockClockDepth", true},
      {P::lockScreen, "Não deixar a tela apagar com música", Toggle{true}, "lockScreenKeepAwake", true},
      {P::lockScreen, "Letras sincronizadas (online)", Toggle{true}, "syncedLyricsEnabled", true},
      {P::lockScreen, "Sincronia da letra", Slide{1.3}, "lyricsSyncOffset", 1.5},
      {P::lockScreen, "Som ao bloquear", Toggle{false}, "lockSoundsEnabled", false},
      {P::lockScreen, "Som ao desbloquear", Toggle{false}, "unlockSoundEnabled", false},
      {P::lockScreen, "Volume do som", Slide{0.3}, "lockSoundVolume", 0.3},
      {P::lockScreen, "Na tela bloqueada", Choose{"Só a ilha"}, "lockScreenLayout", "island"},
      {P::iPhone, "Receber do iPhone", Toggle{true}, "catchEnabled", true},
      {P::iPhone, "Depois de receber", Choose{"Mostrar no gerenciador de arquivos"}, "catchAfterReceiving", "revealInFinder"},
      {P::iPhone, "Abrir links no navegador", Toggle{false}, "catchOpenLinks", false},
      {P::iPhone, "Efeitos", Toggle{false}, "portalEffectsOn", false},
      {P::iPhone, "Mostrar efeito neste Mac", Toggle{false}, "portalEffectOnMac", false},
      {P::iPhone, "Arrastar para a borda para enviar", Toggle{false}, "portalSendEnabled", false},
      {P::iPhone, "Vibrar o trackpad ao chegar na borda", Toggle{false}, "portalHaptics", false},
      {P::equalizer, "Equalizador por app", Toggle{true}, "eqEnabled", true},
  };
  for (const Case& c : cases) {
    // The pane is part of the trace because a label alone can be ambiguous: "Duração do aviso" is
    // a row in the sensory, battery and accessories panes.
    SCOPED_TRACE((SettingsPanes::rawValue(c.pane) + " / " + c.label).toStdString());
    const auto m = model(c.pane);
    // An assertion returns from the test body, so a missing row or option stops the whole table
    // here and the later cases are not run.
    ASSERT_TRUE(act(m->form(), c.label, c.action));
    // Reads the defaults, not the settings store, so that both the key and the raw stored form are
    // checked. A store that only changed its value in memory would fail here.
    EXPECT_EQ(f.defaults.object(c.key), c.stored);
    // The form reads the new value back.
    const auto* choose = std::get_if<Choose>(&c.action);
    // Only choices are read back. "Estilo do aviso" is left out here; the accessories test checks
    // that row by its index instead.
    if (choose && c.label != "Estilo do aviso") {
      // A form is a snapshot, so it is built again after the write. The one used for acting still
      // holds the old selection.
      EXPECT_EQ(selectedOption(m->form(), c.label), choose->option);
    }
  }
}

// The switches share one stored set of kinds. Each round takes one kind out and puts it back, so
// the next round starts from the full set again.
TEST_F(PaneModelsTest, OverlayTogglesChangeOnlyTheirKind) {
  using P = SettingsPane;
  const std::vector<std::tuple<P, QString, OverlayKind>> cases{
      {P::sensory, "Mostrar o volume", OverlayKind::volume},
      {P::sensory, "Mostrar o brilho", OverlayKind::brightness},
      {P::battery, "Avisar ao ligar ou tirar o carregador", OverlayKind::battery},
      {P::battery, "Avisar quando o Modo de Pouca Energia mudar", OverlayKind::lowPower},
      {P::focus, "Avisar quando um Foco ligar ou desligar", OverlayKind::focus},
      {P::lockScreen, "Avisar no notch ao desbloquear", OverlayKind::unlock},
      {P::accessories, "Avisar ao conectar", OverlayKind::airPods},
      {P::accessories, "Avisar ao trocar a saída de áudio", OverlayKind::audioOutput},
      {P::accessories, "Avisar ao trocar o modo de escuta", OverlayKind::listeningMode},
      {P::accessories, "Mouse, teclado e trackpad", OverlayKind::peripheral},
      {P::iPhone, "Avisar no notch", OverlayKind::catchTransfer},
  };
  for (const auto& [pane, label, kind] : cases) {
    SCOPED_TRACE(label.toStdString());
    const auto m = model(pane);
    // Every kind in the table is on by default. Without that, switching it off below would prove
    // nothing.
    ASSERT_TRUE(m->form().row(label)->isOn);
    act(m->form(), label, Toggle{false});
    // Built from all the cases of the enum, so a kind that has no switch in this table is also
    // checked to stay in the set.
    OverlayKindSet expected = allCasesSet<OverlayKind>();
    expected.erase(kind);
    EXPECT_EQ(f.settings.enabledOverlays(), expected);
    const QVariantList stored = f.defaults.object("enabledOverlays").toList();
    // The full set has 12 kinds and one has just been removed. Unlike the set above, this number
    // is literal and has to change when a kind is added to the enum.
    EXPECT_EQ(stored.size(), 11);
    EXPECT_FALSE(stored.contains(rawValue(kind)));
    EXPECT_FALSE(m->form().row(label)->isOn);
    act(m->form(), label, Toggle{true});
    // Switching on again has to bring the set back to full, not to a set with just this kind in
    // it.
    EXPECT_EQ(f.settings.enabledOverlays(), allCasesSet<OverlayKind>());
  }
}

TEST_F(PaneModelsTest, ChangesReachTheDefaultsFile) {
  // Declared first so that it is destroyed last, after the defaults that write inside it.
  test::TempHome home;
  const QString path = home.home() + QStringLiteral("/UserDefaults.json");
  platform::FileUserDefaults defaults(path);
  SettingsStore settings(defaults);
  SettingsServices services = f.services();
  // The copied services point at the file-backed store, while the rest still comes from the
  // fixture. f.settings and f.defaults take no part in the write under test.
  services.settings = &settings;
  // Built directly, because model() would hand it the fixture's own services and the change would
  // never reach this file.
  LockScreenPaneModel m(services);
  act(m.form(), "Fundo", Choose{"Clipe"});
  // The file is written on the next turn of the event loop.
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(path); }));
  // A second object on the same path knows only what is in the file. Asking the first one could be
  // answered from its memory.
  platform::FileUserDefaults reread(path);
  EXPECT_EQ(reread.object("lockScreenPreset"), "musicVideo");
  EXPECT_FALSE(reread.contains("lockGlassCardEnabled"));  // nothing else was written
}

TEST_F(PaneModelsTest, DependentRowsAreDisabledNotHidden) {
  using P = SettingsPane;
  struct Case {
    P pane;
    // Runs before the model is made and sets only what the case is about. Everything else stays at
    // the fixture's defaults, and several cases rely on those.
    std::function<void(test::SettingsFixture&)> setUp;
    QString label;
    bool enabled;
  };
  // Many labels appear with both results, so a row that was always disabled, or always enabled,
  // would fail one of its cases. Rows that do not depend on the main switch are listed too:
  // "Salvar em" stays enabled with nothing set up, and the unlock notice with the lock screen
  // widgets off.
  const std::vector<Case> cases{
      {P::general, [](auto& f) { f.settings.keepDisplayAwake = false; }, "Só enquanto uma música toca", false},
      {P::general, [](auto& f) { f.settings.keepDisplayAwake = false; }, "Por no máximo", false},
      {P::general, [](auto& f) { f.settings.keepDisplayAwake = true; }, "Por no máximo", true},
      {P::general, [](auto&) {}, "Restaurar tamanho detectado", false},
      {P::general, [](auto& f) { f.settings.notchHeightAdjustment = -1; }, "Restaurar tamanho detectado", true},
      {P::sensory,
       [](auto& f) {
         // Volume is left out of the shown kinds. That alone does not disable the row, as the next
         // case shows: replaceSystemHUD is on by default there, and a switch that is on can still
         // be turned off. Only with both off is there nothing left for the row to do.
         f.settings.enabledOverlays = {OverlayKind::brightness};
         f.settings.replaceSystemHUD = false;
       },
       "Esconder o aviso de volume do sistema", false},
      {P::sensory, [](auto& f) { f.settings.enabledOverlays = {OverlayKind::brightness}; },
       "Esconder o aviso de volume do sistema", true},
      {P::sensory,
       [](auto& f) {
         // The same rule for brightness: its overlay is not shown and its replacement is off, so
         // both conditions for disabling the row hold.
         f.settings.enabledOverlays = OverlayKindSet{};
         f.settings.replaceBrightnessHUD = false;
       },
       "Esconder o aviso de brilho do sistema", false},
      {P::lockScreen, [](auto& f) { f.settings.systemLockScreenWidgetsEnabled = false; }, "Na tela bloqueada", false},
      {P::lockScreen, [](auto& f) { f.settings.systemLockScreenWidgetsEnabled = false; }, "Tela", false},
      {P::lockScreen, [](auto& f) { f.settings.systemLockScreenWidgetsEnabled = false; }, "Efeito de profundidade", false},
      {P::lockScreen, [](auto& f) { f.settings.systemLockScreenWidgetsEnabled = false; },
       "Não deixar a tela apagar com música", false},
      {P::lockScreen, [](auto& f) { f.settings.systemLockScreenWidgetsEnabled = false; },
       "Avisar no notch ao desbloquear", true},
      {P::lockScreen, [](auto& f) { f.settings.systemLockScreenWidgetsEnabled = false; },
       "Letras sincronizadas (online)", true},
      {P::lockScreen, [](auto& f) { f.settings.lyricsOnLockScreen = false; }, "Letra palavra por palavra", false},
      {P::lockScreen, [](auto& f) { f.settings.lockGlassCardEnabled = false; }, "Estilo do vidro", false},
      {P::lockScreen, [](auto& f) { f.settings.lockGlassCardEnabled = true; }, "Posição do cartão", true},
      {P::lockScreen, [](auto& f) { f.settings.lockWidgetsEnabled = false; }, "Widget de Foco", false},
      {P::lockScreen, [](auto& f) { f.settings.lockClockEnabled = false; }, "Peso do relógio", false},
      {P::lockScreen, [](auto& f) { f.settings.lockClockEnabled = true; }, "Formato da hora", true},
      {P::lockScreen, [](auto&) {}, "Restaurar sincronia", false},
      {P::lockScreen, [](auto& f) { f.settings.lyricsSyncOffset = -0.5; }, "Restaurar sincronia", true},
      {P::lockScreen,
       [](auto& f) {
         // The volume serves both sounds, so the row is disabled only when both are off. The next
         // case turns off just the lock sound; the unlock sound is on by default and keeps the row
         // enabled.
         f.settings.lockSoundsEnabled = false;
         f.settings.unlockSoundEnabled = false;
       },
       "Volume do som", false},
      {P::lockScreen, [](auto& f) { f.settings.lockSoundsEnabled = false; }, "Volume do som", true},
      {P::iPhone, [](auto&) {}, "Arrastar para a borda para enviar", false},
      {P::iPhone, [](auto&) {}, "Vibrar o trackpad ao chegar na borda", false},
      {P::iPhone, [](auto&) {}, "Salvar em", true},
      {P::iPhone, [](auto& f) { f.settings.catchEnabled = true; }, "Arrastar para a borda para enviar", true},
      {P::iPhone,
       [](auto& f) {
         // The vibration row needs receiving and also sending by the edge. Receiving is switched
         // on here so that the result can only come from portalSendEnabled.
         f.settings.catchEnabled = true;
         f.settings.portalSendEnabled = false;
       },
       "Vibrar o trackpad ao chegar na borda", false},
      {P::iPhone, [](auto& f) { f.settings.portalEffectsOn = false; }, "Mostrar efeito neste Mac", false},
      {P::equalizer, [](auto&) {}, "Predefinição", false},
      {P::equalizer, [](auto&) {}, "App", false},
      {P::equalizer, [](auto& f) { f.settings.eqEnabled = true; }, "Graves", true},
      {P::equalizer, [](auto& f) { f.settings.eqEnabled = true; }, "Zerar Music", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((SettingsPanes::rawValue(c.pane) + " / " + c.label).toStdString());
    // A new fixture for each case, unlike the table of writes above. A case such as "Restaurar
    // tamanho detectado" with an empty set-up needs untouched defaults and would break on the
    // height set by the case after it.
    test::SettingsFixture fixture;
    c.setUp(fixture);
    // The model is gone after this line. That is fine here because only the row's presence and its
    // enabled state are read from the form.
    const PaneForm form = makePaneModel(c.pane, fixture.services())->form();
    // Asserted before isEnabled is asked, so that a false below speaks about a row that exists.
    ASSERT_NE(form.row(c.label), nullptr) << "a disabled row stays in the form";
    EXPECT_EQ(form.isEnabled(c.label), c.enabled);
  }
}

TEST_F(PaneModelsTest, GeneralPane) {
  GeneralPaneModel m(f.services());
  EXPECT_EQ(m.account().displayName(), "Ana Souza");
  // Disabled dependents keep their values and show them again.
  f.settings.keepAwakeLimit = KeepAwakeLimit::hours2;
  EXPECT_EQ(selectedOption(m.form(), "Por no máximo"), "2 horas");

  // 24 is also the limit for the height: the table of writes slides it to 30 and finds 24 stored.
  act(m.form(), "Largura", Slide{-24});
  act(m.form(), "Altura", Slide{24});
  // The text carries its sign in both directions, and zero is written as "+0 pt" after the reset
  // below.
  EXPECT_EQ(m.form().row("Largura")->valueText, "-24 pt");
  EXPECT_EQ(m.form().row("Altura")->valueText, "+24 pt");
  EXPECT_FALSE(f.settings.isCalibratingNotch());  // sliding does not show the outline
  act(m.form(), "Restaurar tamanho detectado", Press{});
  EXPECT_EQ(m.form().row("Largura")->valueText, "+0 pt");
  // This covers the height as well. A height of -1 alone keeps the button enabled in the test of
  // dependent rows, so a disabled button means that both adjustments are back at zero.
  EXPECT_FALSE(m.form().isEnabled("Restaurar tamanho detectado"));

  act(m.form(), "Mostrar o contorno para ajustar", Toggle{true});
  EXPECT_TRUE(f.settings.isCalibratingNotch());
  // Leaving the pane has to end the calibration, otherwise the outline would stay on screen with
  // its switch out of sight.
  m.disappeared();
  EXPECT_FALSE(f.settings.isCalibratingNotch());

  // Launch at login goes through the login item and shows the approval row.
  f.loginItem.setRequiresApproval(true);
  act(m.form(), "Iniciar com a sessão", Toggle{true});
  // Exactly one registration, although the item still waits for approval: the waiting state must
  // not lead to another attempt.
  EXPECT_EQ(f.loginItem.registerCalls(), 1);
  EXPECT_NE(m.form().row("Aprove o Zazur em Itens de Início"), nullptr);
  // The status changes outside the model here, as when the user approves the item elsewhere.
  // appeared() makes the model look again, which removes the approval row and leaves the switch
  // on.
  f.loginItem.setStatus(platform::LoginItemStatus::enabled);
  m.appeared();
  EXPECT_EQ(m.form().row("Aprove o Zazur em Itens de Início"), nullptr);
  EXPECT_TRUE(m.form().row("Iniciar com a sessão")->isOn);
}

// A reset takes two steps: the press only sets confirmation(), and confirm() answers it. Nothing
// is written before confirm(true).
TEST_F(PaneModelsTest, ResetAsksFirstAndKeepsLaunchAtLogin) {
  GeneralPaneModel m(f.services());
  f.loginItem.setStatus(platform::LoginItemStatus::enabled);
  // Lets the model take up the status just set on the login item, so the last check compares
  // against a switch that was already on.
  m.appeared();
  f.settings.hideInFullscreen = true;
  f.settings.notchWidthAdjustment = 5;
  act(m.form(), "Restaurar todos os ajustes…", Press{});
  // Asserted because the next lines dereference the optional, which is undefined when it is empty.
  ASSERT_TRUE(m.confirmation().has_value());
  EXPECT_EQ(m.confirmation()->title, "Restaurar todos os ajustes?");
  EXPECT_EQ(m.confirmation()->message, "Isso não pode ser desfeito.");
  m.confirm(false);
  // Declining also clears the question, so the row has to be pressed again before confirm(true)
  // below.
  EXPECT_FALSE(m.confirmation().has_value());
  EXPECT_TRUE(f.settings.hideInFullscreen());

  act(m.form(), "Restaurar todos os ajustes…", Press{});
  m.confirm(true);
  EXPECT_FALSE(f.settings.hideInFullscreen());
  EXPECT_EQ(f.settings.notchWidthAdjustment(), 0);
  // Launch at login is kept by the login item and not in the settings store, so resetting the
  // settings must leave it registered.
  EXPECT_EQ(f.loginItem.status(), platform::LoginItemStatus::enabled);
  EXPECT_TRUE(m.form().row("Iniciar com a sessão")->isOn);
}

// The heart row is an exception to disabling dependent rows: it is taken out of the form while the
// left button is not the favourite, so the section goes from 4 rows to 3.
TEST_F(PaneModelsTest, MediaHeartRowFollowsTheLeftButton) {
  MediaPaneModel m(f.settings);
  f.settings.heartMatchesSongColor = true;
  EXPECT_EQ(m.form().sections[1].rows.size(), 4u);
  f.settings.leftButton = PlayerLeftButton::shuffle;
  EXPECT_EQ(m.form().sections[1].rows.size(), 3u);
  f.settings.leftButton = PlayerLeftButton::favorite;
  // The colour setting was switched on before the row went away and is still on when the row
  // returns, so removing the row does not touch its value.
  EXPECT_TRUE(m.form().row("Coração na cor da música")->isOn);
  f.settings.pauseBehavior = PauseBehavior::afterDelay;
  EXPECT_EQ(selectedOption(m.form(), "Esconder o player ao pausar"), "Após 10 s");
}

TEST_F(PaneModelsTest, SensoryWarningAndStyleRow) {
  SensoryPaneModel m(f.services());
  const QString warning = "Precisa de permissão de Acessibilidade";
  EXPECT_NE(m.form().row(warning), nullptr);
  act(m.form(), warning, Press{});  // "Abrir Ajustes…"
  // One press does two things: it asks for the permission once and opens the page of the settings
  // where it is granted.
  EXPECT_EQ(f.trust.prompts, 1);
  ASSERT_EQ(f.workspace.opened.size(), 1u);
  EXPECT_EQ(f.workspace.opened[0], AccessibilityPermission::settingsURL());
  // The fake only changes its answer and tells nobody. The model finds out by polling, so the fake
  // clock has to move before the row can go.
  f.trust.trusted = true;
  f.clock.advance(2.0);  // the poll
  EXPECT_EQ(m.form().row(warning), nullptr);
  f.trust.trusted = false;
  // The warning needs a missing permission and at least one notice to replace. With both
  // replacements off there is no use for the permission.
  f.settings.replaceSystemHUD = false;
  f.settings.replaceBrightnessHUD = false;
  // Gives the poll time to see that trust was lost again. Without this the warning could be absent
  // merely because the model still believed it was trusted.
  f.clock.advance(2.0);
  EXPECT_EQ(m.form().row(warning), nullptr);  // nothing to hide

  EXPECT_EQ(m.form().sections[1].rows[3].label, "Mostrar no lado direito");
  f.settings.hudStyle = HUDStyle::notch;
  // The two rows share the fourth place of the section: the side is offered for the other style,
  // the label for the notch.
  EXPECT_EQ(m.form().sections[1].rows[3].label, "Rótulo");
  EXPECT_EQ(m.form().row("Mostrar no lado direito"), nullptr);
}

TEST_F(PaneModelsTest, FocusPaneOffersNineKindsAndKeepsTheOthers) {
  FocusPaneModel m(f.settings);
  const PaneForm form = m.form();
  ASSERT_EQ(form.sections[1].rows.size(), 9u);
  // Position and symbol are pinned for the first row only; the other eight are checked for their
  // state.
  EXPECT_EQ(form.sections[1].rows[0].label, "Bateria");
  EXPECT_EQ(form.sections[1].rows[0].symbol, "battery.75percent");
  for (const auto& row : form.sections[1].rows) EXPECT_FALSE(row.isOn) << row.label.toStdString();
  // Kept for comparison, because each switch writes the whole set. Turning one kind on and off
  // again must give back the same set, with the kinds that have no row here included.
  const OverlayKindSet before = f.settings.overlaysDuringFocus();
  act(m.form(), "Bateria", Toggle{true});
  EXPECT_TRUE(f.settings.overlaysDuringFocus().contains(OverlayKind::battery));
  act(m.form(), "Bateria", Toggle{false});
  EXPECT_EQ(f.settings.overlaysDuringFocus(), before);
  // Volume is in the set although all nine rows read as off, so it is one of the kinds this pane
  // does not offer. It shows that the comparison above covers a kind the user cannot see here.
  EXPECT_TRUE(before.contains(OverlayKind::volume));
}

TEST_F(PaneModelsTest, AccessoriesFocusAllowanceWorksOnTheGroup) {
  AccessoriesPaneModel m(f.settings);
  // Only a part of the accessory group, plus one kind outside it. The switch reads as off because
  // it needs the whole group.
  f.settings.overlaysDuringFocus = {OverlayKind::volume, OverlayKind::airPods, OverlayKind::audioOutput};
  EXPECT_FALSE(m.form().row("Avisar durante o Foco")->isOn);
  act(m.form(), "Avisar durante o Foco", Toggle{true});
  EXPECT_TRUE(AccessoryFocus::isOn(f.settings.overlaysDuringFocus()));
  act(m.form(), "Avisar durante o Foco", Toggle{false});
  // Switching off removes the whole group, also the two kinds that were in the set before the
  // switch was touched. Volume is not an accessory and stays.
  EXPECT_EQ(f.settings.overlaysDuringFocus(), OverlayKindSet{OverlayKind::volume});
  f.settings.accessoryAlertStyle = AccessoryAlertStyle::compact;
  EXPECT_EQ(m.form().row("Estilo do aviso")->selected, 2);
}

TEST_F(PaneModelsTest, LockScreenLayoutRowsFooterAndDisplays) {
  LockScreenPaneModel m(f.services());
  EXPECT_NE(m.form().row("Cartão de vidro"), nullptr);
  EXPECT_TRUE(m.form().sections[0].footer.startsWith("A tela bloqueada vira o player"));
  f.settings.lockScreenLayout = LockScreenLayout::island;
  // Kept in a variable because many rows are checked against the same state. It does not follow
  // the later changes to the settings.
  const PaneForm island = m.form();
  // These rows are gone, not disabled: with the island layout there is no card and no clock for
  // them to adjust.
  for (const char* absent : {"Cartão de vidro", "Estilo do vidro", "Posição do cartão", "Capa de vidro",
                             "Widgets na tela bloqueada", "Widget de Foco", "Relógio do Zazur", "Formato da hora",
                             "Fonte do relógio", "Peso do relógio", "Efeito de profundidade"})
    EXPECT_EQ(island.row(absent), nullptr) << absent;
  EXPECT_EQ(island.sections[0].rows.size(), 8u);
  EXPECT_TRUE(island.sections[0].footer.startsWith("Só uma ilha de vidro"));
  // The clip text is appended to the layout's own footer, hence the leading space. It is compared
  // in full, since it tells the user which data is sent out to find the clip.
  EXPECT_TRUE(island.sections[0].footer.endsWith(" Com o fundo Clipe, o clipe da música toca sem som atrás do player: é a "
                                                 "prévia oficial do clipe no catálogo da Apple. Para achá-lo, o artista e o "
                                                 "título da música (só do Music e do Spotify) e o país da sua região são "
                                                 "enviados à Apple (busca do iTunes), e o vídeo é baixado dos servidores da "
                                                 "Apple. Sem clipe, fica a Aurora."));

  // Choosing a backdrop writes only the backdrop.
  f.settings.lockGlassCardEnabled = true;
  act(m.form(), "Fundo", Choose{"Clipe"});
  EXPECT_EQ(f.settings.lockScreenPreset(), LockScreenPreset::musicVideo);
  EXPECT_TRUE(f.settings.lockGlassCardEnabled());

  // The automatic choice comes first, followed by the fixture's two screens.
  EXPECT_EQ(m.form().row("Tela")->options, (QStringList{"Automática", "Tela embutida", "Monitor LG"}));
  EXPECT_EQ(selectedOption(m.form(), "Tela"), "Automática");
  f.settings.lockScreenDisplay = QStringLiteral("GONE");
  // A display that is not connected selects nothing. Building the form must not write a
  // replacement, so the stored identifier is still there afterwards.
  EXPECT_EQ(m.form().row("Tela")->selected, -1);
  EXPECT_EQ(f.settings.lockScreenDisplay(), "GONE");
  act(m.form(), "Tela", Choose{"Automática"});
  EXPECT_EQ(f.defaults.object("lockScreenDisplay"), QString());

  f.settings.lyricsSyncOffset = -2.5;
  EXPECT_EQ(m.form().row("Sincronia da letra")->valueText, "-2.5 s");
  act(m.form(), "Restaurar sincronia", Press{});
  // One decimal and a sign, also for zero. The text has the same form as "-2.5 s" above.
  EXPECT_EQ(m.form().row("Sincronia da letra")->valueText, "+0.0 s");
}

TEST_F(PaneModelsTest, UpdatesPane) {
  using V = std::optional<QJsonValue>;
  // The second value is put in parentheses only when it differs from the first, so 1.2 with 1.2 is
  // shown once and 1.2 with 45 becomes "1.2 (45)".
  EXPECT_EQ(UpdatesPaneModel::versionText(V("1.2"), V("1.2")), "1.2");
  EXPECT_EQ(UpdatesPaneModel::versionText(V("1.2"), V("45")), "1.2 (45)");
  EXPECT_EQ(UpdatesPaneModel::versionText(std::nullopt, V("45")), "— (45)");
  // A value of the wrong type counts as missing: the number 3 gives the same dash as no value, and
  // without a second value there are no parentheses.
  EXPECT_EQ(UpdatesPaneModel::versionText(V(3), std::nullopt), "—");
  // False as the third argument gives the dash alone, even though both values are usable.
  EXPECT_EQ(UpdatesPaneModel::versionText(V("1.2"), V("9"), false), "—");

  {  // A build without an update feed.
    UpdatesPaneModel m(f.services());
    const PaneForm form = m.form();
    EXPECT_EQ(form.labels(), QStringList{"Versão atual"});
    EXPECT_EQ(form.row("Versão atual")->valueText, "2.4 (187)");
    EXPECT_TRUE(form.sections[0].footer.startsWith("Esta é uma compilação de desenvolvimento"));
  }
  {  // The status menu's notes and about box, for a desktop without a tray.
    SettingsServices services = f.services();
    QStringList opened;
    // The two rows exist only because these callbacks are set. The block above leaves them unset
    // and gets a form with the version row alone.
    services.showChanges = [&] { opened << "changes"; };
    services.showAbout = [&] { opened << "about"; };
    UpdatesPaneModel m(services);
    EXPECT_TRUE(act(m.form(), "Novidades…", Press{}));
    EXPECT_TRUE(act(m.form(), "Sobre o Zazur", Press{}));
    EXPECT_EQ(opened, (QStringList{"changes", "about"}));
  }
  // The simulated services are declared before the updater that is given them, so they are
  // destroyed after it.
  platform::SimulatedSession session;
  platform::SimulatedInputIdleTime idle;
  platform::SimulatedPowerManagement power;
  auto fw = std::make_unique<test::FakeUpdateFramework>();
  // The updater takes ownership of the framework in the call below. This plain pointer lets the
  // test keep steering it and is valid only as long as the updater lives.
  test::FakeUpdateFramework* framework = fw.get();
  // Set before the updater is made, so that a later true can only come from the switch in the
  // pane.
  framework->autoChecks = false;
  AppUpdater updater(std::move(fw), {f.clock, session, idle, f.workspace, power});
  SettingsServices services = f.services();
  services.updater = &updater;
  UpdatesPaneModel m(services);
  m.appeared();
  EXPECT_FALSE(framework->autoChecks);  // opening the pane changes nothing
  EXPECT_EQ(m.form().row("Última verificação")->valueText, "Ainda não");
  EXPECT_FALSE(m.form().isEnabled("Baixar e instalar sozinho"));
  // Installing by itself depends on checking by itself, so this one switch also enables the row
  // checked as disabled above.
  act(m.form(), "Buscar atualizações sozinho", Toggle{true});
  EXPECT_TRUE(framework->autoChecks);
  EXPECT_TRUE(m.form().isEnabled("Baixar e instalar sozinho"));

  act(m.form(), "Buscar atualizações agora", Press{});
  EXPECT_EQ(framework->userChecks, 1);
  // The framework records a check without telling the pane. The old text stays until the
  // two-second poll, which is why the same row is read before and after the clock moves.
  framework->lastCheck = f.clock.now();
  EXPECT_EQ(m.form().row("Última verificação")->valueText, "Ainda não");
  f.clock.advance(2.0);
  EXPECT_NE(m.form().row("Última verificação")->valueText, "Ainda não");

  // A version that is ready takes the place of the row for checking now: the form offers either
  // one or the other.
  updater.readyToInstallVersion = QStringLiteral("2.5");
  EXPECT_NE(m.form().row("Versão 2.5 pronta para instalar"), nullptr);
  EXPECT_EQ(m.form().row("Buscar atualizações agora"), nullptr);
}

TEST_F(PaneModelsTest, FaceIDStatesFollowTheHost) {
  bool setUp = false, enabled = false, session = false;
  int opens = 0, unlocks = 0;
  SettingsServices services = f.services();
  // The hooks read the local variables by reference, so the test changes the host's state by
  // assigning to them. The model sees a change only when it refreshes.
  services.faceID.isSetUp = [&] { return setUp; };
  services.faceID.isEnabled = [&] { return enabled; };
  services.faceID.isSessionUnlocked = [&] { return session; };
  services.faceID.open = [&] { ++opens; };
  services.faceID.unlockSession = [&] { ++unlocks; };
  FaceIDPaneModel m(services);
  // Set after the model was made. The form still says it is not configured, which shows that the
  // form is built from remembered state and does not ask the host each time.
  setUp = true;
  EXPECT_NE(m.form().row("Ainda não configurado."), nullptr);  // until the first refresh
  m.appeared();
  struct Case {
    bool enabled, session;
    QString state, sessionLabel;
  };
  // The label is empty where the session is already unlocked, because the row then shows "Ativa"
  // as its value instead of a button. The loop ends with both flags true, and the part after it
  // starts from there.
  for (const Case& c : std::vector<Case>{{false, false, "Desligado", "Ativar com a senha"},
                                         {false, true, "Desligado", ""},
                                         {true, false, "Ligado", "Ativar com a senha"},
                                         {true, true, "Ligado", ""}}) {
    enabled = c.enabled;
    session = c.session;
    // This notification is handled during the post itself: the form is read right after it, with
    // no turn of the event loop in between.
    NotificationCenter::defaultCenter().post(FaceIDPaneModel::stateDidChangeNotification);
    const PaneForm form = m.form();
    EXPECT_EQ(form.row("Face ID")->valueText, c.state);
    if (c.session) EXPECT_EQ(form.row("Sessão")->valueText, "Ativa");
    else EXPECT_EQ(form.row("Sessão")->buttonTitle, c.sessionLabel);
    EXPECT_NE(form.row("Abrir ajustes do Face ID…"), nullptr);
    EXPECT_TRUE(form.sections[1].footer.startsWith("A sessão é liberada"));
  }
  // The session notification may come from any thread: it is handled on main.
  session = false;
  NotificationCenter::defaultCenter().post(FaceIDPaneModel::sessionDidChangeNotification);
  // Still the old state, although the host already reports a locked session: the refresh has been
  // queued and has not run yet.
  EXPECT_EQ(m.form().row("Sessão")->valueText, "Ativa");
  QApplication::processEvents();
  EXPECT_EQ(m.form().row("Sessão")->buttonTitle, "Ativar com a senha");
  act(m.form(), "Sessão", Press{});  // "Ativar com a senha"
  act(m.form(), "Abrir ajustes do Face ID…", Press{});
  EXPECT_EQ(unlocks, 1);
  EXPECT_EQ(opens, 1);

  FaceIDPaneModel none(f.services());  // no face-unlock host: honestly not set up
  none.appeared();
  EXPECT_NE(none.form().row("Ainda não configurado."), nullptr);
  // The button is there but cannot be pressed, as without a host there is nothing it could open.
  EXPECT_FALSE(none.form().isEnabled("Configurar Face ID…"));
}

TEST_F(PaneModelsTest, IPhonePane) {
  CatchPaneModel m(f.services());
  // Status line only while receiving is on and the listener is not up.
  EXPECT_EQ(m.form().row("Preparando a rede local…"), nullptr);
  // The fixture's listener is not up, so switching receiving on is enough to bring in the status
  // line.
  f.settings.catchEnabled = true;
  EXPECT_NE(m.form().row("Preparando a rede local…"), nullptr);

  // Folder choice: cancelling changes nothing; a choice shows at once.
  const QString before = f.settings.catchSaveFolder();
  act(m.form(), "Salvar em", Press{});
  EXPECT_EQ(f.settings.catchSaveFolder(), before);
  // Until now the fixture answered the folder dialog without a choice, which counts as cancelling.
  // From here on it returns this path.
  f.chosenFolder = QStringLiteral("/home/ana/Recebidos");
  act(m.form(), "Salvar em", Press{});
  EXPECT_EQ(f.defaults.object("catchSaveFolder"), "/home/ana/Recebidos");
  // The full path is stored, but the row shows only its last part.
  EXPECT_EQ(m.form().row("Salvar em")->valueText, "Recebidos");

  // Phones: the hint until one has connected, then one row each.
  const QString hint = "Abra o app Zazur no iPhone e digite lá o mesmo código de pareamento que este Mac guarda.";
  EXPECT_NE(m.form().row(hint), nullptr);
  // The last argument marks the phone as blocked. Its last contact is set one day before the fake
  // clock, so the text below does not depend on the real date.
  f.receiver->devices = {CatchDevice{"a", "iPhone da Ana", f.clock.now().addDays(-1), true}};
  EXPECT_EQ(m.form().row(hint), nullptr);
  // Being blocked takes precedence over the time of the last contact, which appears as "visto
  // ontem" only after the phone has been allowed again.
  EXPECT_EQ(m.form().row("iPhone da Ana")->detail, "Removido");
  EXPECT_EQ(m.form().row("iPhone da Ana")->buttonTitle, "Permitir de novo");
  act(m.form(), "iPhone da Ana", Press{});
  EXPECT_FALSE(f.receiver->devices()[0].isBlocked);
  EXPECT_EQ(m.form().row("iPhone da Ana")->detail, "visto ontem");
  EXPECT_EQ(m.form().row("iPhone da Ana")->buttonTitle, "Remover");
  // The current time is passed in, so the text can be checked without waiting: 300 seconds are 5
  // minutes.
  EXPECT_EQ(CatchPaneModel::lastSeenText(f.clock.now().addSecs(-300), f.clock.now()), "visto há 5 minutos");

  // The hosted views: the effect picker follows "Efeitos", the pairing view
  // joins the phones.
  SettingsServices services = f.services();
  // With this factory set, a hosted row stands between the switch for the effects and the one for
  // this machine. Only the row's kind is checked here; the widget itself is not needed.
  services.portalEffectPicker = [](QWidget* parent) { return new QWidget(parent); };
  services.pairingView = [](QWidget* parent) { return new QWidget(parent); };
  CatchPaneModel hosted(services);
  f.settings.portalEffectsOn = false;
  const PaneForm form = hosted.form();
  ASSERT_EQ(form.sections[1].rows.size(), 3u);
  EXPECT_EQ(form.sections[1].rows[1].kind, FormRow::Kind::hosted);
  EXPECT_FALSE(form.sections[1].rows[1].enabled);
  EXPECT_EQ(form.sections[3].rows[0].kind, FormRow::Kind::hosted);
  // The double negative means that the setting is still true. Switching off the effects disables
  // its row but does not write to it.
  EXPECT_FALSE(f.settings.portalEffectOnMac() == false);  // its stored value stays
}

// While the keyring asks for its password the pane says what receiving waits
// for, and the usual status line once it has answered.
TEST_F(PaneModelsTest, IPhonePaneSaysWhileThePairingCodeWaitsForTheKeyring) {
  // Shared, so that the test can release the keychain after the pairing code has been given it.
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  keychain->setPersistent(true);
  // Set before the pairing code is made, so that its first request is already left waiting.
  keychain->setHeld(true);
  CatchPairingCode waiting(keychain);
  SettingsServices services = f.services();
  services.pairingCode = &waiting;
  CatchPaneModel m(services);
  int updates = 0;
  // Counts every change signal. Switching receiving on below also raises it, so the bare fact of a
  // signal is not enough to show that the keyring's answer arrived.
  QObject::connect(&m, &PaneModel::changed, [&] { ++updates; });
  f.settings.catchEnabled = true;
  EXPECT_NE(m.form().row(CatchPaneModel::keychainWaitText()), nullptr);
  EXPECT_EQ(m.form().row("Preparando a rede local…"), nullptr);
  // Delivers what the switch has queued before the count is taken. Otherwise a late signal from
  // the switch could pass for the one caused by the keyring.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();  // the switch has been told
  const int before = updates;
  keychain->setHeld(false);
  // Both parts are needed: the code has to stop waiting, and the pane has to signal after that
  // count. A pane that was right only when asked would never be redrawn.
  ASSERT_TRUE(test::waitUntil([&] { return !waiting.isWaitingForKeychain() && updates > before; }))
      << "the pane is told";
  EXPECT_EQ(m.form().row(CatchPaneModel::keychainWaitText()), nullptr);
  EXPECT_NE(m.form().row("Preparando a rede local…"), nullptr);
}

TEST_F(PaneModelsTest, PhoneAppLinkValidation) {
  struct Case {
    QJsonValue value;
    bool link;
  };
  for (const Case& c : std::vector<Case>{{"https://apps.apple.com/app/id1", true},
                                         {"  \nhttps://apps.apple.com/app/id1 \t\n", true},
                                         {"HTTPS://apps.apple.com/x", true},
                                         {"http://apps.apple.com/app/id1", false},
                                         {"https:///nohost", false},
                                         {"https:", false},
                                         {42, false},
                                         {"", false},
                                         {"   ", false},
                                         {QJsonValue(QJsonValue::Undefined), false}})
    EXPECT_EQ(CatchPaneModel::phoneAppLink(c.value).has_value(), c.link) << c.value.toString().toStdString();
  f.info.insert("ZazurIPhoneAppURL", "http://apps.apple.com/app/id1");
  // An address that fails the check adds no section at all, so the pane keeps its usual four.
  EXPECT_EQ(CatchPaneModel(f.services()).form().sections.size(), 4u);
  f.info.insert("ZazurIPhoneAppURL", " https://apps.apple.com/app/id1 ");
  const PaneForm form = CatchPaneModel(f.services()).form();
  // Asserted before the index 4 is used, which is valid only when the fifth section exists.
  ASSERT_EQ(form.sections.size(), 5u);
  EXPECT_EQ(form.sections[4].header, "App do iPhone");
}

TEST_F(PaneModelsTest, EqualizerPane) {
  f.settings.eqEnabled = true;
  // Captured by reference in the status hook, so assigning to it later changes what the engine
  // reports.
  EqualizerStatus spotifyStatus{EqualizerStatus::Kind::waiting, {}};
  std::function<void()> notify;
  SettingsServices services = f.services();
  services.equalizerStatus.status = [&](MediaPlayer p) -> std::optional<EqualizerStatus> {
    if (p == MediaPlayer::spotify) return spotifyStatus;
    // No status for the other players. The pane shows that as "Desligado", as checked for Music
    // below.
    return std::nullopt;
  };
  services.equalizerStatus.observe = [&](std::function<void()> fn) {
    // Keeps the model's callback so that the test can play the engine and call it by hand. The
    // subscription returned has nothing to undo.
    notify = std::move(fn);
    return Subscription([] {});
  };
  EqualizerPaneModel m(services);

  // A player without a setting: flat, 0 dB, 100 %, reset disabled.
  PaneForm form = m.form();
  EXPECT_EQ(selectedOption(form, "Predefinição"), "Neutro");
  EXPECT_EQ(form.row("Predefinição")->options.size(), 5);
  EXPECT_EQ(form.row("Graves")->valueText, "0 dB");
  EXPECT_EQ(form.row("Graves")->detail, "60 Hz");
  EXPECT_EQ(form.row("Médios")->detail, "1 kHz");
  EXPECT_EQ(form.row("Brilho")->detail, "12 kHz");
  EXPECT_EQ(form.row("Volume do Music")->valueText, "100%");
  EXPECT_FALSE(form.isEnabled("Zerar Music"));
  EXPECT_EQ(form.row("Estado")->valueText, "Desligado");

  // Spotify at volume 0.4 gets "Mais graves"; Music stays untouched.
  act(m.form(), "App", Choose{"Spotify"});
  EXPECT_EQ(m.form().row("Estado")->valueText, "Esperando o Spotify tocar");
  // The volume is set before the preset on purpose: the preset must replace the five gains and
  // leave 0.4 as it is.
  act(m.form(), "Volume do Spotify", Slide{0.4});
  act(m.form(), "Predefinição", Choose{"Mais graves"});
  EXPECT_EQ(f.settings.eqSettings().at(MediaPlayer::spotify), AppEQ({6, 3, 0, 0, 0}, 0.4f));
  // Looking at a player or choosing another one writes nothing, so Music gets no entry before one
  // of its own controls is used.
  EXPECT_FALSE(f.settings.eqSettings().contains(MediaPlayer::music));
  EXPECT_TRUE(f.defaults.contains("eqSettings"));
  spotifyStatus = {EqualizerStatus::Kind::unavailable, "Sem servidor de som."};
  // Calling an empty std::function throws, so the test stops here if the model never subscribed.
  ASSERT_TRUE(notify);
  notify();
  // The unavailable status brings its own text, which is shown as it is, with a warning symbol
  // beside it.
  EXPECT_EQ(m.form().row("Estado")->valueText, "Sem servidor de som.");
  EXPECT_EQ(m.form().row("Estado")->valueSymbol, "exclamationmark.triangle.fill");

  // Off the preset to "Personalizado" and back.
  act(m.form(), "App", Choose{"Music"});
  act(m.form(), "Predefinição", Choose{"Voz"});
  // "Voz" has 4 for this band, so 5 matches no preset. The name of the preset is found by
  // comparing gains: sliding back to 4 below makes it "Voz" again without choosing it.
  act(m.form(), "Presença", Slide{5});
  EXPECT_EQ(selectedOption(m.form(), "Predefinição"), "Personalizado");
  act(m.form(), "Predefinição", Choose{"Personalizado"});  // writes nothing
  EXPECT_EQ(m.eq().gains[3], 5.0f);
  act(m.form(), "Presença", Slide{4});
  EXPECT_EQ(selectedOption(m.form(), "Predefinição"), "Voz");
  // The same count as at the start, so the detour through "Personalizado" leaves no extra option
  // behind.
  EXPECT_EQ(m.form().row("Predefinição")->options.size(), 5);
  EXPECT_EQ(m.form().row("Médios graves")->valueText, "-1 dB");

  // Halves away from zero; the clamp of the setting.
  act(m.form(), "Graves", Slide{2.5});
  // Rounding to the even neighbour would give 2 here and -2 below. The results 3 and -3 show that
  // halves go away from zero.
  EXPECT_EQ(m.eq().gains[0], 3.0f);
  act(m.form(), "Graves", Slide{-2.5});
  EXPECT_EQ(m.eq().gains[0], -3.0f);
  act(m.form(), "Graves", Slide{40});
  // 40 is cut to 12, the largest gain the setting holds.
  EXPECT_EQ(m.eq().gains[0], 12.0f);

  // Only the volume changed: reset enabled, the preset stays "Neutro".
  act(m.form(), "Zerar Music", Press{});
  act(m.form(), "Volume do Music", Slide{0.5});
  // The preset is matched by the gains alone, while the reset button looks at the volume as well.
  // At 0.5 with all gains at zero the two therefore disagree.
  EXPECT_EQ(selectedOption(m.form(), "Predefinição"), "Neutro");
  EXPECT_TRUE(m.form().isEnabled("Zerar Music"));
  act(m.form(), "Zerar Music", Press{});
  EXPECT_EQ(m.eq(), AppEQ::flat());

  EqualizerPaneModel noEngine(f.services());
  // Without a status hook the text is empty. That differs from a hook that reports nothing for a
  // player, which gives "Desligado".
  EXPECT_EQ(noEngine.form().row("Estado")->valueText, "");
}

TEST(EqualizerTextTest, VolumePercentInFloat32) {
  // The arithmetic has to stay in float. 0.005f lies slightly below 0.005, but its float product
  // with 100 rounds to exactly 0.5 and then up to 1. In double it would stay below 0.5 and show
  // 0%.
  EXPECT_EQ(EqualizerPaneModel::volumeText(0.005f), "1%");
  EXPECT_EQ(EqualizerPaneModel::volumeText(0.004f), "0%");
  EXPECT_EQ(EqualizerPaneModel::volumeText(1.0f), "100%");
  // 12.5 goes up to 13; rounding halves to even would give 12.
  EXPECT_EQ(EqualizerPaneModel::volumeText(0.125f), "13%");
  // Negative zero must not leave a sign in the text.
  EXPECT_EQ(EqualizerPaneModel::gainText(-0.0f), "0 dB");
  EXPECT_EQ(EqualizerPaneModel::gainText(6), "+6 dB");
  EXPECT_EQ(EqualizerPaneModel::frequencyText(250), "250 Hz");
  EXPECT_EQ(EqualizerPaneModel::frequencyText(4000), "4 kHz");
}

// What a pane tells the user names only what this desktop has: no place or
// program of another system, in any pane, whatever its state.
TEST_F(PaneModelsTest, NoPaneNamesAnotherSystemsPlaces) {
  // Matched as parts of a text and with their case, so "macOS" does not forbid "Mac" on its own,
  // which the panes do use.
  const QStringList foreign{"macOS", "Ajustes do Sistema", "Finder", "Launchpad", "Spotlight"};
  // Gathers the texts a form shows to the user. Symbol names are left out, and empty fields do no
  // harm because no word is contained in them.
  const auto texts = [](const PaneForm& form) {
    QStringList all;
    for (const FormSection& section : form.sections) {
      all << section.header << section.footer;
      for (const FormRow& row : section.rows)
        all << row.label << row.detail << row.valueText << row.minimumLabel << row.maximumLabel << row.buttonTitle
            << row.options;
    }
    return all;
  };
  std::vector<std::pair<QString, PaneForm>> forms;
  for (SettingsPane pane : SettingsPanes::all())
    if (const auto m = model(pane)) forms.emplace_back(SettingsPanes::rawValue(pane), m->form());
  // The panes whose texts change with a setting or a state, in their other states.
  for (const auto layout : allCases<LockScreenLayout>()) {
    // Written to the shared settings, so the new model made by form() on the next line shows this
    // layout.
    f.settings.lockScreenLayout = layout;
    forms.emplace_back(QStringLiteral("lockScreen ") + rawValue(layout), form(SettingsPane::lockScreen));
  }
  auto services = f.services();
  services.faceID.isSetUp = [] { return true; };
  services.faceID.isEnabled = [] { return true; };
  services.faceID.isSessionUnlocked = [] { return false; };
  FaceIDPaneModel faceID(services);
  // Without this the model would still show its state from before the first refresh, and the texts
  // of a configured host would go unchecked.
  faceID.appeared();
  forms.emplace_back(QStringLiteral("faceID set up"), faceID.form());
  for (const auto& [name, paneForm] : forms) {
    // A form without sections would pass the loops below without a single comparison.
    ASSERT_FALSE(paneForm.sections.empty()) << name.toStdString();
    for (const QString& text : texts(paneForm))
      for (const QString& word : foreign)
        EXPECT_FALSE(text.contains(word)) << name.toStdString() << ": " << text.toStdString();
  }
}
