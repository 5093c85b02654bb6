/*
 * Turns the raw fields of a system event into a key press, then turns that press into an action
 * for the caller to carry out. fromEvent filters by event type and hands the packed word to
 * fromData1, which validates the key through mediaKey. MediaKeyPolicy::action then weighs the
 * press against the live context; nothing here changes a level itself.
 */
#include "core/overlay/MediaKey.h"

namespace zazur {

std::optional<MediaKey> mediaKey(int raw) {
  switch (raw) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7: return MediaKey(raw);
    default: return std::nullopt;
  }
}

std::optional<MediaKeyPress> MediaKeyPress::fromEvent(int eventType, std::int64_t subtype, std::uint64_t flags,
                                                      std::int64_t data1) {
  if (eventType != systemDefinedEventType || subtype != auxiliaryKeySubtype) return std::nullopt;
  return fromData1(data1, (flags & optionFlag) != 0, (flags & shiftFlag) != 0);
}

std::optional<MediaKeyPress> MediaKeyPress::fromData1(std::int64_t data1, bool isOptionDown, bool isShiftDown) {
  // For example, 0x00070A00 holds key 7 (mute) in its high half and state 0x0A, a key-down, in the
  // next byte.
  const auto word = std::uint32_t(std::uint64_t(data1) & 0xFFFFFFFFu);
  const auto key = mediaKey(int((word & keyCodeMask) >> keyCodeShift));
  if (!key) return std::nullopt;
  // Any state other than 0x0A is taken as a release, not only keyUpState.
  const bool down = ((word & keyStateMask) >> keyStateShift) == keyDownState;
  return MediaKeyPress{*key, down, isOptionDown, isShiftDown};
}

OverlayKindSet MediaKeyPolicy::takenOverHUDs(const OverlayKindSet& enabled, bool replaceVolume,
                                             bool replaceBrightness) {
  OverlayKindSet out;
  if (replaceVolume && enabled.count(OverlayKind::volume)) out.insert(OverlayKind::volume);
  if (replaceBrightness && enabled.count(OverlayKind::brightness)) out.insert(OverlayKind::brightness);
  return out;
}

MediaKeyAction MediaKeyPolicy::action(const MediaKeyPress& press, const MediaKeyContext& context) {
  if (press.opensSystemSettings() || context.isHUDHidden) return MediaKeyAction::PassThrough{};
  // Calling an empty std::function would throw, so an unset callback counts as a refusal.
  if (!context.isHUDEnabled || !context.isHUDEnabled(press.key)) return MediaKeyAction::PassThrough{};
  if (!context.canAdjust || !context.canAdjust(press.key)) return MediaKeyAction::PassThrough{};
  // Tested after the pass-through checks, so under an unchanged context and modifiers a release is
  // swallowed exactly when its press was handled.
  if (!press.isKeyDown) return MediaKeyAction::Consume{};
  const float s = press.isFineAdjustment() ? fineStep : step;
  switch (press.key) {
    case MediaKey::soundUp: return MediaKeyAction::AdjustVolume{+s};
    case MediaKey::soundDown: return MediaKeyAction::AdjustVolume{-s};
    case MediaKey::brightnessUp: return MediaKeyAction::AdjustBrightness{+s};
    case MediaKey::brightnessDown: return MediaKeyAction::AdjustBrightness{-s};
    case MediaKey::mute: return MediaKeyAction::ToggleMute{};
  }
  return MediaKeyAction::PassThrough{};
}

}  // namespace zazur
