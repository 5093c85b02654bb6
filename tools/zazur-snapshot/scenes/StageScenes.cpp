// The 3D stages: the still of one stage at an instant of the demo gesture.

#include "SceneRegistry.h"

#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/stage/StageGLRenderer.h"
#include "Zazur/portal/stage/StageStill.h"

#include <QPainter>

namespace {

using namespace zazur;

// Renders one stage to an image and returns a scene that paints it. The options are read first,
// then the OpenGL path runs if asked for, and the software path fills in whenever no image has
// come out of it. Both paths get the same style, time, size, motion setting and photo.
const snapshot::SceneRegistration portalStage{
    "portal.stage",
    "The 3D stage of a scene style at an instant of the demo gesture",
    {"style=rocket (rocket, confetti, volcano, goal, meteor, blackhole)",
     "time=2.4 (seconds of the demo gesture: release at 1.4)", "size=640x400 (pixels)", "reduce=0 (reduce motion)",
     "picture=1 (0: a card without a picture)", "gpu=0 (1: through OpenGL; software where no context can be made)"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      const auto& o = ctx.options;
      // An unknown style name ends up as rocket, just like a missing one.
      const auto style =
          fromRaw<PortalStyle>(o.string(QStringLiteral("style"), QStringLiteral("rocket"))).value_or(PortalStyle::rocket);
      const QSize size = o.size(QStringLiteral("size"), QSizeF(640, 400)).toSize();
      const QImage photo = o.flag(QStringLiteral("picture"), true) ? PortalSamplePhoto::cgImage() : QImage();
      const double time = o.number(QStringLiteral("time"), 2.4);
      const bool reduce = o.flag(QStringLiteral("reduce"));
      QImage still;
      // No renderer, no stage or no rendered image each leave still null, which sends control to
      // stageStill below.
      if (o.flag(QStringLiteral("gpu")))
        if (auto renderer = StageGLRenderer::create())
          if (auto stage = playedStage(style, time, size, reduce, photo))
            still = renderer->render(*stage, size).value_or(QImage());
      if (still.isNull()) still = stageStill(style, time, size, reduce, photo);
      // The lambda holds its own QImage because the local one ends with this function; the copy
      // shares its pixels. A null image paints black.
      return snapshot::paintedScene(size, [still](QPainter& p) {
        if (still.isNull()) p.fillRect(p.viewport(), Qt::black);
        else p.drawImage(0, 0, still);
      });
    }};

}  // namespace
