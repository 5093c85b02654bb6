// Fuzzes what a phone's portal gesture can do to the Mac: the frames as the
// decoder reads them, turned into portal events, folded by the phase machine
// and drawn as card placements; and the card's thumbnail decoded with the
// size and allocation limits. Every value that reaches a frame stays finite.
#include "Zazur/portal/PortalPictures.h"
#include "core/phonelink/CatchWire.h"
#include "core/portal/PortalMoment.h"
#include "core/portal/PortalOverlayState.h"
#include "core/portal/ToonTimelines.h"

#include <QGuiApplication>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(const zazur::PortalCardPlacement& p) {
  if (!std::isfinite(p.center.x()) || !std::isfinite(p.center.y()) || !std::isfinite(p.scale)) __builtin_trap();
  if (!(p.opacity >= 0 && p.opacity <= 1)) __builtin_trap();
  if (!(p.size.width() >= 100 && p.size.width() <= 230)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  using namespace zazur;
  CatchDecoder decoder;
  auto events = decoder.append(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (!events) return 0;
  PortalOverlayState state;
  double t = 0, aspect = 1;
  for (const auto& e : *events) {
    const auto* f = e.as<CatchEvent::FrameEvent>();
    if (!f) continue;
    std::optional<CatchPortalEvent> event;
    if (const auto* b = f->frame.as<CatchFrame::PortalBegin>()) {
      event = CatchPortalEvent::Begin{b->card, QStringLiteral("iPhone")};
      aspect = b->card.aspect;
      if (b->card.thumb) {
        const QImage image = PortalThumbnail::decode(*b->card.thumb);
        if (image.width() > PortalThumbnail::maximumIncomingSide || image.height() > PortalThumbnail::maximumIncomingSide)
          __builtin_trap();
      }
    } else if (const auto* m = f->frame.as<CatchFrame::PortalMove>()) {
      event = CatchPortalEvent::Move{m->along, m->cross};
    } else if (f->frame.is<CatchFrame::PortalRelease>()) {
      event = CatchPortalEvent::Release{};
    } else if (f->frame.is<CatchFrame::PortalCancel>()) {
      event = CatchPortalEvent::Cancel{};
    }
    if (!event) continue;
    state.apply(*event, t += 0.1);
    double along = state.along(), cross = 0;
    if (const auto* a = std::get_if<PortalOverlayState::Approaching>(&state.phase())) cross = a->cross;
    for (double land : {0.0, 0.3, 1.0}) {
      const PortalMoment moment{cross, 0.5, land, 0, t, t};
      for (bool reduce : {false, true}) check(PortalCardPath::placement(QSizeF(1512, 982), aspect, along, moment, reduce));
      if (!std::isfinite(EdgeToon::open(moment, false)) || !std::isfinite(EdgeToon::gate(QSizeF(1512, 982), along).y()))
        __builtin_trap();
    }
  }
  return 0;
}
