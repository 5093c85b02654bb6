#pragma once
// The process lister and killer: the processes of this machine with their
// owners and argument lists, read from /proc, and a polite termination
// request. Callers match argument lists word for word, never by substring.

#include <QStringList>

#include <sys/types.h>

#include <vector>

namespace zazur::platform {

struct ProcessEntry {
  qint64 pid = 0;
  uid_t uid = 0;
  QStringList arguments;  // argv, word for word
};

struct ProcessTable {
  static std::vector<ProcessEntry> list();
  // Sends the default termination signal; false when it could not be sent.
  static bool terminate(qint64 pid);
  static uid_t currentUser();
  static qint64 currentPid();
};

}  // namespace zazur::platform
