/*
 * Maps a PortalStyle to a newly made stage that the caller owns; callers must be ready for null,
 * the result for styles without a stage.
 */
#include "core/portal/stage/Stages.h"

namespace zazur::stage {

std::unique_ptr<PortalStage> PortalStage::make(PortalStyle style) {
  switch (style) {
    case PortalStyle::rocket: return std::make_unique<RocketStage>();
    case PortalStyle::confetti: return std::make_unique<FireworksStage>();
    case PortalStyle::volcano: return std::make_unique<VolcanoStage>();
    case PortalStyle::goal: return std::make_unique<GoalStage>();
    case PortalStyle::meteor: return std::make_unique<MeteorStage>();
    case PortalStyle::blackhole: return std::make_unique<BlackHoleStage>();
    case PortalStyle::rainbow:
    case PortalStyle::portal: return nullptr;
  }
  // Reached when the value matches none of the cases above.
  return nullptr;
}

}  // namespace zazur::stage
