/*
 * Hears the Space bar from evdev device files, and also has a version driven by hand. access() and
 * open() scan the same directory and keep to devices that report the key. open() holds a
 * descriptor and a notifier for each, and the event loop then drains a readable device into the
 * callback until close() drops them.
 */
#include "platform/KeyboardInput.h"

#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zazur::platform {

QString rawName(InputMonitoringAccess access) {
  switch (access) {
    case InputMonitoringAccess::granted: return QStringLiteral("granted");
    case InputMonitoringAccess::denied: return QStringLiteral("denied");
    case InputMonitoringAccess::notDetermined: return QStringLiteral("notDetermined");
  }
  return {};
}

namespace {

constexpr int keyboardPage = 7;
constexpr int spaceUsage = 0x2C;

bool reportsSpace(int fd) {
  unsigned long bits[(KEY_MAX + 1) / (sizeof(unsigned long) * CHAR_BIT) + 1] = {};
  if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) return false;
  constexpr auto width = sizeof(unsigned long) * CHAR_BIT;
  // One bit per key code: with 64-bit words KEY_SPACE (57) is bit 57 of word 0.
  return (bits[KEY_SPACE / width] >> (KEY_SPACE % width)) & 1UL;
}

QStringList eventDevices(const QString& directory) {
  QStringList out;
  // Device nodes are not regular files; Qt lists them under QDir::System.
  for (const auto& name : QDir(directory).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files))
    out << directory + QLatin1Char('/') + name;
  return out;
}

}  // namespace

struct EvdevKeyboardInput::Device {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  ~Device() {
    // The notifier goes first, so that it does not watch a closed descriptor.
    notifier.reset();
    if (fd >= 0) ::close(fd);
  }
};

EvdevKeyboardInput::EvdevKeyboardInput(QString deviceDirectory) : directory_(std::move(deviceDirectory)) {}
EvdevKeyboardInput::~EvdevKeyboardInput() { close(); }

InputMonitoringAccess EvdevKeyboardInput::access() const {
  bool denied = false;
  for (const auto& path : eventDevices(directory_)) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // Noted but not final: one readable keyboard further on still means granted.
      if (errno == EACCES || errno == EPERM) denied = true;
      continue;
    }
    const bool keyboard = reportsSpace(fd);
    ::close(fd);
    if (keyboard) return InputMonitoringAccess::granted;
  }
  return denied ? InputMonitoringAccess::denied : InputMonitoringAccess::notDetermined;
}

bool EvdevKeyboardInput::open(OnValue onValue) {
  // Opening again replaces the earlier devices and their callback.
  close();
  for (const auto& path : eventDevices(directory_)) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (!reportsSpace(fd)) {
      ::close(fd);
      continue;
    }
    auto device = std::make_unique<Device>();
    device->fd = fd;
    device->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The notifier is also the connection's context, so the handler goes with it.
    QObject::connect(device->notifier.get(), &QSocketNotifier::activated, device->notifier.get(), [fd, onValue] {
      input_event events[32];
      for (;;) {
        const ssize_t n = ::read(fd, events, sizeof events);
        // The descriptor is non-blocking, so a drained device ends the loop with an error instead
        // of stalling the main thread.
        if (n <= 0) return;
        for (ssize_t i = 0; i < n / ssize_t(sizeof(input_event)); ++i) {
          const auto& e = events[i];
          // Auto-repeat (2) is not a new press.
          if (e.type == EV_KEY && e.code == KEY_SPACE && (e.value == 0 || e.value == 1))
            onValue(keyboardPage, spaceUsage, e.value);
        }
      }
    });
    devices_.push_back(std::move(device));
  }
  return !devices_.empty();
}

void EvdevKeyboardInput::close() { devices_.clear(); }

bool SimulatedKeyboardInput::open(OnValue onValue) {
  // Failed attempts are counted too.
  ++opens;
  if (failOpen) return false;
  onValue_ = std::move(onValue);
  return true;
}

}  // namespace zazur::platform
