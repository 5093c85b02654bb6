/*
 * Decides whether an accessory event passes and becomes a card, and builds that card's text and
 * gauges. HeadphoneHandoff::allows() remembers the last AirPods connection, so one object must see
 * the events in order; the other rules depend on their arguments alone. showsCard() and make()
 * accept the same three event kinds, so an event that earns a card also has content for it.
 */
#include "core/overlay/AccessoryCard.h"

#include <algorithm>

namespace zazur {

bool HeadphoneHandoff::allows(const OverlayEvent& event, const QDateTime& now) {
  if (auto* a = event.as<OverlayEvent::AirPods>()) {
    // Each connection replaces the record, so a reconnect restarts the window and another device
    // takes over.
    lastConnect = Connect{a->battery.deviceName, now};
    return true;
  }
  if (auto* o = event.as<OverlayEvent::AudioOutput>()) {
    // The names must match exactly. An output event 4.9 s after the connection is refused, one at
    // 5.0 s passes. The record is kept either way.
    if (lastConnect && lastConnect->name == o->name)
      return double(lastConnect->at.msecsTo(now)) / 1000.0 >= window;
    return true;
  }
  return true;
}

BatteryRingColor BatteryRing::color(int level) {
  if (level < 15) return BatteryRingColor::red;
  if (level < 30) return BatteryRingColor::yellow;
  return BatteryRingColor::green;
}

bool AccessoryCardRule::showsCard(AccessoryAlertStyle style, const OverlayEvent& event, NotchOpenState notch) {
  // A notch that is only peeking by itself does not block the card.
  if (style == AccessoryAlertStyle::compact || notch == NotchOpenState::openedByPerson) return false;
  return event.is<OverlayEvent::AirPods>() || event.is<OverlayEvent::ListeningMode>() ||
         event.is<OverlayEvent::Peripheral>();
}

// Inside the class the member symbolName hides the free functions of that name, so the call needs
// its zazur:: qualifier.
AccessoryCardContent::AccessoryCardContent(QString title, QString subtitle, HeadphoneModel model,
                                           std::vector<BatteryRing> rings, std::vector<BatteryRing> bars,
                                           std::optional<ListeningMode> mode, std::optional<QString> symbol)
    : title(std::move(title)),
      subtitle(std::move(subtitle)),
      model(model),
      rings(std::move(rings)),
      bars(std::move(bars)),
      mode(mode),
      symbolName(symbol ? *symbol : zazur::symbolName(model)) {}

std::optional<AccessoryCardContent> AccessoryCardContent::make(const OverlayEvent& event) {
  const QString battery = QStringLiteral("Bateria");
  if (auto* a = event.as<OverlayEvent::AirPods>()) {
    const auto& b = a->battery;
    std::vector<BatteryRing> rings, bars;
    // A single level takes precedence over left and right, and serves both gauge lists.
    if (b.single) {
      rings = bars = {{battery, *b.single}};
    } else {
      if (b.left) rings.push_back({QStringLiteral("E"), *b.left});
      if (b.right) rings.push_back({QStringLiteral("D"), *b.right});
      // The bar shows the weaker earbud: 80 and 65 give 65. A missing side counts as 100 so that
      // it cannot lower the other, and the outer test prevents a false 100 when both are missing.
      if (b.left || b.right)
        bars.push_back({QStringLiteral("Fones"), std::min(b.left.value_or(100), b.right.value_or(100))});
    }
    // Outside the branch above, so the case is added after a single level as well.
    if (b.caseLevel) {
      rings.push_back({QStringLiteral("Estojo"), *b.caseLevel});
      bars.push_back({QStringLiteral("Estojo"), *b.caseLevel});
    }
    return AccessoryCardContent(b.deviceName, QStringLiteral("Conectado"), b.model, std::move(rings),
                                std::move(bars), std::nullopt);
  }
  if (auto* m = event.as<OverlayEvent::ListeningMode>()) {
    // The event supplies no product identifier here, so the model rests on the device name.
    const auto model = identifyHeadphone(std::nullopt, m->deviceName);
    return AccessoryCardContent(m->deviceName, zazur::title(m->mode), model, {}, {}, m->mode);
  }
  if (auto* p = event.as<OverlayEvent::Peripheral>()) {
    const auto& b = p->battery;
    // One level has nothing to summarize, so rings and bars are the same. The explicit symbol
    // below replaces the generic headphone one that HeadphoneModel::other would give.
    const std::vector<BatteryRing> gauge{{battery, b.level}};
    return AccessoryCardContent(b.name,
                                b.reason == PeripheralBattery::Reason::low ? QStringLiteral("Bateria baixa")
                                                                           : QStringLiteral("Conectado"),
                                HeadphoneModel::other, gauge, gauge, std::nullopt, zazur::symbolName(b.kind));
  }
  return std::nullopt;
}

}  // namespace zazur
