#pragma once
// A program a journey starts (X server, bus, window manager, Zazur …): its
// output goes to a log file of the case, it dies with the test process even
// when that is killed, and it is ended when the object goes.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace zazur::journey {

class Child {
 public:
  Child() = default;
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `program`; output (both channels) goes to `log` when given.
  // `input`, when given, is written to its standard input, which is then closed.
  bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
             const QString& log = {}, const QByteArray& input = {});
  bool running() const { return process_.state() != QProcess::NotRunning; }
  qint64 pid() const { return process_.processId(); }
  QProcess& process() { return process_; }
  // Waits for it to end by itself; its exit code, or nothing.
  std::optional<int> waitForExit(int ms);
  // SIGTERM, then SIGKILL after a grace time.
  void stop(int graceMs = 3000);

 private:
  QProcess process_;
};

}  // namespace zazur::journey
