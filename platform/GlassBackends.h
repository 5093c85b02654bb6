#pragma once
// What the window system offers for glass surfaces: the private
// signed-distance-field layer tree and the platform's own glass view. Neither
// exists on this system; the simulated probe reports both missing (once, in
// the log) and the surfaces fall back to the drawn visual-effect material.

#include <memory>

namespace zazur::platform {

class GlassBackends {
 public:
  virtual ~GlassBackends() = default;
  // Whether the private layer classes, effects and filters of the glass tree
  // can all be found and built.
  virtual bool canBuildSDFTree() const = 0;
  // Whether the platform's glass effect view class exists.
  virtual bool hasNativeGlassView() const = 0;
};

class SimulatedGlassBackends final : public GlassBackends {
 public:
  bool canBuildSDFTree() const override;
  bool hasNativeGlassView() const override;
};

}  // namespace zazur::platform
