#pragma once
// The values and rules behind accessory cards: the AirPods hand-off, how the
// notch stands when an event arrives, whether an event becomes a card, and
// what the card shows.

#include "core/overlay/OverlayEvent.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zazur {

// How the notch stands when an event arrives.
enum class NotchOpenState { closed, autoPeek, openedByPerson };

// Suppresses the output-device event that follows an AirPods connection.
struct HeadphoneHandoff {
  static constexpr double window = 5.0;  // seconds

  struct Connect {
    QString name;
    QDateTime at;
    bool operator==(const Connect&) const = default;
  };
  std::optional<Connect> lastConnect;

  // An airPods event records its device and passes; an audioOutput event for
  // the recorded device is refused within `window` of the record; everything
  // else passes.
  bool allows(const OverlayEvent& event, const QDateTime& now);
};

enum class BatteryRingColor { green, yellow, red };

// One labelled battery gauge of a card.
struct BatteryRing {
  QString label;
  int level = 0;  // percent

  // Red below 15, yellow from 15 to 29, green from 30.
  static BatteryRingColor color(int level);
  bool operator==(const BatteryRing&) const = default;
};

struct AccessoryCardRule {
  // A card needs a style other than compact, a notch the user has not opened,
  // and an airPods, listeningMode or peripheral event.
  static bool showsCard(AccessoryAlertStyle style, const OverlayEvent& event, NotchOpenState notch);
};

// What one card shows.
struct AccessoryCardContent {
  QString title;
  QString subtitle;
  HeadphoneModel model = HeadphoneModel::other;
  std::vector<BatteryRing> rings;  // per-part gauges (the beside card)
  std::vector<BatteryRing> bars;   // summarized gauges (the spotlight card)
  std::optional<ListeningMode> mode;
  QString symbolName;

  AccessoryCardContent() = default;
  // Without a symbol name the content takes the model's symbol.
  AccessoryCardContent(QString title, QString subtitle, HeadphoneModel model, std::vector<BatteryRing> rings,
                       std::vector<BatteryRing> bars, std::optional<ListeningMode> mode,
                       std::optional<QString> symbolName = std::nullopt);

  // The card of an airPods, listeningMode or peripheral event; none otherwise.
  static std::optional<AccessoryCardContent> make(const OverlayEvent& event);

  bool operator==(const AccessoryCardContent&) const = default;
};

}  // namespace zazur
