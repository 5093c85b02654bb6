/*
 * Replays the demo gesture into a fresh stage, one apply per frame, then draws the state the last
 * apply left. The stage is kept between applies, so frames must go in rising time order.
 */
#include "Zazur/portal/stage/StageStill.h"

#include "Zazur/portal/stage/StageRenderer.h"
#include "core/portal/PortalDemoScript.h"

#include <cmath>

namespace zazur {

PortalStageInput demoStageInput(PortalStyle style, double time, QSize screen, bool reduceMotion) {
  PortalStageInput input;
  input.moment = PortalDemoScript::moment(time, style);
  input.along = PortalDemoScript::along;
  input.aspect = 0.75;
  input.screen = QSizeF(screen);
  input.reduceMotion = reduceMotion;
  return input;
}

std::unique_ptr<stage::PortalStage> playedStage(PortalStyle style, double time, QSize screen, bool reduceMotion,
                                                const QImage& photo) {
  auto s = stage::PortalStage::make(style);
  if (!s) return s;
  s->setPhoto(stageImage(photo), 0.75);
  // The small addend keeps a product just under a whole number from losing a frame. At 0.51 s,
  // 30.6 gives 30: the loop applies frames 0 to 30, and the last step adds 0.51 itself.
  const int frames = int(std::floor(std::max(time, 0.0) * 60 + 1e-9));
  for (int i = 0; i <= frames; ++i) s->apply(demoStageInput(style, std::min(i / 60.0, time), screen, reduceMotion));
  if (frames / 60.0 < time) s->apply(demoStageInput(style, time, screen, reduceMotion));
  return s;
}

QImage stageStill(PortalStyle style, double time, QSize size, bool reduceMotion, const QImage& photo) {
  const auto s = playedStage(style, time, size, reduceMotion, photo);
  if (!s) return {};
  return StageRenderer::render(*s, size);
}

}  // namespace zazur
