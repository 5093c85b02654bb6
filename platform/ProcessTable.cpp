/*
 * Reads the running processes from /proc, one entry for each numeric folder with a readable,
 * non-empty command line, and sends termination signals. The result is a snapshot: a listed
 * process may be gone by the time it is used.
 */
#include "platform/ProcessTable.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace zazur::platform {

std::vector<ProcessEntry> ProcessTable::list() {
  std::vector<ProcessEntry> out;
  const QDir proc(QStringLiteral("/proc"));
  const auto names = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    if (!ok || pid <= 0) continue;
    const QString dir = proc.filePath(name);
    struct stat st {};
    // A process can exit between the listing and this call; it is then skipped.
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) continue;
    QFile cmdline(dir + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    QByteArray bytes = cmdline.readAll();
    if (bytes.isEmpty()) continue;  // kernel threads and zombies
    // Each argument ends in a NUL, so without this the split would add an empty last argument.
    if (bytes.endsWith('\0')) bytes.chop(1);
    ProcessEntry entry;
    entry.pid = pid;
    entry.uid = st.st_uid;
    for (const QByteArray& word : bytes.split('\0')) entry.arguments << QFile::decodeName(word);
    out.push_back(std::move(entry));
  }
  return out;
}

// kill() treats zero and negative ids as process groups, hence the check. Success means the signal
// was sent, not that the process ended.
bool ProcessTable::terminate(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0; }

uid_t ProcessTable::currentUser() { return ::getuid(); }

qint64 ProcessTable::currentPid() { return qint64(::getpid()); }

}  // namespace zazur::platform
