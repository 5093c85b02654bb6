#pragma once
// Whether the process is trusted for Accessibility, read at creation and again
// every 2 seconds; a change is published only when the value differs. It never
// asks by itself: callers prompt (requestTrust) and the poll reports.

#include "core/shell/Clock.h"
#include "core/shell/Published.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Workspace.h"

#include <QObject>
#include <QUrl>

namespace zazur {

class AccessibilityPermission : public QObject {
 public:
  static constexpr double pollInterval = 2.0;
  // The Accessibility list of the system's privacy settings.
  static const QUrl& settingsURL();

  AccessibilityPermission(platform::AccessibilityTrust& trust, Clock& clock = Clock::system(),
                          QObject* parent = nullptr);

  Published<bool> isGranted{false};

  // Asks for trust with the system's prompt; the answer is not used.
  void prompt();
  // The two steps of asking from a settings entry: the prompt, then the
  // privacy settings page.
  void requestTrust(platform::Workspace& workspace);

 private:
  void schedulePoll();
  platform::AccessibilityTrust& trust_;
  Clock& clock_;
  Subscription timer_;
};

}  // namespace zazur
