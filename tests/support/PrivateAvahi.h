#pragma once
// An Avahi daemon for one test: a private system bus (its own dbus-daemon)
// with avahi-daemon on it, both ended with the fixture. As root the daemon
// runs with a private mount of its runtime folder, so the machine's one pid
// file never stops it; otherwise, where the machine's own avahi-daemon holds
// that file, the machine's daemon on the real system bus is used instead.
// available() is false (and whyNot() says why) when neither is possible: the
// test fails with that message. The daemons die with the test process, also
// when it is killed, so none is left holding the pid file.

#include <QDBusConnection>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace zazur::test {

class PrivateAvahi {
 public:
  // With `daemonLater`, only the private bus starts; startDaemon() starts
  // avahi-daemon on it (no fallback to the machine's daemon then).
  explicit PrivateAvahi(bool daemonLater = false);
  ~PrivateAvahi();
  bool startDaemon();
  // Ends the private daemon (as a restart of Avahi does); startDaemon()
  // brings it back.
  void stopDaemon();
  PrivateAvahi(const PrivateAvahi&) = delete;
  PrivateAvahi& operator=(const PrivateAvahi&) = delete;

  bool available() const { return whyNot_.isEmpty(); }
  const QString& whyNot() const { return whyNot_; }
  // The bus the daemon is on.
  QDBusConnection bus() const;
  // The environment for the avahi command-line tools (avahi-browse…).
  QProcessEnvironment environment() const;
  // One run of `avahi-browse -rpt <type>`: its resolved lines ("=;…").
  QStringList browseResolved(const QString& type) const;

 private:
  bool startPrivate(bool withDaemon);
  // avahi-daemon's pid file is one per machine: private daemons of parallel
  // tests take turns.
  QLockFile turn_;
  QTemporaryDir dir_;
  QProcess bus_;
  QProcess daemon_;
  QString address_;  // empty: the machine's system bus
  QString avahiProgram_;
  QString whyNot_;
};

}  // namespace zazur::test
