/*
 * Watches the Focus database by polling it and reports changes of the active mode. Each timer tick
 * only queues a poll; poll() reads and compares on the serial queue, using fields that belong to
 * that queue. It then posts the outcome to the main thread, where the public state is updated and
 * the callback runs, so neither side needs a lock.
 */
#include "Zazur/system/FocusMonitor.h"

#include "core/overlay/FocusDatabaseParser.h"
#include "core/shell/MainThread.h"
#include "core/shell/Paths.h"

#include "core/shell/RegularFile.h"

#include <QPointer>

namespace zazur {

namespace {
// Far above any real Focus database file.
constexpr qint64 kMaxDatabaseFileBytes = 4 << 20;

std::optional<QByteArray> readFile(const QString& path) {
  auto data = readRegularFile(path, kMaxDatabaseFileBytes);
  if (!data) return std::nullopt;
  return std::move(*data);
}
}  // namespace

FocusMonitor::FocusMonitor(Clock& clock, QString home)
    : databaseDirectory_((home.isEmpty() ? Paths::homeFolder() : home) + QStringLiteral("/Library/DoNotDisturb/DB")),
      timer_(clock) {}

FocusMonitor::~FocusMonitor() { timer_.stop(); }

void FocusMonitor::start(Callback onEvent) {
  QPointer<FocusMonitor> self = this;
  timer_.start(0, pollInterval, [self, onEvent] {
    if (!self) return;
    // The raw pointer stays valid during a poll because queue_ is the last member: it is
    // destroyed, and its work joined, before the fields poll() uses.
    self->queue_.async([self, onEvent, raw = self.data()] { raw->poll(onEvent); });
  });
}

void FocusMonitor::stop() { timer_.stop(); }

// On the Focus queue.
void FocusMonitor::poll(const Callback& onEvent) {
  const auto assertions = readFile(databaseDirectory_ + QLatin1Char('/') + assertionsFile);
  if (!assertions) {
    if (!hasLoggedMissingAccess_) {
      logger_.notice(QStringLiteral("Focus database unreadable; grant Full Disk Access to enable Focus overlays"));
      hasLoggedMissingAccess_ = true;
    }
    return;
  }
  // A file that does not parse (caught half-written) counts as a failed read,
  // not as "no Focus": it must not announce the Focus as switched off.
  const auto parsed = FocusDatabaseParser::readActiveModeIdentifier(*assertions);
  if (!parsed) {
    logger_.debug(QStringLiteral("Focus assertions could not be parsed; keeping the last state"));
    return;
  }
  const std::optional<QString> id = *parsed;
  // "Not read yet" and "no Focus" both leave lastIdentifier_ empty; hasReading_ tells them apart,
  // so a first reading without a Focus still counts as one.
  if (hasReading_ && id == lastIdentifier_) return;
  const bool firstReading = !hasReading_;
  hasReading_ = true;
  // Stored before the name lookup, so a name that can't be read is not looked up again until the
  // mode changes.
  lastIdentifier_ = id;
  std::optional<QString> name;
  if (id) {
    if (const auto configs = readFile(databaseDirectory_ + QLatin1Char('/') + configurationsFile))
      name = FocusDatabaseParser::modeName(*id, *configs);
  }
  QPointer<FocusMonitor> self = this;
  postToMain(this, [self, active = id.has_value(), name, firstReading, onEvent] {
    if (!self) return;
    self->isFocusActive_ = active;
    self->activeModeName_ = name;
    if (!firstReading && onEvent) onEvent(OverlayEvent::Focus{active, name});
  });
}

}  // namespace zazur
