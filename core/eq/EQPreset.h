#pragma once
// The named equalizer presets and their five gains (dB, band order).

#include "core/shell/Enum.h"

#include <array>

namespace zazur {

ZAZUR_RAW_ENUM(EQPreset, flat, bassBoost, vocal, treble, loudness);

constexpr std::array<float, 5> presetGains(EQPreset preset) {
  switch (preset) {
    case EQPreset::flat: return {0, 0, 0, 0, 0};
    case EQPreset::bassBoost: return {6, 3, 0, 0, 0};
    case EQPreset::vocal: return {-2, -1, 3, 4, 1};
    case EQPreset::treble: return {0, 0, 0, 3, 6};
    case EQPreset::loudness: return {5, 1, -1, 2, 4};
  }
  return {};
}

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::EQPreset, flat, bassBoost, vocal, treble, loudness);
