/*
 * Runs the log program as a child process while it is wanted and turns its output into
 * listening-mode events. Connects, disconnects, the enabled setting and delayed restarts all lead
 * to decideStream(), which compares the wanted state with process_. Output goes from the process
 * through receive(), which rebuilds whole lines, to the tracker, which decides whether a mode is
 * announced.
 */
#include "Zazur/system/ListeningModeMonitor.h"

#include <QStringDecoder>
#include <QTimer>

namespace zazur {

ListeningModeMonitor::ListeningModeMonitor(std::shared_ptr<platform::Bluetooth> bluetooth, Clock& clock,
                                           QString program)
    : bluetooth_(std::move(bluetooth)), clock_(clock), program_(std::move(program)) {}

ListeningModeMonitor::~ListeningModeMonitor() { stopProcess(); }

QStringList ListeningModeMonitor::arguments() {
  return {QStringLiteral("stream"), QStringLiteral("--style"), QStringLiteral("compact"), QStringLiteral("--predicate"),
          ListeningModeLog::predicate};
}

QString ListeningModeMonitor::addressOf(const platform::BluetoothDevice& device) {
  return device.addressString().value_or(QString());
}

void ListeningModeMonitor::setEnabled(bool enabled) {
  if (enabled == isEnabled_) return;
  isEnabled_ = enabled;
  decideStream();
}

// The callback has to be stored first, because decideStream() refuses to run a stream without one.
// Devices that are already connected are tracked here without telling the tracker of a new
// connection; only deviceDidConnect() does that.
void ListeningModeMonitor::start(Callback onEvent) {
  onEvent_ = std::move(onEvent);
  for (const auto& d : bluetooth_->pairedDevices().value_or(std::vector<platform::BluetoothDevicePtr>{}))
    if (d && d->isConnected() && d->deviceClassMajor() == platform::Bluetooth::audioVideoMajorClass) track(d);
  QPointer<ListeningModeMonitor> self = this;
  connectNotification_ = bluetooth_->registerForConnectNotifications([self](platform::BluetoothDevicePtr d) {
    if (self) self->deviceDidConnect(d);
  });
  decideStream();
}

// Clearing both connected_ and onEvent_ means that a later decideStream() keeps the stream off
// until start() is called again.
void ListeningModeMonitor::stop() {
  connectNotification_.cancel();
  disconnectNotifications_.clear();  // each token unregisters
  connected_.clear();
  onEvent_ = nullptr;
  restartTask_.cancel();
  stopProcess();
}

void ListeningModeMonitor::track(const platform::BluetoothDevicePtr& device) {
  const QString address = addressOf(*device);
  const QString name = device->name().value_or(QStringLiteral("AirPods"));
  connected_[address] = name;
  lastConnectedName_ = name;
  // A repeated connect for the same address refreshes the name but must not register a second
  // disconnect notification.
  if (disconnectNotifications_.contains(address)) return;
  QPointer<ListeningModeMonitor> self = this;
  auto token = device->registerForDisconnectNotification([self](platform::BluetoothDevicePtr d) {
    if (self) self->deviceDidDisconnect(d);
  });
  // An inactive token is not stored, so the next connect of this device tries to register again.
  if (token.isActive()) disconnectNotifications_[address] = std::move(token);
}

void ListeningModeMonitor::deviceDidConnect(const platform::BluetoothDevicePtr& device) {
  if (!device || device->deviceClassMajor() != platform::Bluetooth::audioVideoMajorClass) return;
  // Has to be read before track(), which inserts the address and would make every device look
  // known.
  const bool known = connected_.contains(addressOf(*device));
  track(device);
  if (!known) {
    tracker_.connected(clock_.now());
    restarts_ = 0;
  }
  decideStream();
}

void ListeningModeMonitor::deviceDidDisconnect(const platform::BluetoothDevicePtr& device) {
  const QString address = addressOf(*device);
  disconnectNotifications_.erase(address);
  connected_.erase(address);
  // The tracker is reset only when the last device has gone; with two connected, losing one leaves
  // its state alone.
  if (connected_.empty()) tracker_.disconnected();
  decideStream();
}

void ListeningModeMonitor::decideStream() {
  if (isEnabled_ && onEvent_ && !connected_.empty()) {
    if (!process_) startProcess();
  } else {
    stopProcess();
  }
}

void ListeningModeMonitor::startProcess() {
  if (process_) return;
  auto* task = new QProcess(this);
  task->setProgram(program_);
  task->setArguments(arguments());
  task->setStandardErrorFile(QProcess::nullDevice());
  QPointer<ListeningModeMonitor> self = this;
  connect(task, &QProcess::readyReadStandardOutput, this, [self, task] {
    const QByteArray data = task->readAllStandardOutput();
    if (data.isEmpty() || !self) return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) return;
    self->receive(text);
  });
  connect(task, &QProcess::finished, this, [self, task] {
    if (self) self->processEnded(task);
  });
  task->start();
  // Blocks for up to 5 s. process_ is set only after a successful start, so a failed one leaves
  // the monitor without a stream and a later decideStream() can try again.
  if (!task->waitForStarted(5000)) {
    logger_.error(QStringLiteral("Could not start the log stream: %1").arg(task->errorString()));
    task->disconnect(this);
    task->deleteLater();
    return;
  }
  process_ = task;
  // Drops the unfinished line of the previous process, which would otherwise be glued to the first
  // line of this one.
  pending_.clear();
  logger_.debug(QStringLiteral("Listening mode stream started"));
}

