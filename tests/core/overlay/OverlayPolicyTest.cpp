/*
 * Follows an overlay event through the three decisions made about it: which kind it belongs to,
 * whether and for how long it is shown, and which symbol, level and texts represent it. The kind
 * links the steps, since the user's preferences are sets of kinds while the presentation is built
 * from the event's own payload. Each decision is a table of events and expected results, run by
 * one loop. Expected texts are the Portuguese strings shown to the user, so a change of wording
 * has to be made here as well.
 */
#include "core/overlay/OverlayPolicy.h"
#include "core/overlay/OverlayPresentation.h"

#include <gtest/gtest.h>

using namespace zazur;
using E = OverlayEvent;

namespace {

// Fixes the name and the kind so that rows differ only in level and reason.
PeripheralBattery mouse(int level, PeripheralBattery::Reason reason) {
  return {QStringLiteral("Magic Mouse"), PeripheralKind::mouse, level, reason};
}

}  // namespace

TEST(OverlayEvent, KindOfEveryCase) {
  // One row per payload type. Received and sent transfers share catchTransfer, so the 13 payloads
  // map to 12 kinds.
  const std::pair<OverlayEvent, OverlayKind> rows[] = {
      {E::Volume{0.5, false}, OverlayKind::volume},
      {E::Brightness{0.3}, OverlayKind::brightness},
      {E::Battery{{50, false, false}}, OverlayKind::battery},
      {E::Focus{true, QStringLiteral("Trabalho")}, OverlayKind::focus},
      {E::AirPods{{QStringLiteral("AirPods"), 80, 80, 40, {}, HeadphoneModel::airPods}}, OverlayKind::airPods},
      {E::CatchReceived{QStringLiteral("foto.jpg")}, OverlayKind::catchTransfer},
      {E::CatchSent{2}, OverlayKind::catchTransfer},
      {E::AudioOutput{QStringLiteral("Alto-falantes"), QStringLiteral("laptopcomputer")}, OverlayKind::audioOutput},
      {E::LowPower{true}, OverlayKind::lowPower},
      {E::UpdateAvailable{QStringLiteral("2.0")}, OverlayKind::update},
      {E::ListeningMode{ListeningMode::adaptive, QStringLiteral("AirPods Pro")}, OverlayKind::listeningMode},
      {E::Peripheral{mouse(9, PeripheralBattery::Reason::low)}, OverlayKind::peripheral},
      {E::Unlocked{}, OverlayKind::unlock},
  };
  for (const auto& [event, kind] : rows) EXPECT_EQ(event.kind(), kind) << rawValue(kind).toStdString();
  // Adding a payload type breaks this count, which is the reminder to extend the table above.
  EXPECT_EQ(std::variant_size_v<E::Payload>, 13u);
  EXPECT_EQ(OverlayEvent(E::Focus{true, std::nullopt}), OverlayEvent(E::Focus{true, std::nullopt}));
  // An absent name and a present but null string are different events, because the optional itself
  // is compared and not just the text inside it.
  EXPECT_NE(OverlayEvent(E::Focus{true, std::nullopt}), OverlayEvent(E::Focus{true, QString()}));
  // Raw names match by exact case, and an empty string is not a kind.
  EXPECT_EQ(fromRaw<OverlayKind>(QStringLiteral("Volume")), std::nullopt);
  EXPECT_EQ(fromRaw<OverlayKind>(QString()), std::nullopt);
}

