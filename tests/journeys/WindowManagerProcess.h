#pragma once
// The window manager the rig started, to hold it still: a manager that is
// slow to answer, as on a busy machine.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace zazur::journey {

// The openbox child of this process; 0 when none runs.
inline pid_t windowManagerProcess() {
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (comm) state ppid …"
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1) != "openbox") continue;
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() > 1 && rest.at(1).toInt() == ::getpid()) return pid;
  }
  return 0;
}

// Holds a process stopped while it lives (it answers nothing).
struct StoppedProcess {
  explicit StoppedProcess(pid_t p) : pid(p) {
    if (pid) ::kill(pid, SIGSTOP);
  }
  ~StoppedProcess() {
    if (pid) ::kill(pid, SIGCONT);
  }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  pid_t pid;
};

}  // namespace zazur::journey
