#include "platform/DesktopInputIdleTime.h"

#include <QDBusMessage>

#include <optional>

namespace zazur::platform {

namespace {

// The answer's first value as a number; none on an error. A call that timed
// out marks its service as hung.
std::optional<double> ask(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs, bool& hung) {
  if (hung || !bus.isConnected()) return std::nullopt;
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
      hung = true;
    return std::nullopt;
  }
  bool ok = false;
  const double value = reply.arguments().first().toDouble(&ok);
  if (!ok || value < 0) return std::nullopt;
  return value;
}

}  // namespace

DesktopInputIdleTime::DesktopInputIdleTime(QDBusConnection bus, std::shared_ptr<InputIdleTime> twin, int timeoutMs)
    : bus_(std::move(bus)), twin_(std::move(twin)), timeoutMs_(timeoutMs) {}

double DesktopInputIdleTime::secondsSinceLastInput() const {
  struct Source {
    const char* service;
    const char* path;
    const char* method;
    double perSecond;  // the answer's units in a second
    bool& hung;
  };
  // The compositor counts milliseconds, the screen saver seconds.
  const Source sources[] = {
      {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "GetIdletime", 1000, mutterHung_},
      {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "GetSessionIdleTime", 1, screenSaverHung_},
  };
  for (const Source& s : sources) {
    const QString service = QString::fromLatin1(s.service);
    const auto call = QDBusMessage::createMethodCall(service, QString::fromLatin1(s.path), service,
                                                     QString::fromLatin1(s.method));
    if (const auto value = ask(bus_, call, timeoutMs_, s.hung)) return *value / s.perSecond;
  }
  return twin_ ? twin_->secondsSinceLastInput() : 0;
}

}  // namespace zazur::platform
