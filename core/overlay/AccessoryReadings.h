#pragma once
// Readings of connected accessories: headphone models and batteries, AirPods
// listening modes, and the batteries of mice, keyboards and trackpads.

#include "core/shell/Enum.h"

#include <QString>

#include <map>
#include <optional>

namespace zazur {

enum class HeadphoneModel { airPods, airPods3, airPods4, airPodsPro, airPodsMax, beats, other };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::HeadphoneModel, airPods, airPods3, airPods4, airPodsPro, airPodsMax, beats, other);

namespace zazur {

// The system symbol that draws the model.
QString symbolName(HeadphoneModel model);
// Bluetooth product identifier → model (22 entries).
const std::map<int, HeadphoneModel>& headphoneProductIDs();
// The model of a device: a known product identifier wins, then the name.
HeadphoneModel identifyHeadphone(std::optional<int> productID, const QString& name);
// The headphones an output device is, from its name and symbol name; none
// unless the symbol is a headphone symbol.
std::optional<HeadphoneModel> headphoneForOutput(const QString& name, const QString& symbolName);

// A headphone battery reading (percentages).
struct AirPodsBattery {
  QString deviceName;
  std::optional<int> left;
  std::optional<int> right;
  std::optional<int> caseLevel;
  std::optional<int> single;  // headphones that report only one level
  HeadphoneModel model = HeadphoneModel::other;

  static constexpr int minValidLevel = 1;
  static constexpr int maxValidLevel = 100;
  // A level stays only within 1…100.
  static std::optional<int> normalizedLevel(std::optional<int> level);

  bool hasAnyReading() const { return left || right || caseLevel || single; }
  // The lowest of left, right and single (the case does not count).
  std::optional<int> summaryLevel() const;
  // "80%", or "E 80% · D 75% · Estojo 40%", or the device name.
  QString detailText() const;

  bool operator==(const AirPodsBattery&) const = default;
};

// The listening mode of AirPods (raw values 1…4).
enum class ListeningMode { off = 1, noiseCancellation = 2, transparency = 3, adaptive = 4 };

inline constexpr ListeningMode allListeningModes[] = {ListeningMode::off, ListeningMode::noiseCancellation,
                                                      ListeningMode::transparency, ListeningMode::adaptive};
inline int rawValue(ListeningMode mode) { return int(mode); }
std::optional<ListeningMode> listeningMode(int rawValue);
QString title(ListeningMode mode);
QString symbolName(ListeningMode mode);

enum class PeripheralKind { mouse, keyboard, trackpad };

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::PeripheralKind, mouse, keyboard, trackpad);

namespace zazur {

QString symbolName(PeripheralKind kind);

// One peripheral event's payload.
struct PeripheralBattery {
  enum class Reason { connected, low };

  QString name;
  PeripheralKind kind = PeripheralKind::mouse;
  int level = 0;  // percent, 0…100
  Reason reason = Reason::connected;

  bool operator==(const PeripheralBattery&) const = default;
};

}  // namespace zazur
