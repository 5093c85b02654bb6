/*
 * Runs the helper script under perl and turns its line output into readings. start() queues its
 * work onto context_'s thread, where launchStream() creates the child, receive() cuts its output
 * into lines, and streamEnded() either schedules another launch or gives up. The state belongs to
 * that thread, except the pid and the failure count kept for outside readers, which have a mutex
 * and an atomic. run() stands apart: it blocks the calling thread for one command and leaves the
 * stream's state alone.
 */
#include "Zazur/nowplaying/MediaAdapterProcess.h"

#include "platform/CodeSignature.h"
#include "platform/ProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <mutex>

namespace zazur {

struct MediaAdapterProcess::State {
  // The current stream. Signal handlers compare their process with it, which is how output and
  // ends of a stopped or replaced stream are told apart.
  QPointer<QProcess> process;
  MediaAdapterStream stream;
  QByteArray buffer;
  // Set after an oversized piece was dropped, until the newline that ends that line has arrived.
  bool discardingLine = false;
  int failures = 0;
  QDateTime startedAt;
  bool isStopped = false;
  ReadingCallback onReading;
  std::function<void()> onGiveUp;
  Subscription relaunch;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Guards pid alone. failuresSeen mirrors failures for readers on other threads.
  mutable std::mutex observed;
  std::optional<qint64> pid;
  std::atomic<int> failuresSeen{0};
};

// ---- Paths --------------------------------------------------------------

QString MediaAdapterProcess::Paths::mainBundleRoot() { return QCoreApplication::applicationDirPath(); }

std::optional<MediaAdapterProcess::Paths> MediaAdapterProcess::Paths::bundled() { return bundled(mainBundleRoot()); }

std::optional<MediaAdapterProcess::Paths> MediaAdapterProcess::Paths::bundled(const QString& root) {
  static const Logger log("MediaAdapter");
  if (root.isEmpty()) return std::nullopt;
  const QDir bundle(root);
  const QString script = bundle.filePath(QStringLiteral("Resources/mediaremote-adapter.pl"));
  if (!QFileInfo(script).isFile()) return std::nullopt;
  const QString frameworks = bundle.filePath(QStringLiteral("PrivateFrameworks"));
  if (!QFileInfo(frameworks).isDir()) return std::nullopt;
  const QString framework = QDir(frameworks).filePath(QStringLiteral("MediaRemoteAdapter.framework"));
  if (!QFileInfo::exists(framework)) return std::nullopt;
  // A root that yields no code object is refused without a message; a signature that fails the
  // check is logged with its status.
  if (!platform::CodeSignature::canCreateStaticCode(root)) return std::nullopt;
  if (const int status = platform::CodeSignature::checkValidity(root); status != platform::CodeSignature::valid) {
    log.error(QStringLiteral("App signature check failed (%1); not running the adapter").arg(status));
    return std::nullopt;
  }
  return Paths{QFileInfo(script).absoluteFilePath(), QFileInfo(framework).absoluteFilePath()};
}

// ---- Statics --------------------------------------------------------------

QProcessEnvironment MediaAdapterProcess::environment() {
  // The environment starts empty and replaces the parent's, so variables that steer perl, such as
  // PERL5LIB, do not reach the script.
  QProcessEnvironment env;
  env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
  return env;
}

const QStringList& MediaAdapterProcess::streamArguments() {
  static const QStringList args{QStringLiteral("stream"), QStringLiteral("--micros"), QStringLiteral("--debounce=50")};
  return args;
}

// Must stay equal to what launchStream() starts, program first, because endOrphanedStreams() finds
// leftovers by comparing this whole list.
QStringList MediaAdapterProcess::streamCommandLine() const {
  return QStringList{QString::fromLatin1(perl), paths_.script, paths_.framework} + streamArguments();
}

// ---- Life -----------------------------------------------------------------

MediaAdapterProcess::MediaAdapterProcess(Paths paths, Clock& clock, bool ownThread)
    : paths_(std::move(paths)), clock_(clock), state_(std::make_unique<State>()) {
  state_->startedAt = clock_.now();
  // Has no parent, since Qt does not move an object with a parent to another thread. The stream
  // processes become its children.
  context_ = new QObject();
  if (ownThread) {
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("app.zazur.mediaadapter"));
    context_->moveToThread(thread_.get());
    thread_->start();
  }
}

