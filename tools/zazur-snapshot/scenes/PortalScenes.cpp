// Scenes of the portal: one frame of any style at a time of the demo
// gesture, the failure note, the document card art and the sample photo.

#include "SceneRegistry.h"

#include "Zazur/portal/PortalOverlayView.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalScene.h"
#include "core/portal/PortalDemoScript.h"

#include <QPainter>

namespace {

using namespace zazur;

const snapshot::SceneRegistration portalFrame{
    "portal.frame",
    "One frame of the portal over the screen, driven by the demo gesture",
    {"style=portal (rainbow, portal, rocket, confetti, volcano, goal, meteor, blackhole)",
     "time=1.6 (seconds of the demo gesture: release at 1.4, landing at 2.0 or 4.6)",
     "size=1512x982 (screen points)", "effect=1 (0: only the card)", "reduce=0 (reduce motion)",
     "picture=1 (0: a card without a picture)", "failed=0 (seconds since a failure: shows the note)",
     "top=38 (points covered at the top)"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      const auto& o = ctx.options;
      const auto style =
          fromRaw<PortalStyle>(o.string(QStringLiteral("style"), QStringLiteral("portal"))).value_or(PortalStyle::portal);
      PortalScene scene;
      scene.size = o.size(QStringLiteral("size"), QSizeF(1512, 982));
      scene.style = style;
      scene.showsEffect = o.flag(QStringLiteral("effect"), true);
      scene.aspect = 0.75;
      scene.along = PortalDemoScript::along;
      scene.moment = PortalDemoScript::moment(o.number(QStringLiteral("time"), 1.6), style);
      scene.reduceMotion = o.flag(QStringLiteral("reduce"));
      scene.topInset = o.number(QStringLiteral("top"), 38);
      if (o.flag(QStringLiteral("picture"), true)) {
        scene.image = PortalSamplePhoto::nsImage();
        scene.cardImage = PortalSamplePhoto::cgImage();
      }
      const bool failed = o.has(QStringLiteral("failed"));
      const double since = o.number(QStringLiteral("failed"), 0);
      return snapshot::paintedScene(scene.size.toSize(), [scene, failed, since](QPainter& p) {
        scene.paint(p);
        if (failed) PortalFailureNote{since, scene.size}.paint(p);
      });
    }};

const snapshot::SceneRegistration portalPictures{
    "portal.pictures", "The document card art and the sample photo side by side", {},
    [](snapshot::SceneContext&) -> std::unique_ptr<QWidget> {
      return snapshot::paintedScene(QSize(580, 420), [](QPainter& p) {
        p.drawImage(QRectF(20, 50, 240, 320), PortalCardArt::document());
        p.drawImage(QRectF(280, 10, 300, 400), PortalSamplePhoto::cgImage());
      });
    }};

}  // namespace
