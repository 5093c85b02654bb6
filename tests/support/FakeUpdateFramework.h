/*
 * Keeps the framework's state in plain fields that a test sets and reads directly. The delegate is
 * null until start is called, so the wrapper has to start the framework before a test can play
 * callbacks. setSession changes the state and tells the observer, while writing inSession directly
 * tells nobody.
 */
#pragma once
// A scripted update framework: records what the updater wrapper asks of it and
// lets a test play the framework's callbacks through `delegate`.

#include "platform/UpdateFramework.h"

namespace zazur::test {

class FakeUpdateFramework final : public platform::UpdateFramework {
 public:
  void start(platform::UpdateFrameworkDelegate* d) override { delegate = d; }
  bool automaticallyChecksForUpdates() const override { return autoChecks; }
  void setAutomaticallyChecksForUpdates(bool on) override { autoChecks = on; }
  bool automaticallyDownloadsUpdates() const override { return false; }
  // The value is dropped, so the getter above keeps answering false.
  void setAutomaticallyDownloadsUpdates(bool) override {}
  std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
  bool sessionInProgress() const override { return inSession; }
  Subscription observeSessionInProgress(std::function<void(bool)> fn) override {
    // There is one slot, so a second call replaces the first observer.
    observer = std::move(fn);
    return Subscription([this] { observer = nullptr; });
  }
  void checkForUpdatesInBackground() override { ++backgroundChecks; }
  void checkForUpdates() override { ++userChecks; }

  void setSession(bool on) {
    inSession = on;
    if (observer) observer(on);
  }

  platform::UpdateFrameworkDelegate* delegate = nullptr;
  bool autoChecks = true;
  std::optional<QDateTime> lastCheck;
  bool inSession = false;
  std::function<void(bool)> observer;
  int backgroundChecks = 0;
  int userChecks = 0;
};

}  // namespace zazur::test
