/*
 * Turns raw accessory data into headphone models, symbol names and Portuguese display text.
 * identifyHeadphone() looks up the product identifier and then searches the name;
 * headphoneForOutput() reuses the name search and falls back to matching symbolName() in reverse.
 * The battery helpers keep a missing level distinct from a low one, so absent parts are skipped
 * instead of read as 0.
 */
#include "core/overlay/AccessoryReadings.h"

#include <QStringList>

#include <algorithm>

namespace zazur {

QString symbolName(HeadphoneModel model) {
  // headphoneForOutput() searches these strings backwards, so each model needs its own, and one
  // that its symbol filter lets through.
  switch (model) {
    case HeadphoneModel::airPods: return QStringLiteral("airpods");
    case HeadphoneModel::airPods3: return QStringLiteral("airpods.gen3");
    case HeadphoneModel::airPods4: return QStringLiteral("airpods.gen4");
    case HeadphoneModel::airPodsPro: return QStringLiteral("airpodspro");
    case HeadphoneModel::airPodsMax: return QStringLiteral("airpodsmax");
    case HeadphoneModel::beats: return QStringLiteral("beats.headphones");
    case HeadphoneModel::other: return QStringLiteral("headphones");
  }
  return QStringLiteral("headphones");
}

const std::map<int, HeadphoneModel>& headphoneProductIDs() {
  // Built once, on the first call, and constant from then on, so the returned reference stays
  // valid for callers that keep it.
  static const std::map<int, HeadphoneModel> table = [] {
    std::map<int, HeadphoneModel> m;
    auto add = [&](HeadphoneModel model, std::initializer_list<int> ids) {
      for (int id : ids) m[id] = model;
    };
    add(HeadphoneModel::airPods, {0x2002, 0x200F});
    add(HeadphoneModel::airPods3, {0x2013});
    add(HeadphoneModel::airPods4, {0x2019, 0x201B});
    add(HeadphoneModel::airPodsPro, {0x200E, 0x2014, 0x2024});
    add(HeadphoneModel::airPodsMax, {0x200A, 0x201F});
    add(HeadphoneModel::beats, {0x2003, 0x2005, 0x2006, 0x2009, 0x200B, 0x200C, 0x200D, 0x2010, 0x2011, 0x2012,
                                0x2016, 0x2017});
    return m;
  }();
  return table;
}

HeadphoneModel identifyHeadphone(std::optional<int> productID, const QString& name) {
  if (productID) {
    // An identifier not in the table is no failure; the name is tried next.
    const auto& ids = headphoneProductIDs();
    if (auto it = ids.find(*productID); it != ids.end()) return it->second;
  }
  const QString lower = name.toLower();
  // The order matters because the first match wins: plain "airpods" is contained in the longer
  // names, so placed earlier it would claim "AirPods Pro" too. The entries must be lower case, as
  // they are compared with the lowered name.
  static const std::pair<const char*, HeadphoneModel> byName[] = {
      {"airpods max", HeadphoneModel::airPodsMax}, {"airpods pro", HeadphoneModel::airPodsPro},
      {"airpods 4", HeadphoneModel::airPods4},     {"airpods 3", HeadphoneModel::airPods3},
      {"airpods", HeadphoneModel::airPods},        {"beats", HeadphoneModel::beats},
  };
  for (const auto& [needle, model] : byName)
    if (lower.contains(QLatin1String(needle))) return model;
  return HeadphoneModel::other;
}

std::optional<HeadphoneModel> headphoneForOutput(const QString& name, const QString& symbol) {
  // The prefix test admits symbols of AirPods variants not listed in symbolName(); if the name
  // does not help either, these end as `other`.
  if (!symbol.startsWith(QLatin1String("airpods")) && symbol != QLatin1String("beats.headphones") &&
      symbol != QLatin1String("headphones"))
    return std::nullopt;
  // The name goes first because it can be more specific than the symbol: "AirPods Max" with the
  // symbol "headphones" gives airPodsMax.
  if (auto byName = identifyHeadphone(std::nullopt, name); byName != HeadphoneModel::other) return byName;
  for (HeadphoneModel model : allCases<HeadphoneModel>())
    if (symbolName(model) == symbol) return model;
  return HeadphoneModel::other;
}

std::optional<int> AirPodsBattery::normalizedLevel(std::optional<int> level) {
  // Both ends are valid, so 1 and 100 stay; 0 and 101 become nothing.
  if (level && *level >= minValidLevel && *level <= maxValidLevel) return level;
  return std::nullopt;
}

std::optional<int> AirPodsBattery::summaryLevel() const {
  std::optional<int> lowest;
  // Left 80 and right 65 give 65. If all three are missing the result is nothing, even when the
  // case has a level.
  for (const auto& level : {left, right, single})
    if (level && (!lowest || *level < *lowest)) lowest = level;
  return lowest;
}

QString AirPodsBattery::detailText() const {
  // A single level stands alone; the case is not mentioned beside it.
  if (single) return QStringLiteral("%1%").arg(*single);
  QStringList parts;
  if (left) parts << QStringLiteral("E %1%").arg(*left);
  if (right) parts << QStringLiteral("D %1%").arg(*right);
  if (caseLevel) parts << QStringLiteral("Estojo %1%").arg(*caseLevel);
  // Without any level the device name takes the place of the text.
  if (parts.isEmpty()) return deviceName;
  return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<ListeningMode> listeningMode(int raw) {
  // The range check guards the cast and relies on the enum's values running from 1 to 4 without a
  // gap; a new mode needs both changed.
  if (raw >= 1 && raw <= 4) return ListeningMode(raw);
  return std::nullopt;
}

QString title(ListeningMode mode) {
  switch (mode) {
    case ListeningMode::off: return QStringLiteral("Desligado");
    case ListeningMode::noiseCancellation: return QStringLiteral("Cancelamento de ruído");
    case ListeningMode::transparency: return QStringLiteral("Transparência");
    case ListeningMode::adaptive: return QStringLiteral("Adaptativo");
  }
  // Reached only for a value outside the enumerators, which gives a null string.
  return {};
}

QString symbolName(ListeningMode mode) {
  switch (mode) {
    case ListeningMode::off: return QStringLiteral("person.fill");
    case ListeningMode::noiseCancellation: return QStringLiteral("waveform.badge.minus");
    case ListeningMode::transparency: return QStringLiteral("person.wave.2.fill");
    case ListeningMode::adaptive: return QStringLiteral("circle.lefthalf.filled");
  }
  return {};
}

// Used for peripheral cards, where it takes the place of a headphone model's symbol.
QString symbolName(PeripheralKind kind) {
  switch (kind) {
    case PeripheralKind::mouse: return QStringLiteral("magicmouse.fill");
    case PeripheralKind::keyboard: return QStringLiteral("keyboard.fill");
    case PeripheralKind::trackpad: return QStringLiteral("rectangle.and.hand.point.up.left.fill");
  }
  return {};
}

}  // namespace zazur
