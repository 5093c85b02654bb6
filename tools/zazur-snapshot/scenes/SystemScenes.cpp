// Scenes of the edge HUD and the waveform indicator.

#include "SceneRegistry.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/system/EdgeHUD.h"
#include "Zazur/system/WaveformIndicator.h"

#include <QPainter>

namespace {

using namespace zazur;

// Registers two scenes: the edge HUD, showing a single volume or brightness event, and a sheet of
// waveform indicators painted at fixed positions on black. The HUD is a real view driven by the
// context's clock, while the waveform sheet calls Waveform::paint directly with constant levels
// and times, so it takes no options.
const snapshot::SceneRegistration edgeHUD{
    "edge.hud", "The edge HUD with a volume or brightness level",
    {QStringLiteral("kind=volume|brightness"), QStringLiteral("level=0…1 (default 0.6)"),
     QStringLiteral("muted=true|false"), QStringLiteral("fill=#rrggbb (default white)")},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      auto view = std::make_unique<EdgeHUDView>(ctx.clock);
      const double level = ctx.options.number(QStringLiteral("level"), 0.6);
      std::optional<OverlayEvent> event;
      // Any kind other than "brightness", including a missing one, becomes a volume event; muted
      // is read only in that case.
      if (ctx.options.string(QStringLiteral("kind")) == QLatin1String("brightness"))
        event = OverlayEvent::Brightness{level};
      else
        event = OverlayEvent::Volume{level, ctx.options.flag(QStringLiteral("muted"))};
      view->setOverlay(event, QColor(ctx.options.string(QStringLiteral("fill"), QStringLiteral("#ffffff"))));
      return view;
    }};

const snapshot::SceneRegistration waveform{
    "waveform", "The waveform indicator: live bars at sizes 12 and 14, many bars in a narrow frame, and the symbol",
    {}, [](snapshot::SceneContext&) {
      return snapshot::paintedScene(QSize(300, 90), [](QPainter& p) {
        p.fillRect(QRect(0, 0, 300, 90), Qt::black);
        const std::vector<float> five{0.35f, 0.8f, 0.55f, 0.95f, 0.0f};
        // The frame is 1.3 times as wide as it is high: 15.6 for height 12, and 18.2 for height 14
        // in the next call.
        Waveform::paint(p, QRectF(16, 16, 15.6, 12), five, true, true, Qt::white, 0);
        Waveform::paint(p, QRectF(56, 16, 18.2, 14), five, true, true, QColor(250, 120, 90), 0);
        std::vector<float> many(40);
        // Gives fixed, uneven levels: 37 leaves 7 modulo 10, so the bars run 0, 0.7, 0.4, 0.1, 0.8
        // and so on, repeating after ten. Forty bars in a frame 20 wide leave half a unit for
        // each.
        for (std::size_t i = 0; i < many.size(); ++i) many[i] = float((i * 37) % 10) / 10.f;
        Waveform::paint(p, QRectF(100, 16, 20, 14), many, true, true, Qt::white, 0);
        // Five zero levels are a silent meter, which is a different input from the std::nullopt
        // used below for no meter.
        Waveform::paint(p, QRectF(150, 16, 18.2, 14), std::vector<float>(5, 0.f), true, true, Qt::white, 0);
        // The symbol: no meter, playing (at two moments) and paused.
        Waveform::paint(p, QRectF(16, 50, 18.2, 14), std::nullopt, false, true, Qt::white, 0.3);
        Waveform::paint(p, QRectF(56, 50, 18.2, 14), std::nullopt, false, true, Qt::white, 0.8);
        Waveform::paint(p, QRectF(100, 50, 18.2, 14), std::nullopt, false, false, Qt::white, 0);
        // Passes the same levels as the first call but with both flags false.
        Waveform::paint(p, QRectF(150, 50, 18.2, 14), five, false, false, Qt::white, 0);
      });
    }};

}  // namespace
