#pragma once
// One heads-up event with its payload. Each case is a small struct; an
// OverlayEvent converts implicitly from any of them:
//   viewModel.handle(OverlayEvent::Volume{0.5, false});
//   if (auto* v = event.as<OverlayEvent::Volume>()) …

#include "core/overlay/AccessoryReadings.h"
#include "core/overlay/OverlayKind.h"
#include "core/overlay/PowerStatus.h"
#include "core/shell/VariantCases.h"

#include <QString>

#include <optional>
#include <variant>

namespace zazur {

struct OverlayEvent : VariantCases<OverlayEvent> {
  struct Volume {
    double level = 0;  // 0…1
    bool isMuted = false;
    bool operator==(const Volume&) const = default;
  };
  struct Brightness {
    double level = 0;  // 0…1
    bool operator==(const Brightness&) const = default;
  };
  struct Battery {
    PowerStatus status;
    bool operator==(const Battery&) const = default;
  };
  struct Focus {
    bool isActive = false;
    std::optional<QString> modeName;
    bool operator==(const Focus&) const = default;
  };
  struct AirPods {
    AirPodsBattery battery;
    bool operator==(const AirPods&) const = default;
  };
  struct CatchReceived {
    QString name;
    bool operator==(const CatchReceived&) const = default;
  };
  struct CatchSent {
    int count = 0;
    bool operator==(const CatchSent&) const = default;
  };
  struct AudioOutput {
    QString name;
    QString symbolName;
    bool operator==(const AudioOutput&) const = default;
  };
  struct LowPower {
    bool isEnabled = false;
    bool operator==(const LowPower&) const = default;
  };
  struct UpdateAvailable {
    QString version;
    bool operator==(const UpdateAvailable&) const = default;
  };
  struct ListeningMode {
    zazur::ListeningMode mode = zazur::ListeningMode::off;
    QString deviceName;
    bool operator==(const ListeningMode&) const = default;
  };
  struct Peripheral {
    PeripheralBattery battery;
    bool operator==(const Peripheral&) const = default;
  };
  struct Unlocked {
    bool operator==(const Unlocked&) const = default;
  };

  // In declaration order of the thirteen cases.
  using Payload = std::variant<Volume, Brightness, Battery, Focus, AirPods, CatchReceived, CatchSent, AudioOutput,
                               LowPower, UpdateAvailable, ListeningMode, Peripheral, Unlocked>;

  Payload payload;

  OverlayEvent() : payload(Unlocked{}) {}
  template <CaseOf<OverlayEvent> Case>
  OverlayEvent(Case&& c) : payload(std::forward<Case>(c)) {}  // NOLINT: implicit by design

  // Both phone-transfer cases give catchTransfer, updateAvailable gives
  // update, unlocked gives unlock, every other case its namesake.
  OverlayKind kind() const;

  bool operator==(const OverlayEvent&) const = default;
};

}  // namespace zazur
