#pragma once
// A desktop keyring for one test: a private session bus (its own
// dbus-daemon) with gnome-keyring-daemon's Secret Service on it, in a
// temporary home, its login keyring made and unlocked with a known password.
// It points this process's session bus at the private one, so it must be made
// before anything in the process has used the session bus (each ctest case
// runs in its own process). Both daemons end with the fixture. available() is
// false (whyNot() says why) when the daemons cannot start.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zazur::test {

class PrivateKeyring {
 public:
  static constexpr char password[] = "senha-do-chaveiro";

  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  bool available() const { return whyNot_.isEmpty(); }
  const QString& whyNot() const { return whyNot_; }
  const QString& busAddress() const { return address_; }
  // Locks the login keyring: the next read asks for its password.
  bool lock();

 private:
  QTemporaryDir home_;
  QProcess bus_;
  QProcess keyring_;
  QString address_;
  QByteArray previousAddress_;
  QString whyNot_;
};

}  // namespace zazur::test
