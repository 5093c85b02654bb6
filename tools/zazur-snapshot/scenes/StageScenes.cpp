// The 3D stages: the still of one stage at an instant of the demo gesture.

#include "SceneRegistry.h"

#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/stage/StageStill.h"

#include <QPainter>

namespace {

using namespace zazur;

const snapshot::SceneRegistration portalStage{
    "portal.stage",
    "The 3D stage of a scene style at an instant of the demo gesture",
    {"style=rocket (rocket, confetti, volcano, goal, meteor, blackhole)",
     "time=2.4 (seconds of the demo gesture: release at 1.4)", "size=640x400 (pixels)", "reduce=0 (reduce motion)",
     "picture=1 (0: a card without a picture)"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      const auto& o = ctx.options;
      const auto style =
          fromRaw<PortalStyle>(o.string(QStringLiteral("style"), QStringLiteral("rocket"))).value_or(PortalStyle::rocket);
      const QSize size = o.size(QStringLiteral("size"), QSizeF(640, 400)).toSize();
      const QImage photo = o.flag(QStringLiteral("picture"), true) ? PortalSamplePhoto::cgImage() : QImage();
      const QImage still = stageStill(style, o.number(QStringLiteral("time"), 2.4), size, o.flag(QStringLiteral("reduce")), photo);
      return snapshot::paintedScene(size, [still](QPainter& p) {
        if (still.isNull()) p.fillRect(p.viewport(), Qt::black);
        else p.drawImage(0, 0, still);
      });
    }};

}  // namespace