void ListeningModeMonitor::stopProcess() {
  if (!process_) return;
  QProcess* task = process_;
  // Cleared before the process has really ended, so that a new stream can start while the old one
  // is still shutting down.
  process_ = nullptr;
  task->disconnect(this);  // a stop is never an unexpected end
  if (task->state() != QProcess::NotRunning) {
    // Still a child of the monitor: if the monitor goes before the stream
    // has ended, the process is killed and deleted with it.
    connect(task, &QProcess::finished, task, &QObject::deleteLater);
    task->terminate();
    // Kills a process that ignores terminate(). The task is the timer's context object, so nothing
    // fires if it has been deleted within the 2 s.
    QTimer::singleShot(2000, task, [task] { task->kill(); });
  } else {
    task->deleteLater();
  }
  logger_.debug(QStringLiteral("Listening mode stream stopped"));
}

void ListeningModeMonitor::receive(const QString& text) {
  if (!process_) return;
  pending_ += text;
  QStringList pieces = pending_.split(QLatin1Char('\n'));
  // The last piece is the text after the final newline and waits for the next chunk. "a\nb\nc"
  // handles "a" and "b" and keeps "c"; text that ends in a newline leaves an empty remainder.
  pending_ = pieces.takeLast();
  for (const QString& line : pieces) {
    const auto mode = ListeningModeLog::mode(line);
    if (!mode) continue;
    logger_.debug(QStringLiteral("Listening mode %1").arg(rawValue(*mode)));
    const auto announce = tracker_.receive(*mode, clock_.now());
    if (announce && onEvent_)
      onEvent_(OverlayEvent::ListeningMode{*announce, lastConnectedName_.value_or(QStringLiteral("AirPods"))});
  }
}

void ListeningModeMonitor::processEnded(QProcess* task) {
  if (task != process_) return;
  process_ = nullptr;
  task->disconnect(this);
  task->deleteLater();
  // With a limit of 3, the first three unexpected ends raise restarts_ to 1, 2 and 3 and each
  // schedules a restart; the fourth gives up. A newly connected device sets the count back to 0.
  if (restarts_ >= maxRestarts) {
    logger_.error(QStringLiteral("Log stream keeps ending; listening mode alerts are off until the next connect"));
    return;
  }
  ++restarts_;
  QPointer<ListeningModeMonitor> self = this;
  // Goes through decideStream() instead of starting directly, since the headset or the setting may
  // have changed during the delay.
  restartTask_ = clock_.schedule(restartDelay, [self] {
    if (self) self->decideStream();
  });
}

}  // namespace zazur