MediaAdapterProcess::~MediaAdapterProcess() {
  // Our children end with us; their late signals find nobody.
  auto teardown = [this] {
    *state_->alive = false;
    state_->isStopped = true;
    state_->relaunch.cancel();
    for (QProcess* p : context_->findChildren<QProcess*>()) {
      // Disconnected before terminating: waitForFinished() can emit finished, whose handler would
      // otherwise treat this as the stream's end.
      p->disconnect();
      if (p->state() != QProcess::NotRunning) {
        p->terminate();
        // A child gets two seconds to end by itself before it is killed.
        if (!p->waitForFinished(2000)) p->kill();
      }
    }
  };
  if (thread_) {
    // The children live on the queue's thread and must be ended there. The call blocks, so the
    // object must not be destroyed from that thread, which would wait for itself.
    QMetaObject::invokeMethod(context_, teardown, Qt::BlockingQueuedConnection);
    // The deferred delete is carried out on the object's own thread before it finishes, and takes
    // the child processes with it.
    context_->deleteLater();
    thread_->quit();
    thread_->wait();
  } else {
    teardown();
    delete context_;
  }
  context_ = nullptr;
}

// Queued even when called on the queue's own thread, so fn runs later and in order. Without an own
// thread this needs the caller's event loop.
void MediaAdapterProcess::onQueue(std::function<void()> fn) const {
  if (!context_) return;
  QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void MediaAdapterProcess::syncOnQueue(const std::function<void()>& fn) const {
  if (!context_) return;
  // A blocking call to the current thread would deadlock, so fn is run directly there.
  if (QThread::currentThread() == context_->thread())
    fn();
  else
    QMetaObject::invokeMethod(context_, fn, Qt::BlockingQueuedConnection);
}

void MediaAdapterProcess::start(ReadingCallback onReading, std::function<void()> onGiveUp) {
  onQueue([this, onReading = std::move(onReading), onGiveUp = std::move(onGiveUp)]() mutable {
    state_->onReading = std::move(onReading);
    state_->onGiveUp = std::move(onGiveUp);
    state_->isStopped = false;
    // Must come before launchStream(): the new stream has the same argument list and would be
    // ended too.
    endOrphanedStreams();
    launchStream();
  });
}

void MediaAdapterProcess::stop() {
  syncOnQueue([this] {
    // A relaunch that is already queued cannot be cancelled any more; it sees this flag in
    // launchStream() and returns.
    state_->isStopped = true;
    state_->relaunch.cancel();
    if (state_->process) state_->process->terminate();
    // Cleared before the finished signal arrives, so the handler does not count this end as a
    // failure.
    state_->process = nullptr;
    std::lock_guard lock(state_->observed);
    state_->pid.reset();
  });
}

std::optional<qint64> MediaAdapterProcess::streamPid() const {
  std::lock_guard lock(state_->observed);
  return state_->pid;
}

int MediaAdapterProcess::failures() const { return state_->failuresSeen.load(); }

// ---- Queue work -----------------------------------------------------------

void MediaAdapterProcess::endOrphanedStreams() {
  // Only copies of exactly our stream command line, run by this user; a
  // process whose arguments merely mention the script is left alone.
  const QStringList ours = streamCommandLine();
  const uid_t me = platform::ProcessTable::currentUser();
  const qint64 self = platform::ProcessTable::currentPid();
  for (const auto& p : platform::ProcessTable::list()) {
    if (p.pid == self || p.uid != me || p.arguments != ours) continue;
    if (!platform::ProcessTable::terminate(p.pid))
      log_.error(QStringLiteral("Orphaned adapter streams could not be ended: pid %1").arg(p.pid));
  }
}

void MediaAdapterProcess::launchStream() {
  if (state_->isStopped) return;
  auto* process = new QProcess(context_);
  process->setProgram(QString::fromLatin1(perl));
  process->setArguments(QStringList{paths_.script, paths_.framework} + streamArguments());
  process->setProcessEnvironment(environment());
  process->setStandardErrorFile(QProcess::nullDevice());
  process->setReadChannel(QProcess::StandardOutput);

  QObject::connect(process, &QProcess::readyReadStandardOutput, context_, [this, process] {
    // The output is read even from a process that is no longer current, and then thrown away.
    const QByteArray chunk = process->readAllStandardOutput();
    if (state_->process == process) receive(chunk);
  });
  QObject::connect(process, &QProcess::finished, context_, [this, process](int code, QProcess::ExitStatus status) {
    const bool current = state_->process == process;
    if (current) {
      // What is left in the pipe still counts.
      const QByteArray rest = process->readAllStandardOutput();
      if (!rest.isEmpty()) receive(rest);
    }
    process->deleteLater();
    // A stream that was stopped or replaced ended on purpose: not counted.
    if (current) streamEnded(status == QProcess::NormalExit ? code : -1);
  });
  QObject::connect(process, &QProcess::errorOccurred, context_, [this, process](QProcess::ProcessError error) {
    // A process that fails to start emits no finished signal, so its end is handled here. Other
    // errors, such as a crash, are followed by finished and would be counted twice.
    if (error != QProcess::FailedToStart) return;
    log_.error(QStringLiteral("Adapter stream could not start: %1").arg(process->errorString()));
    process->deleteLater();
    if (state_->process == process) state_->process = nullptr;
    streamEnded(-1);
  });

  // Parser and buffer start afresh, so half a line left by the last stream is not joined to the
  // first line of this one.
  state_->stream = MediaAdapterStream();
  state_->buffer.clear();
  state_->discardingLine = false;
  state_->startedAt = clock_.now();
  // Set before start(), because a failure may be reported during that call and the handler looks
  // at this pointer.
  state_->process = process;
  process->start(QIODevice::ReadOnly);
  if (process->state() != QProcess::NotRunning || process->waitForStarted(5000)) {
    // A failed start has cleared the pointer by now, and no pid is recorded then.
    if (state_->process == process) {
      std::lock_guard lock(state_->observed);
      state_->pid = process->processId();
      log_.info(QStringLiteral("Adapter stream started"));
    }
  }
}

// Pipe chunks do not follow line ends. With "ab\ncd" the line "ab" is consumed and "cd" stays in
// the buffer; a following "e\n" completes it to "cde".
void MediaAdapterProcess::receive(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  QByteArray& buffer = state_->buffer;
  buffer.append(chunk);
  qsizetype newline;
  while ((newline = buffer.indexOf('\n')) >= 0) {
    const QByteArray line = buffer.left(newline);
    buffer.remove(0, newline + 1);
    if (state_->discardingLine) {  // the tail of an oversized line
      state_->discardingLine = false;
      continue;
    }
    // Invalid UTF-8 becomes U+FFFD before parsing.
    const QString text = QString::fromUtf8(line);
    if (auto result = state_->stream.consume(text.toUtf8()))
      if (state_->onReading) state_->onReading(result->reading);
  }
  // Checked after the complete lines are taken out, so it measures the unfinished rest. Clearing
  // it bounds the memory used when no newline comes.
  if (buffer.size() > maxLineBytes) {
    log_.error(QStringLiteral("Adapter line over %1 bytes dropped").arg(maxLineBytes));
    buffer.clear();
    state_->discardingLine = true;
  }
}

void MediaAdapterProcess::streamEnded(int status) {
  state_->process = nullptr;
  {
    std::lock_guard lock(state_->observed);
    state_->pid.reset();
  }
  if (state_->isStopped) return;
  log_.error(QStringLiteral("Adapter stream ended with %1").arg(status));
  const double ran = double(state_->startedAt.msecsTo(clock_.now())) / 1000.0;
  if (ran >= quickEnd) {
    // One and not zero, because this end counts as well: after a run of 30 s or more the next
    // launch waits restartDelays[0], 1 s.
    state_->failures = 1;
  } else {
    state_->failures += 1;
    // Quick ends number 1, 2 and 3 wait 1, 3 and 10 s. The fourth exceeds the three delays and
    // gives up, after three restarts.
    if (state_->failures > int(restartDelays.size())) {
      state_->failuresSeen = state_->failures;
      log_.error(QStringLiteral("Adapter given up after %1 restarts").arg(state_->failures - 1));
      if (state_->onGiveUp) state_->onGiveUp();
      return;
    }
  }
  state_->failuresSeen = state_->failures;
  // The empty reading withdraws the last one while no stream is running.
  if (state_->onReading) state_->onReading(std::nullopt);
  // failures lies between 1 and 3 here, so the index stays within the three delays.
  const double delay = restartDelays[std::size_t(state_->failures - 1)];
  std::weak_ptr<bool> alive = state_->alive;
  state_->relaunch = clock_.schedule(delay, [this, alive] {
    // The timer merely queues the launch, which keeps process work on the queue's thread wherever
    // the clock fires.
    if (auto a = alive.lock(); a && *a) onQueue([this] { launchStream(); });
  });
}

// ---- Commands -------------------------------------------------------------

void MediaAdapterProcess::run(const QStringList& words) const {
  QProcess process;
  process.setProgram(QString::fromLatin1(perl));
  process.setArguments(QStringList{paths_.script, paths_.framework} + words);
  process.setProcessEnvironment(environment());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(QIODevice::NotOpen);
  // The waits add up: 5 s to start, then commandTimeout_, then 1 s after a kill, so about 16 s at
  // worst with the default of 10 s.
  if (!process.waitForStarted(5000)) {
    log_.error(QStringLiteral("Adapter command could not start: %1").arg(process.errorString()));
    return;
  }
  const QString first = words.value(0);
  if (!process.waitForFinished(commandTimeout_)) {
    process.kill();
    // Lets the killed child be collected before the QProcess is destroyed.
    process.waitForFinished(1000);
    log_.error(QStringLiteral("Adapter command %1 timed out").arg(first));
    return;
  }
  const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Failures are logged and not returned; the caller cannot tell them from success.
  if (status != 0) log_.error(QStringLiteral("Adapter command %1 ended with %2").arg(first).arg(status));
}

}  // namespace zazur
