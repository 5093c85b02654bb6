#pragma once
// The distributed notification centre: notifications other applications post
// (the players announce every change there). Delivery happens on the posting
// thread; observers only schedule their own work.

#include "core/shell/NotificationCenter.h"

namespace zazur::platform {

struct DistributedNotificationCenter {
  static NotificationCenter& defaultCenter() {
    static NotificationCenter center;
    return center;
  }
};

}  // namespace zazur::platform
