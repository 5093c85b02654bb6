#pragma once
// Shows the listening mode the user switches connected AirPods to. While a
// headset is connected and the alert kind is on, it runs the system's log
// program as a child process streaming the Bluetooth daemon's listening-mode
// messages, parses each line and raises a listeningMode event. The mode
// reported at connection time is taken silently; a stream that ends by
// itself is restarted 2 s later, at most three times per connection.

#include "Zazur/system/OverlayEventSource.h"
#include "core/overlay/ListeningModeLog.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "platform/Bluetooth.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace zazur {

class ListeningModeMonitor final : public QObject, public OverlayEventSource {
 public:
  static inline const QString logProgram = QStringLiteral("/usr/bin/log");
  static constexpr double restartDelay = 2.0;
  static constexpr int maxRestarts = 3;

  // `program` is the log program (tests pass a stand-in script).
  explicit ListeningModeMonitor(std::shared_ptr<platform::Bluetooth> bluetooth, Clock& clock = Clock::system(),
                                QString program = logProgram);
  ~ListeningModeMonitor() override;

  // Whether listening-mode alerts are on; a change runs the stream decision.
  bool isEnabled() const { return isEnabled_; }
  void setEnabled(bool enabled);

  void start(Callback onEvent) override;
  void stop() override;

  // The stream's arguments: stream --style compact --predicate <predicate>.
  static QStringList arguments();

  // Inspection.
  bool isStreamRunning() const { return process_ != nullptr; }
  qint64 streamProcessId() const { return process_ ? process_->processId() : 0; }
  int restarts() const { return restarts_; }
  const ListeningModeTracker& tracker() const { return tracker_; }
  const std::map<QString, QString>& connected() const { return connected_; }

  // Starts the stream unless it runs (the delegate's listening-mode switch).
  void startProcess();
  void stopProcess();

 private:
  void track(const platform::BluetoothDevicePtr& device);
  void deviceDidConnect(const platform::BluetoothDevicePtr& device);
  void deviceDidDisconnect(const platform::BluetoothDevicePtr& device);
  void decideStream();
  void receive(const QString& text);
  void processEnded(QProcess* task);
  static QString addressOf(const platform::BluetoothDevice& device);

  std::shared_ptr<platform::Bluetooth> bluetooth_;
  Clock& clock_;
  QString program_;
  bool isEnabled_ = false;
  Logger logger_{"ListeningMode"};
  Callback onEvent_;
  Subscription connectNotification_;
  std::map<QString, Subscription> disconnectNotifications_;
  std::map<QString, QString> connected_;
  std::optional<QString> lastConnectedName_;
  ListeningModeTracker tracker_;
  QPointer<QProcess> process_;
  int restarts_ = 0;
  QString pending_;
  Subscription restartTask_;
};

}  // namespace zazur
