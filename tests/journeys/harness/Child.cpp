/*
 * Wraps one QProcess from launch to end: environment, output and death signal are set before the
 * start, and ending it escalates from a request to a kill.
 */
#include "Child.h"

#include <QElapsedTimer>

#include <csignal>
#include <optional>

#include <sys/prctl.h>

namespace zazur::journey {

bool Child::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                  const QString& log, const QByteArray& input) {
  process_.setProcessEnvironment(env);
  process_.setProgram(program);
  process_.setArguments(arguments);
  // Runs in the child between fork and exec, so the kernel kills the program once the thread that
  // started it ends.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  if (!log.isEmpty()) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(log, QIODevice::Append);
  }
  process_.start(input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
  if (!process_.waitForStarted(10000)) return false;
  if (!input.isEmpty()) {
    process_.write(input);
    process_.waitForBytesWritten(5000);
    process_.closeWriteChannel();
  }
  return true;
}

std::optional<int> Child::waitForExit(int ms) {
  if (running() && !process_.waitForFinished(ms)) return std::nullopt;
  // Death by a signal gives no code, just like still running after `ms`.
  if (process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
  return process_.exitCode();
}

void Child::stop(int graceMs) {
  if (!running()) return;
  process_.terminate();
  if (!process_.waitForFinished(graceMs)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

}  // namespace zazur::journey
