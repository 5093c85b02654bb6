#pragma once
// A stage played along the demo gesture up to one instant, frame by frame
// at 60 per second, so that its particles are those of a live run; and the
// still of that instant.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/stage/PortalStage.h"

#include <QImage>
#include <QSize>

#include <memory>

namespace zazur {

PortalStageInput demoStageInput(PortalStyle style, double time, QSize screen, bool reduceMotion);
// The stage of the style after every demo frame from 0 up to time; none for the edge styles.
std::unique_ptr<stage::PortalStage> playedStage(PortalStyle style, double time, QSize screen, bool reduceMotion,
                                                const QImage& photo);
QImage stageStill(PortalStyle style, double time, QSize size, bool reduceMotion, const QImage& photo);

}  // namespace zazur