TEST(OverlayPolicy, ShouldPresentTable) {
  const OverlayKindSet all = allCasesSet<OverlayKind>();
  // Copies the full set and removes one kind, so a refused row can only be due to that kind being
  // switched off.
  auto without = [&](OverlayKind k) {
    auto s = all;
    s.erase(k);
    return s;
  };
  // The enabled set applies at all times; duringFocus matters only while a focus is active. Rows
  // that pair a disabled kind with a full duringFocus set show that the second set cannot bring
  // back what the first one excludes.
  struct Row {
    OverlayEvent event;
    OverlayKindSet enabled;
    OverlayKindSet duringFocus;
    bool focus;
    bool shows;
  };
  const OverlayKindSet none;
  // Volume, brightness and the focus notice itself get through an active focus even with an empty
  // duringFocus set. Battery does not: the same event is hidden during focus, shown once battery
  // is listed, and shown without a focus whatever the list holds.
  const Row rows[] = {
      {E::Volume{0.5, false}, without(OverlayKind::volume), all, false, false},
      {E::Volume{0.5, false}, all, none, true, true},
      {E::Brightness{0.5}, all, none, true, true},
      {E::Focus{true, {}}, all, none, true, true},
      {E::Focus{true, {}}, without(OverlayKind::focus), all, false, false},
      {E::Battery{{50, false, false}}, all, none, true, false},
      {E::Battery{{50, false, false}}, all, {OverlayKind::battery}, true, true},
      {E::Battery{{50, false, false}}, all, none, false, true},
      {E::CatchSent{1}, without(OverlayKind::catchTransfer), all, false, false},
      {E::CatchReceived{QStringLiteral("x")}, all, none, false, true},
      {E::Unlocked{}, without(OverlayKind::unlock), all, false, false},
      {E::Unlocked{}, all, {OverlayKind::unlock}, true, true},
      {E::UpdateAvailable{QStringLiteral("2")}, without(OverlayKind::update), all, false, false},
  };
  for (const auto& r : rows) {
    const OverlayPreferences prefs{r.enabled, r.duringFocus, OverlayDurations::defaults()};
    EXPECT_EQ(OverlayPolicy::shouldPresent(r.event, prefs, r.focus), r.shows)
        << rawValue(r.event.kind()).toStdString() << " focus " << r.focus;
  }
}

TEST(OverlayPolicy, DisplayDurations) {
  OverlayPreferences prefs = OverlayPreferences::defaults();
  // Three different values, so that reading the wrong field shows up: the first is for volume and
  // brightness, the second for battery, the third for headphones, audio output, listening mode and
  // peripherals. The remaining kinds have fixed times, 1.2 s for unlocking and 3 s for the others,
  // and must not follow these settings.
  prefs.durations = {0.7, 4.5, 8.0};
  const std::pair<OverlayEvent, double> rows[] = {
      {E::Volume{0.5, true}, 0.7},
      {E::Brightness{0.5}, 0.7},
      {E::Battery{{50, false, true}}, 4.5},
      {E::AirPods{}, 8.0},
      {E::AudioOutput{}, 8.0},
      {E::ListeningMode{}, 8.0},
      {E::Peripheral{}, 8.0},
      {E::Unlocked{}, 1.2},
      {E::Focus{}, 3.0},
      {E::CatchReceived{}, 3.0},
      {E::CatchSent{}, 3.0},
      {E::LowPower{}, 3.0},
      {E::UpdateAvailable{}, 3.0},
  };
  for (const auto& [event, seconds] : rows)
    EXPECT_DOUBLE_EQ(OverlayPolicy::displayDuration(event, prefs), seconds) << rawValue(event.kind()).toStdString();
  EXPECT_DOUBLE_EQ(OverlayPolicy::displayDuration(E::Volume{}, OverlayPreferences::defaults()), 1.6);
}

