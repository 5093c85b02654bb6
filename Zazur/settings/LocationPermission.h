#pragma once
// Whether the application may use the location (authorized always). Created
// by the view that asks for it and kept as long as that view.

#include "core/shell/Published.h"
#include "platform/LocationManager.h"

#include <QObject>

namespace zazur {

class LocationPermission : public QObject {
 public:
  explicit LocationPermission(platform::LocationManager& manager, QObject* parent = nullptr);

  Published<bool> isGranted{false};
  platform::LocationManager& manager() { return manager_; }

  static bool granted(platform::LocationAuthorization status) {
    return status == platform::LocationAuthorization::authorizedAlways;
  }

 private:
  platform::LocationManager& manager_;
  Subscription observation_;
};

}  // namespace zazur
