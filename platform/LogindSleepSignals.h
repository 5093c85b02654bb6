#pragma once
// logind's PrepareForSleep signal on the system bus: true as the machine is
// about to sleep. Observers run on the main thread; nothing arrives where
// there is no logind.

#include "core/shell/Subscription.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace zazur::platform {

class LogindSleepSignals final : public QObject {
  Q_OBJECT
 public:
  explicit LogindSleepSignals(QDBusConnection bus = QDBusConnection::systemBus());
  [[nodiscard]] Subscription observeWillSleep(std::function<void()> fn);

 private slots:
  void prepareForSleep(bool starting);

 private:
  QDBusConnection bus_;
  struct Entry {
    std::function<void()> fn;
  };
  std::vector<std::shared_ptr<Entry>> observers_;
};

}  // namespace zazur::platform
