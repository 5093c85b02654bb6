/*
 * Schedules a scripted arrival on the environment's clock and feeds each event to the player's own
 * overlay controller, holding busy_ from the request until a final timed step clears it.
 */
#include "Zazur/portal/PortalDemoPlayer.h"

#include "Zazur/portal/PortalPictures.h"
#include "core/portal/PortalDemoScript.h"

#include <QPointer>

namespace zazur {

// clock_ is declared before overlay_, so it is bound before the environment is moved from.
PortalDemoPlayer::PortalDemoPlayer(PortalOverlayController::Environment environment)
    : clock_(environment.clock), overlay_(std::move(environment)) {}

void PortalDemoPlayer::play(PortalStyle style, std::optional<QString> readableFolder, double after) {
  if (busy_) return;
  busy_ = true;
  overlay_.style = style;
  overlay_.model().style = style;
  overlay_.showsEffect = true;
  overlay_.model().showsEffect = true;
  overlay_.shortensRepeats = false;
  overlay_.readableFolder = std::move(readableFolder);
  const CatchPortalCard card{PortalSamplePhoto::jpeg(), 0.75, 1};
  steps_.clear();
  QPointer<PortalDemoPlayer> self(this);
  for (const auto& step : PortalDemoScript::events(card, deviceName())) {
    const CatchPortalEvent event = step.event;
    steps_.push_back(clock_.schedule(after + step.at, [self, event] {
      if (self) self->overlay_.handle(event);
    }));
  }
  // The player stays busy for 1.2 past the landing: after = 0.5 and landAt = 2 would free it at
  // 3.7.
  const double landAt = PortalDemoScript::landAt(style);
  steps_.push_back(clock_.schedule(after + landAt + 0.8 + 0.4, [self] {
    if (self) self->busy_ = false;
  }));
}

}  // namespace zazur
