#pragma once
// The platform-free rules of the media-key takeover: decoding a press from a
// system-defined event, what the interceptor does with it, level stepping,
// the soft mute and the one-second echo window of a written level.

#include "core/overlay/OverlayKind.h"
#include "core/shell/VariantCases.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace zazur {

// Key codes of the auxiliary control buttons.
enum class MediaKey { soundUp = 0, soundDown = 1, brightnessUp = 2, brightnessDown = 3, mute = 7 };

std::optional<MediaKey> mediaKey(int rawValue);
inline bool isBrightness(MediaKey key) { return key == MediaKey::brightnessUp || key == MediaKey::brightnessDown; }
inline OverlayKind overlayKind(MediaKey key) { return isBrightness(key) ? OverlayKind::brightness : OverlayKind::volume; }

struct MediaKeyPress {
  // Layout of a system-defined media-key event.
  static constexpr int systemDefinedEventType = 14;
  static constexpr int auxiliaryKeySubtype = 8;
  static constexpr int subtypeField = 99;
  static constexpr int data1Field = 149;
  static constexpr std::uint32_t keyCodeMask = 0xFFFF0000;
  static constexpr int keyCodeShift = 16;
  static constexpr std::uint32_t keyStateMask = 0xFF00;
  static constexpr int keyStateShift = 8;
  static constexpr std::uint32_t keyDownState = 0x0A;
  static constexpr std::uint32_t keyUpState = 0x0B;
  static constexpr std::uint64_t optionFlag = 0x80000;
  static constexpr std::uint64_t shiftFlag = 0x20000;

  MediaKey key = MediaKey::soundUp;
  bool isKeyDown = false;
  bool isOptionDown = false;
  bool isShiftDown = false;

  bool isFineAdjustment() const { return isOptionDown && isShiftDown; }
  bool opensSystemSettings() const { return isOptionDown && !isShiftDown; }

  // Decodes an event given its type, its subtype field (99), its modifier
  // flags and its data1 field (149); none unless it is a media-key event.
  static std::optional<MediaKeyPress> fromEvent(int eventType, std::int64_t subtype, std::uint64_t flags,
                                                std::int64_t data1);
  // Only the low 32 bits count; the repeat flag in the low byte is ignored,
  // so an auto-repeated key-down is one more key-down.
  static std::optional<MediaKeyPress> fromData1(std::int64_t data1, bool isOptionDown, bool isShiftDown);

  bool operator==(const MediaKeyPress&) const = default;
};

struct MediaKeyAction : VariantCases<MediaKeyAction> {
  struct AdjustVolume {
    float delta = 0;
    bool operator==(const AdjustVolume&) const = default;
  };
  struct AdjustBrightness {
    float delta = 0;
    bool operator==(const AdjustBrightness&) const = default;
  };
  struct PassThrough {
    bool operator==(const PassThrough&) const = default;
  };
  struct Consume {
    bool operator==(const Consume&) const = default;
  };
  struct ToggleMute {
    bool operator==(const ToggleMute&) const = default;
  };
  using Payload = std::variant<AdjustVolume, AdjustBrightness, PassThrough, Consume, ToggleMute>;

  Payload payload = PassThrough{};

  MediaKeyAction() = default;
  template <CaseOf<MediaKeyAction> Case>
  MediaKeyAction(Case&& c) : payload(std::forward<Case>(c)) {}  // NOLINT: implicit by design

  bool operator==(const MediaKeyAction&) const = default;
};

// The live facts the policy needs for one press.
struct MediaKeyContext {
  bool isHUDHidden = false;  // the replacement display cannot be seen (screen locked)
  std::function<bool(MediaKey)> isHUDEnabled;
  std::function<bool(MediaKey)> canAdjust;
};

struct MediaKeyPolicy {
  static constexpr float step = 1.0f / 16.0f;
  static constexpr float fineStep = 1.0f / 64.0f;

  static OverlayKindSet takenOverHUDs(const OverlayKindSet& enabled, bool replaceVolume, bool replaceBrightness);
  static MediaKeyAction action(const MediaKeyPress& press, const MediaKeyContext& context);
};

struct LevelAdjustment {
  static constexpr float lowest = 0.0f;
  static constexpr float highest = 1.0f;
  // level + delta clamped to 0…1; NaN becomes 0.
  static float adjusted(float level, float by) {
    const float v = level + by;
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, lowest, highest);
  }
  static bool shouldUnmute(float afterAdjustingTo) { return afterAdjustingTo > 0; }
};

// Mute for devices without a mute control: remember the volume and go to 0.
struct SoftMuteRule {
  struct Result {
    float volume = 0;
    bool isMuted = false;
    std::optional<float> savedVolume;
    bool operator==(const Result&) const = default;
  };
  static Result toggle(float currentVolume, std::optional<float> saved) {
    if (currentVolume == 0 && saved) return {*saved, false, std::nullopt};
    return {0, true, currentVolume};
  }
};

// A value just written to a device wins over the device's report for one
// second, so quick presses build on what was written.
template <class T>
struct RecentWrite {
  static constexpr double window = 1.0;

  struct Write {
    std::uint32_t device = 0;
    T value{};
    double time = 0;  // uptime seconds
  };
  std::optional<Write> last;

  void record(T value, std::uint32_t device, double at) { last = Write{device, std::move(value), at}; }
  T current(std::uint32_t device, T reported, double now) const {
    if (last && last->device == device && now - last->time < window) return last->value;
    return reported;
  }
};

}  // namespace zazur
