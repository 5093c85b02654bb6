#pragma once
// The processor time a process has used so far, all its threads, as the
// kernel counts it.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <optional>

#include <unistd.h>

namespace zazur::journey {

// User and system time in seconds (the 14th and 15th fields of
// /proc/<pid>/stat); none once the process is gone.
inline std::optional<double> cpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = stat.readAll();
  // The command name (field 2) is in parentheses and may hold spaces.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return std::nullopt;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace zazur::journey
