// Scenes of the portal: one frame of any style at a time of the demo
// gesture, the failure note, the document card art and the sample photo.

#include "SceneRegistry.h"

#include "Zazur/portal/PortalClassicLayers.h"
#include "Zazur/portal/PortalFXLayer.h"
#include "Zazur/portal/PortalOverlayView.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/portal/PortalScene.h"
#include "core/portal/PortalDemoScript.h"
#include "core/portal/PortalStyleAttributes.h"

#include <QPainter>

namespace {

using namespace zazur;

// The defaults quoted in these option texts are set again in the function below, so changing one
// means changing the other.
const snapshot::SceneRegistration portalFrame{
    "portal.frame",
    "One frame of the portal over the screen, driven by the demo gesture",
    {"style=portal (rainbow, portal, rocket, confetti, volcano, goal, meteor, blackhole)",
     "time=1.6 (seconds of the demo gesture: release at 1.4, landing at 2.0 or 4.6)",
     "size=1512x982 (screen points)", "effect=1 (0: only the card)", "reduce=0 (reduce motion)",
     "picture=1 (0: a card without a picture)", "failed=0 (seconds since a failure: shows the note)",
     "top=38 (points covered at the top)", "classic=0 (1: the classic ring layers around the plain card)",
     "wallpaper=0 (1: the preview desktop picture behind the effect)",
     "gpu=0 (1: the GPU portal effect layer alone, drawn as a still; by its C++ version without GL)"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      const auto& o = ctx.options;
      // An unknown style name falls back to the portal instead of failing the scene.
      const auto style =
          fromRaw<PortalStyle>(o.string(QStringLiteral("style"), QStringLiteral("portal"))).value_or(PortalStyle::portal);
      PortalScene scene;
      scene.size = o.size(QStringLiteral("size"), QSizeF(1512, 982));
      scene.style = style;
      scene.showsEffect = o.flag(QStringLiteral("effect"), true);
      // Width over height of the card, the same 3:4 shape in which the pictures scene below draws
      // the art and the photo.
      scene.aspect = 0.75;
      scene.along = PortalDemoScript::along;
      // The moment is computed from the time option and the style, not from a running clock, so
      // equal options give an equal gesture. The default of 1.6 lies 0.2 seconds after the release
      // at 1.4.
      scene.moment = PortalDemoScript::moment(o.number(QStringLiteral("time"), 1.6), style);
      scene.reduceMotion = o.flag(QStringLiteral("reduce"));
      scene.topInset = o.number(QStringLiteral("top"), 38);
      // With picture=0 both images stay unset together, which gives the card without a picture.
      if (o.flag(QStringLiteral("picture"), true)) {
        scene.image = PortalSamplePhoto::nsImage();
        scene.cardImage = PortalSamplePhoto::cgImage();
      }
      // Presence and value are read apart because 0 is a meaningful value: failed=0 shows the note
      // at the very instant of the failure, while leaving the option out shows no note.
      const bool failed = o.has(QStringLiteral("failed"));
      const double since = o.number(QStringLiteral("failed"), 0);
      const bool classic = o.flag(QStringLiteral("classic"));
      const bool gpu = o.flag(QStringLiteral("gpu"));
      // The picture is stretched to exactly the scene's size, ignoring its own proportions, so it
      // covers the frame without gaps. Without the option the wallpaper stays empty.
      if (o.flag(QStringLiteral("wallpaper")))
        scene.wallpaper = PortalPreviewWallpaper::fallback().scaled(scene.size.toSize(), Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation);
      scene.lensOffscreen = true;
      // The painter function takes copies of the scene and the flags, since the locals of this
      // function are gone once it returns.
      return snapshot::paintedScene(scene.size.toSize(), [scene, failed, since, classic, gpu](QPainter& p) {
        // The choice has an order: gpu wins over classic, and classic over the ordinary painting,
        // so gpu=1 with classic=1 draws the effect layer alone.
        if (gpu) {
          // An empty result leads to the software rendering, but only for styles that have a
          // shader index. For a style with neither, this branch draws nothing.
          if (auto layer = PortalFXLayer::of(scene))
            layer->paint(p);
          else if (shaderIndex(scene.style))  // no GL here: the C++ version of the same passes
            p.drawImage(QRectF(QPointF(0, 0), scene.size),
                        PortalFXFrameImage::render(PortalFXLayer::inputOf(scene), scene.size.toSize(),
                                                   scene.wallpaper ? &*scene.wallpaper : nullptr, scene.edgePicture()));
        } else if (classic) PortalClassic::paint(p, scene);
        else scene.paint(p);
        // Drawn last, so the note lies over whichever of the paintings above was used.
        if (failed) PortalFailureNote{since, scene.size}.paint(p);
      });
    }};

const snapshot::SceneRegistration portalPictures{
    "portal.pictures", "The document card art and the sample photo side by side", {},
    [](snapshot::SceneContext&) -> std::unique_ptr<QWidget> {
      // Both pictures are 3:4 and centred on y = 210: 50 + 160 for the card, 10 + 200 for the
      // photo. The card ends at x = 260, which leaves a gap of 20 before the photo.
      return snapshot::paintedScene(QSize(580, 420), [](QPainter& p) {
        p.drawImage(QRectF(20, 50, 240, 320), PortalCardArt::document());
        p.drawImage(QRectF(280, 10, 300, 400), PortalSamplePhoto::cgImage());
      });
    }};

}  // namespace

#include "Zazur/portal/PortalEffectPicker.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QVBoxLayout>

namespace {

using namespace zazur;

// The effect picker as the phone pane shows it, the showcase pinned to a
// time of the loop so the picture is reproducible.
class PickerScene : public QWidget {
 public:
  explicit PickerScene(const snapshot::SceneOptions& o) : settings_(defaults_) {
    // The style and the switch are written to the store before the picker is built on it, so its
    // first state already shows them.
    settings_.portalStyle =
        fromRaw<PortalStyle>(o.string(QStringLiteral("style"), QStringLiteral("volcano"))).value_or(PortalStyle::volcano);
    settings_.portalEffectsOn = o.flag(QStringLiteral("enabled"), true);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* picker = new PortalEffectPicker(settings_, {}, this);
    picker->showcase()->setFixedTime(o.number(QStringLiteral("time"), 1.9));
    layout->addWidget(picker);
    // The stretch takes up the spare height, which keeps the picker at the top instead of
    // spreading it over a tall scene.
    layout->addStretch(1);
    resize(o.size(QStringLiteral("size"), QSizeF(640, 760)).toSize());
  }

 private:
  // Declared before settings_ because the constructor hands it to the store, which must not
  // outlive it.
  platform::InMemoryUserDefaults defaults_;
  SettingsStore settings_;
};

const snapshot::SceneRegistration portalPicker{
    "portal.picker",
    "The portal effect picker: showcase, play buttons and one tile per style",
    {"style=volcano (the chosen style)", "time=1.9 (seconds of the showcase loop)", "enabled=1 (0: effects off)",
     "size=640x760"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<PickerScene>(ctx.options);
    }};

}  // namespace
