/*
 * Converts an event into what the overlay displays: a symbol name, an optional level, a short text
 * and a fuller label. The constructor delegates to make, which tests the cases one after another
 * and returns at the match. Only volume and brightness carry a level and leave the short text
 * empty; the other cases do the reverse.
 */
#include "core/overlay/OverlayPresentation.h"

namespace zazur {

namespace {

// Only %1 is replaced, so the second percent sign stays: 40 gives "40%".
QString percent(int value) { return QStringLiteral("%1%").arg(value); }

QString batterySymbol(const PowerStatus& status) {
  // Tested first, so a plugged-in battery shows the bolt symbol at any percentage.
  if (status.isPluggedIn) return QStringLiteral("battery.100percent.bolt");
  const int p = status.percentage;
  // The limits lie about midway between the symbols' levels, so the nearest is chosen: 12 gives
  // the empty battery, 13 the 25 percent one.
  if (p <= 12) return QStringLiteral("battery.0percent");
  if (p <= 37) return QStringLiteral("battery.25percent");
  if (p <= 62) return QStringLiteral("battery.50percent");
  if (p <= 87) return QStringLiteral("battery.75percent");
  return QStringLiteral("battery.100percent");
}

OverlayPresentation make(const OverlayEvent& event) {
  using E = OverlayEvent;
  if (auto* v = event.as<E::Volume>()) {
    // Muting and a zero level share the symbol but not the label. Muted at 0.6 gives level 0 and
    // "Som mudo"; unmuted at 0 keeps the label "Volume".
    const bool silent = v->isMuted || v->level == 0;
    return {silent ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.3.fill"),
            v->isMuted ? 0.0 : v->level, QString(),
            v->isMuted ? QStringLiteral("Som mudo") : QStringLiteral("Volume")};
  }
  if (auto* b = event.as<E::Brightness>())
    return {b->level < 0.5 ? QStringLiteral("sun.min.fill") : QStringLiteral("sun.max.fill"), b->level, QString(),
            QStringLiteral("Brilho")};
  if (auto* b = event.as<E::Battery>()) {
    const QString text = percent(b->status.percentage);
    return {batterySymbol(b->status), std::nullopt, text,
            (b->status.isPluggedIn ? QStringLiteral("Carregando, ") : QStringLiteral("Bateria, ")) + text};
  }
  if (auto* f = event.as<E::Focus>()) {
    // The mode name is used only while the Focus is active, and "Foco" replaces an absent name,
    // not an empty one.
    const QString text = f->isActive ? f->modeName.value_or(QStringLiteral("Foco")) : QStringLiteral("Foco desligado");
    return {f->isActive ? QStringLiteral("moon.fill") : QStringLiteral("moon"), std::nullopt, text, text};
  }
  if (auto* a = event.as<E::AirPods>()) {
    const auto summary = a->battery.summaryLevel();
    // Without a summary level, the device name takes the place of the percentage.
    const QString text = summary ? percent(*summary) : a->battery.deviceName;
    return {symbolName(a->battery.model), std::nullopt, text, a->battery.deviceName + QStringLiteral(", ") + text};
  }
  if (auto* c = event.as<E::CatchReceived>())
    return {QStringLiteral("iphone.and.arrow.forward"), std::nullopt, c->name,
            QStringLiteral("Recebido do iPhone: ") + c->name};
  if (auto* c = event.as<E::CatchSent>()) {
    // Only a count of exactly 1 takes the singular; 0 reads "0 itens enviados para o iPhone".
    const QString text = c->count == 1 ? QStringLiteral("Enviado para o iPhone")
                                       : QStringLiteral("%1 itens enviados para o iPhone").arg(c->count);
    return {QStringLiteral("iphone.and.arrow.left.and.arrow.right"), std::nullopt, text, text};
  }
  if (auto* o = event.as<E::AudioOutput>())
    return {o->symbolName, std::nullopt, o->name, QStringLiteral("Saída de áudio: ") + o->name};
  if (auto* l = event.as<E::LowPower>()) {
    // The symbol is the same for both states, so the text alone tells on from off.
    const QString text = l->isEnabled ? QStringLiteral("Pouca Energia") : QStringLiteral("Pouca Energia desligada");
    return {QStringLiteral("battery.25percent"), std::nullopt, text, text};
  }
  if (auto* u = event.as<E::UpdateAvailable>())
    return {QStringLiteral("arrow.down.circle.fill"), std::nullopt, QStringLiteral("Atualização ") + u->version,
            QStringLiteral("Atualização disponível: versão ") + u->version};
  if (auto* m = event.as<E::ListeningMode>())
    return {symbolName(m->mode), std::nullopt, title(m->mode), m->deviceName + QStringLiteral(": ") + title(m->mode)};
  if (auto* p = event.as<E::Peripheral>()) {
    const QString text = percent(p->battery.level);
    // The low-battery wording goes only into the label. A device named "Mouse" at 9 with reason
    // low gives "Mouse, bateria baixa, 9%", while the short text stays "9%".
    const QString label = p->battery.reason == PeripheralBattery::Reason::low
                              ? p->battery.name + QStringLiteral(", bateria baixa, ") + text
                              : p->battery.name + QStringLiteral(", ") + text;
    return {symbolName(p->battery.kind), std::nullopt, text, label};
  }
  // Unlocked is the one case not tested above. A case added to the event without its own branch
  // would also end here and show as unlocked, with no compile error.
  const QString unlocked = QStringLiteral("Desbloqueado");
  return {QStringLiteral("lock.open.fill"), std::nullopt, unlocked, unlocked};
}

}  // namespace

// The four-value returns in make use a different constructor from this one, so the delegation does
// not recurse.
OverlayPresentation::OverlayPresentation(const OverlayEvent& event) : OverlayPresentation(make(event)) {}

}  // namespace zazur
