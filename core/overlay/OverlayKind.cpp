/*
 * Supplies the labels, defaults and set arithmetic behind the overlay settings. The set functions
 * take sets by const reference and return new ones, so the caller must store the result. Both
 * addingNewKinds functions compare against the kinds already seen, which lets a new kind be
 * switched on without undoing an earlier choice.
 */
#include "core/overlay/OverlayKind.h"

#include <algorithm>

namespace zazur {

QString label(OverlayKind kind) {
  switch (kind) {
    case OverlayKind::volume: return QStringLiteral("Volume");
    case OverlayKind::brightness: return QStringLiteral("Brilho");
    case OverlayKind::battery: return QStringLiteral("Bateria");
    case OverlayKind::focus: return QStringLiteral("Foco");
    case OverlayKind::airPods: return QStringLiteral("AirPods");
    case OverlayKind::catchTransfer: return QStringLiteral("Recebido do iPhone");
    case OverlayKind::audioOutput: return QStringLiteral("Saída de áudio");
    case OverlayKind::lowPower: return QStringLiteral("Pouca Energia");
    case OverlayKind::unlock: return QStringLiteral("Desbloqueio");
    case OverlayKind::update: return QStringLiteral("Atualização disponível");
    case OverlayKind::listeningMode: return QStringLiteral("Modo de escuta");
    case OverlayKind::peripheral: return QStringLiteral("Mouse, teclado e trackpad");
  }
  // The switch has no default, so compilers can warn about an unhandled kind; only a value outside
  // the enumerators gets this null string.
  return {};
}

OverlayPreferences OverlayPreferences::defaults() {
  // The values follow the field order. The first two are both kind sets, so swapping them would
  // still compile.
  return {allCasesSet<OverlayKind>(), {OverlayKind::volume, OverlayKind::brightness, OverlayKind::focus},
          OverlayDurations::defaults()};
}

OverlayKindSet OverlayPreferences::originalKinds() {
  return {OverlayKind::volume, OverlayKind::brightness, OverlayKind::battery,
          OverlayKind::focus,  OverlayKind::airPods,    OverlayKind::catchTransfer};
}

OverlayKindSet OverlayPreferences::addingNewKinds(const OverlayKindSet& kinds, const OverlayKindSet& seen) {
  OverlayKindSet out = kinds;
  // A kind that was seen but is absent from `kinds` stays out. With kinds {volume} and seen
  // {volume, battery}, battery remains off and the other ten are added.
  for (OverlayKind k : defaults().enabledKinds)
    if (!seen.count(k)) out.insert(k);
  return out;
}

OverlayKindSet AccessoryFocus::kinds() {
  return {OverlayKind::airPods, OverlayKind::audioOutput, OverlayKind::listeningMode, OverlayKind::peripheral};
}

OverlayKindSet AccessoryFocus::addingNewKinds(const OverlayKindSet& allowed, const OverlayKindSet& seen) {
  OverlayKindSet seenAccessories;
  for (OverlayKind k : kinds())
    if (seen.count(k)) seenAccessories.insert(k);
  // std::all_of is true for an empty set, so without this return a user who has seen no accessory
  // kind would get all four allowed.
  if (seenAccessories.empty()) return allowed;
  // With airPods and audioOutput seen but only airPods allowed, the set is returned unchanged;
  // with both allowed, listeningMode and peripheral join them.
  if (!std::all_of(seenAccessories.begin(), seenAccessories.end(), [&](OverlayKind k) { return allowed.count(k); }))
    return allowed;
  OverlayKindSet out = allowed;
  for (OverlayKind k : kinds())
    if (!seen.count(k)) out.insert(k);
  return out;
}

bool AccessoryFocus::isOn(const OverlayKindSet& allowed) {
  const auto group = kinds();
  // A partly allowed group reads as off.
  return std::all_of(group.begin(), group.end(), [&](OverlayKind k) { return allowed.count(k) > 0; });
}

OverlayKindSet AccessoryFocus::setting(bool on, const OverlayKindSet& allowed) {
  OverlayKindSet out = allowed;
  // Kinds outside the accessory group keep their state, and repeating the same setting changes
  // nothing.
  for (OverlayKind k : kinds()) {
    if (on)
      out.insert(k);
    else
      out.erase(k);
  }
  return out;
}

QString label(AccessoryAlertStyle style) {
  switch (style) {
    case AccessoryAlertStyle::beside: return QStringLiteral("Ao lado");
    case AccessoryAlertStyle::spotlight: return QStringLiteral("Destaque");
    case AccessoryAlertStyle::compact: return QStringLiteral("Compacto");
  }
  return {};
}

AccessoryAlertStyle storedAccessoryAlertStyle(const std::optional<QString>& stored,
                                              const std::optional<QString>& legacy, bool existingInstall) {
  // Stored text that matches no style falls through to the legacy setting rather than failing.
  if (stored)
    if (auto s = fromRaw<AccessoryAlertStyle>(*stored)) return *s;
  // An empty optional compares unequal to any string, so an absent legacy value needs no separate
  // test.
  if (legacy == QStringLiteral("summary")) return AccessoryAlertStyle::compact;
  if (legacy == QStringLiteral("detailed")) return AccessoryAlertStyle::beside;
  return existingInstall ? AccessoryAlertStyle::compact : AccessoryAlertStyle::beside;
}

}  // namespace zazur