// With two earbud levels the lower one is shown: 80 and 60 give 60%, and the 10 in third place is
// ignored. When only that third level is known the name stands in for the percentage, hence
// "Beats, Beats". A focus that ends drops its name. One sent item has its own wording, while 3
// puts the count in the text.
TEST(OverlayPresentation, EveryCase) {
  struct Row {
    OverlayEvent event;
    // Symbol, optional meter level, visible text and accessibility label, in that order. Only
    // volume and brightness have a level; their visible text is empty because the meter stands in
    // its place.
    OverlayPresentation expected;
  };
  const auto no = std::nullopt;
  // Muting forces the level to 0 although the volume is 0.4, and changes the label. A volume of 0
  // without mute shares the crossed-out symbol but keeps the label "Volume". Brightness changes
  // symbol at exactly 0.5. The battery symbol goes to the nearest quarter: 12 rounds to 0 and 13
  // to 25, 62 to 50, 87 to 75 and 88 to 100. While charging, the symbol is the full one with a
  // bolt even at 5%.
  const Row rows[] = {
      {E::Volume{0.4, true}, {"speaker.slash.fill", 0.0, "", "Som mudo"}},
      {E::Volume{0.0, false}, {"speaker.slash.fill", 0.0, "", "Volume"}},
      {E::Volume{0.4, false}, {"speaker.wave.3.fill", 0.4, "", "Volume"}},
      {E::Brightness{0.5}, {"sun.max.fill", 0.5, "", "Brilho"}},
      {E::Brightness{0.49}, {"sun.min.fill", 0.49, "", "Brilho"}},
      {E::Battery{{12, false, false}}, {"battery.0percent", no, "12%", "Bateria, 12%"}},
      {E::Battery{{13, false, false}}, {"battery.25percent", no, "13%", "Bateria, 13%"}},
      {E::Battery{{62, false, false}}, {"battery.50percent", no, "62%", "Bateria, 62%"}},
      {E::Battery{{87, false, false}}, {"battery.75percent", no, "87%", "Bateria, 87%"}},
      {E::Battery{{88, false, false}}, {"battery.100percent", no, "88%", "Bateria, 88%"}},
      {E::Battery{{5, true, true}}, {"battery.100percent.bolt", no, "5%", "Carregando, 5%"}},
      {E::Focus{true, std::nullopt}, {"moon.fill", no, "Foco", "Foco"}},
      {E::Focus{true, QStringLiteral("Trabalho")}, {"moon.fill", no, "Trabalho", "Trabalho"}},
      {E::Focus{false, QStringLiteral("Trabalho")}, {"moon", no, "Foco desligado", "Foco desligado"}},
      {E::AirPods{{QStringLiteral("AirPods de Ana"), 80, 60, 10, {}, HeadphoneModel::airPodsPro}},
       {"airpodspro", no, "60%", "AirPods de Ana, 60%"}},
      {E::AirPods{{QStringLiteral("Beats"), {}, {}, 40, {}, HeadphoneModel::beats}},
       {"beats.headphones", no, "Beats", "Beats, Beats"}},
      {E::CatchReceived{QStringLiteral("foto.jpg")},
       {"iphone.and.arrow.forward", no, "foto.jpg", "Recebido do iPhone: foto.jpg"}},
      {E::CatchSent{1}, {"iphone.and.arrow.left.and.arrow.right", no, "Enviado para o iPhone", "Enviado para o iPhone"}},
      {E::CatchSent{3},
       {"iphone.and.arrow.left.and.arrow.right", no, "3 itens enviados para o iPhone",
        "3 itens enviados para o iPhone"}},
      {E::AudioOutput{QStringLiteral("Fones"), QStringLiteral("headphones")},
       {"headphones", no, "Fones", "Saída de áudio: Fones"}},
      {E::LowPower{true}, {"battery.25percent", no, "Pouca Energia", "Pouca Energia"}},
      {E::LowPower{false}, {"battery.25percent", no, "Pouca Energia desligada", "Pouca Energia desligada"}},
      {E::UpdateAvailable{QStringLiteral("2.1")},
       {"arrow.down.circle.fill", no, "Atualização 2.1", "Atualização disponível: versão 2.1"}},
      {E::ListeningMode{ListeningMode::noiseCancellation, QStringLiteral("AirPods Pro")},
       {"waveform.badge.minus", no, "Cancelamento de ruído", "AirPods Pro: Cancelamento de ruído"}},
      {E::Peripheral{mouse(9, PeripheralBattery::Reason::low)},
       {"magicmouse.fill", no, "9%", "Magic Mouse, bateria baixa, 9%"}},
      {E::Peripheral{{QStringLiteral("Magic Keyboard"), PeripheralKind::keyboard, 70,
                      PeripheralBattery::Reason::connected}},
       {"keyboard.fill", no, "70%", "Magic Keyboard, 70%"}},
      {E::Unlocked{}, {"lock.open.fill", no, "Desbloqueado", "Desbloqueado"}},
  };
  for (const auto& r : rows) {
    const OverlayPresentation p(r.event);
    // The message spells out the actual symbol, text and label, so a mismatch shows which of them
    // is off.
    EXPECT_EQ(p, r.expected) << p.symbolName.toStdString() << " | " << p.text.toStdString() << " | "
                             << p.accessibilityLabel.toStdString();
  }
}
