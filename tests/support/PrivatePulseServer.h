#pragma once
// A private PulseAudio server for one test: its own daemon with a private
// runtime folder, no default modules, anonymous access on one socket and the
// null sinks the test names ("speakers", the first, is the default output).
// Ended with the fixture. available() is false when no server could be
// started, with the reason in why() (the test should skip).

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace zazur::test {

class PrivatePulseServer {
 public:
  explicit PrivatePulseServer(const QStringList& sinks = {QStringLiteral("speakers")});
  ~PrivatePulseServer();
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  bool available() const { return !address_.isEmpty(); }
  const QString& why() const { return why_; }
  // The server string for clients ("unix:<socket>").
  const QString& address() const { return address_; }
  // Runs a client tool (pactl, pacat, parec) against the server; the
  // process is set up but not started.
  void prepare(QProcess& tool, const QString& program, QStringList arguments) const;
  // pactl with the arguments; its output, or nothing when it failed.
  std::optional<QByteArray> pactl(const QStringList& arguments) const;
  // Ends the daemon and starts it again on the same socket, with the same
  // sinks (a sound server restarted under its clients).
  bool restart();

 private:
  void start();
  void stop();
  QString program_, script_;
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QString why_;
};

}  // namespace zazur::test
