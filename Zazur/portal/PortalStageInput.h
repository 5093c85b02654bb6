#pragma once
// The one value every portal cartoon frame is drawn from.

#include "core/portal/PortalMoment.h"

#include <QSizeF>

namespace zazur {

struct PortalStageInput {
  PortalMoment moment;
  double along = 0.45;   // where along the phone's top edge the card is pulled out
  double aspect = 0.75;  // width / height of the received picture
  QSizeF screen;         // points of the screen the cartoon is composed for
  bool reduceMotion = false;
  double topInset = 0;     // menu bar and camera housing
  double bottomInset = 0;  // the Dock
  bool operator==(const PortalStageInput&) const = default;
};

}  // namespace zazur
