#pragma once
// Plays a portal arrival without the phone: the scripted gesture's events go
// through an overlay controller of the player's own, in the same steps as a
// phone's, with the sample picture on the card. Requests while a demo plays
// are dropped.

#include "Zazur/portal/PortalOverlayController.h"

#include <QObject>

#include <optional>
#include <vector>

namespace zazur {

class PortalDemoPlayer : public QObject {
 public:
  explicit PortalDemoPlayer(PortalOverlayController::Environment environment);

  void play(PortalStyle style, std::optional<QString> readableFolder, double after);
  bool isBusy() const { return busy_; }
  PortalOverlayController& overlay() { return overlay_; }

  static QString deviceName() { return QStringLiteral("Demonstração"); }

 private:
  Clock& clock_;
  PortalOverlayController overlay_;
  bool busy_ = false;
  std::vector<Subscription> steps_;
};

}  // namespace zazur
