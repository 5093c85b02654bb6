#pragma once
// Learns the current Focus by reading the system's Focus database every 2 s
// on its own queue: "Assertions.json" for the active mode and, when that
// changes, "ModeConfigurations.json" for its name. The state found first is
// taken silently; every later change of the active mode raises one focus
// event. Without access to the folder it stays silent and logs once.

#include "Zazur/system/OverlayEventSource.h"
#include "Zazur/system/RepeatingTimer.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/SerialQueue.h"

#include <QObject>
#include <QString>

#include <optional>

namespace zazur {

class FocusMonitor final : public QObject, public OverlayEventSource {
 public:
  static constexpr double pollInterval = 2.0;
  static inline const QString assertionsFile = QStringLiteral("Assertions.json");
  static inline const QString configurationsFile = QStringLiteral("ModeConfigurations.json");

  // Reads the database under `home` (the user's home folder by default).
  explicit FocusMonitor(Clock& clock = Clock::system(), QString home = {});
  ~FocusMonitor() override;

  void start(Callback onEvent) override;
  void stop() override;

  // Main thread.
  bool isFocusActive() const { return isFocusActive_; }
  const std::optional<QString>& activeModeName() const { return activeModeName_; }
  const QString& databaseDirectory() const { return databaseDirectory_; }
  // Waits until the polls handed to the Focus queue so far are done (their
  // results still reach the main thread on a later turn).
  void waitForPendingPolls() { queue_.sync([] {}); }

 private:
  void poll(const Callback& onEvent);
  Logger logger_{"Focus"};
  QString databaseDirectory_;
  RepeatingTimer timer_;
  // Focus queue.
  bool hasReading_ = false;
  std::optional<QString> lastIdentifier_;
  bool hasLoggedMissingAccess_ = false;
  // Main thread.
  bool isFocusActive_ = false;
  std::optional<QString> activeModeName_;
  SerialQueue queue_{QStringLiteral("app.zazur.focus")};  // last: joined first
};

}  // namespace zazur
