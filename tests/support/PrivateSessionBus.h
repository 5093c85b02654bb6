#pragma once
// A private D-Bus session bus for one test: its own dbus-daemon, ended with
// the fixture, so tests never touch the desktop's bus. available() is false
// when no daemon could be started (the test should skip).

#include <QProcess>
#include <QString>

namespace zazur::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool available() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

}  // namespace zazur::test
