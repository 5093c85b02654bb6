#include "platform/JoinedThreads.h"

#include "core/shell/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace zazur::platform::JoinedThreads {

namespace {

const Logger& logger() {
  static const Logger log("Threads");
  return log;
}

struct Entry {
  QString name;
  std::thread thread;
  std::function<void()> stop;
  bool ended = false;    // the body has returned; what is left is the thread's own exit
  bool stopped = false;  // `stop` has been called
};

class Registry {
 public:
  // Never destroyed: a thread left running at the end may still report to it.
  static Registry& shared() {
    static Registry* registry = new Registry;
    return *registry;
  }

  bool start(const QString& name, std::function<void()> body, std::function<void()> stop) {
    std::vector<std::thread> ended;
    bool started = false;
    {
      std::lock_guard lock(mutex_);
      ended = takeEnded();
      auto entry = std::make_shared<Entry>();
      entry->name = name;
      entry->stop = std::move(stop);
      try {
        // Under the lock, so that the entry holds its thread before the
        // thread can report its end.
        entry->thread = std::thread([this, entry, body = std::move(body)]() mutable {
          run(*entry, std::move(body));
        });
        entries_.push_back(std::move(entry));
        started = true;
      } catch (const std::system_error& e) {
        logger().fault(QStringLiteral("Thread %1 not started: %2").arg(name, QString::fromLocal8Bit(e.what())));
      }
    }
    for (auto& t : ended) t.join();
    return started;
  }

  int joinAll(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_);
    const auto allEnded = [this] {
      return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->ended; });
    };
    done_.wait_until(lock, deadline - std::min(stopMargin, bound), allEnded);
    std::vector<std::function<void()>> stops;
    for (auto& e : entries_) {
      if (e->ended || e->stopped) continue;
      e->stopped = true;
      if (e->stop) stops.push_back(e->stop);
    }
    if (!stops.empty()) {
      lock.unlock();
      for (auto& stop : stops) stop();
      lock.lock();
      done_.wait_until(lock, deadline, allEnded);
    }
    std::vector<std::thread> ended = takeEnded();
    int left = 0;
    for (auto& e : entries_) {
      // Still inside its body: waiting longer would hang the quit.
      logger().error(QStringLiteral("Thread %1 still running at the end; left to the process's exit").arg(e->name));
      e->thread.detach();
      ++left;
    }
    entries_.clear();
    lock.unlock();
    // The ended ones only have their thread-local clean-up left.
    for (auto& t : ended) t.join();
    return left;
  }

  int running() {
    std::lock_guard lock(mutex_);
    return int(entries_.size());
  }

 private:
  void run(Entry& entry, std::function<void()> body) {
    ::pthread_setname_np(::pthread_self(), entry.name.toUtf8().left(15).constData());
    QThread::currentThread()->setObjectName(entry.name);
    body();
    body = nullptr;  // what it holds goes with the body, not with the thread's exit
    std::lock_guard lock(mutex_);
    entry.ended = true;
    done_.notify_all();
  }

  // Called with the lock held.
  std::vector<std::thread> takeEnded() {
    std::vector<std::thread> ended;
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
      if (!e->ended) return false;
      ended.push_back(std::move(e->thread));
      return true;
    });
    return ended;
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

// Where the waiting at the end is hooked in, once: before the application
// object goes, and again when the process ends. OpenSSL is set up first so
// that its own exit-time clean-up runs after this one.
void hookTheEnd() {
  static const bool hooked = [] {
    OPENSSL_init_crypto(0, nullptr);
    if (QCoreApplication::instance()) qAddPostRoutine([] { JoinedThreads::joinAll(); });
    struct AtExit {
      ~AtExit() { JoinedThreads::joinAll(); }
    };
    static const AtExit atExit;
    return true;
  }();
  (void)hooked;
}

}  // namespace

bool start(const QString& name, std::function<void()> body, std::function<void()> stop) {
  hookTheEnd();
  return Registry::shared().start(name, std::move(body), std::move(stop));
}

int joinAll(std::chrono::milliseconds bound) { return Registry::shared().joinAll(bound); }

int running() { return Registry::shared().running(); }

}  // namespace zazur::platform::JoinedThreads
