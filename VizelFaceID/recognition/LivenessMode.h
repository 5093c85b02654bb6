#pragma once
// How strict the liveness check is.

namespace vizel {
enum class LivenessMode { light, heavy };
}  // namespace vizel
