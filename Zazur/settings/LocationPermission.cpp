/*
 * Keeps isGranted in step with the location authorization: read once at construction, then updated
 * on the main thread by each observed change, as long as the object still exists.
 */
#include "Zazur/settings/LocationPermission.h"

#include "core/shell/MainThread.h"

#include <QPointer>

namespace zazur {

LocationPermission::LocationPermission(platform::LocationManager& manager, QObject* parent)
    : QObject(parent), manager_(manager) {
  QPointer<LocationPermission> self = this;
  observation_ = manager_.observeAuthorization([self](platform::LocationAuthorization status) {
    postToMain(self, [self, status] {
      if (self) self->isGranted = granted(status);
    });
  });
  // Read after subscribing, so a change between the two steps is still seen.
  isGranted = granted(manager_.authorizationStatus());
}

}  // namespace zazur
