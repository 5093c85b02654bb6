#pragma once
// Owns every child process of the media-adapter helper: one long-lived stream
// process at a time, whose JSON lines become readings, restarted after it
// ends (1, 3 and 10 s) and given up after four quick ends in a row; and
// one-shot command processes. Each start first ends leftover copies of our
// own stream, matched by their exact argument list and owner. Its state lives
// on the queue "app.zazur.mediaadapter" (a thread of its own, or the caller's
// thread when asked, as tests do).

#include "core/nowplaying/MediaAdapterStream.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QProcess;
class QThread;

namespace zazur {

class MediaAdapterProcess {
 public:
  struct Paths {
    QString script;     // ".../Resources/mediaremote-adapter.pl"
    QString framework;  // ".../PrivateFrameworks/MediaRemoteAdapter.framework"

    // The helper's two resources in the application bundle, admitted only
    // while the bundle's code signature is valid; nothing otherwise.
    static std::optional<Paths> bundled();
    static std::optional<Paths> bundled(const QString& bundleRoot);
    // Where the application's bundle is: the folder of the executable.
    static QString mainBundleRoot();
  };

  static constexpr const char* perl = "/usr/bin/perl";
  static QProcessEnvironment environment();  // PATH and LANG, nothing inherited
  static const QStringList& streamArguments();
  static constexpr std::array<double, 3> restartDelays{1.0, 3.0, 10.0};
  static constexpr double quickEnd = 30.0;  // seconds a stream must run to count as healthy
  // A line longer than this is dropped (an artwork of a few megabytes in
  // base64 fits).
  static constexpr qsizetype maxLineBytes = 16 * 1024 * 1024;
  // One-shot commands that do not finish in time are killed.
  static constexpr int commandTimeoutMs = 10'000;

  using ReadingCallback = std::function<void(std::optional<MediaAdapterReading>)>;

  explicit MediaAdapterProcess(Paths paths, Clock& clock = Clock::system(), bool ownThread = true);
  ~MediaAdapterProcess();
  MediaAdapterProcess(const MediaAdapterProcess&) = delete;
  MediaAdapterProcess& operator=(const MediaAdapterProcess&) = delete;

  const Paths& paths() const { return paths_; }

  // Returns at once; on the queue: keeps the callbacks, ends leftover
  // streams and launches one. The restart counter is kept.
  void start(ReadingCallback onReading, std::function<void()> onGiveUp);
  // Synchronous: ends the stream and every pending relaunch.
  void stop();
  // One command process on the caller's thread, waited for (with a time-out).
  void run(const QStringList& words) const;

  // Shortens the command time-out (tests).
  void setCommandTimeout(int ms) { commandTimeout_ = ms; }

  // The argument list of our stream process, word for word.
  QStringList streamCommandLine() const;
  // Observed state (any thread, for tests and diagnostics).
  std::optional<qint64> streamPid() const;
  int failures() const;

 private:
  struct State;
  void onQueue(std::function<void()> fn) const;
  void syncOnQueue(const std::function<void()>& fn) const;
  void endOrphanedStreams();
  void launchStream();
  void receive(const QByteArray& chunk);
  void streamEnded(int status);

  friend struct MediaAdapterProcessProbe;

  const Paths paths_;
  int commandTimeout_ = commandTimeoutMs;
  Clock& clock_;
  Logger log_{"MediaAdapter"};
  std::unique_ptr<QThread> thread_;
  QObject* context_ = nullptr;  // lives on the queue's thread
  std::unique_ptr<State> state_;
};

}  // namespace zazur
