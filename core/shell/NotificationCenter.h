#pragma once
// The default notification centre: named notifications with an optional
// sender object ("SettingsStoreDidReset" and friends). Delivery is
// synchronous on the posting thread, to observers registered on that thread.

#include "core/shell/Subscription.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zazur {

struct Notification {
  QString name;
  const void* object = nullptr;
  QVariantMap userInfo;
};

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();

  void post(const QString& name, const void* object = nullptr, QVariantMap userInfo = {});
  // Observes `name`; with `object`, only notifications from that sender.
  [[nodiscard]] Subscription observe(const QString& name, std::function<void(const Notification&)> fn,
                                     const void* object = nullptr);

 private:
  struct Entry {
    QString name;
    const void* object;
    std::function<void(const Notification&)> fn;
    bool active = true;
  };
  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace zazur
