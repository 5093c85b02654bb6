/*
 * Keeps a published trust flag current by polling on the given clock. Asking for trust leaves the
 * flag alone, so an answer shows only at a later poll.
 */
#include "Zazur/settings/AccessibilityPermission.h"

#include <QPointer>

namespace zazur {

const QUrl& AccessibilityPermission::settingsURL() {
  static const QUrl url(
      QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
  return url;
}

// isGranted is declared before trust_ and so is initialised first: it has to read the parameter,
// as the member is not yet bound.
AccessibilityPermission::AccessibilityPermission(platform::AccessibilityTrust& trust, Clock& clock, QObject* parent)
    : QObject(parent), isGranted(trust.isProcessTrusted()), trust_(trust), clock_(clock) {
  schedulePoll();
}

void AccessibilityPermission::schedulePoll() {
  // The guarded pointer turns null with the object, so a late tick returns before it touches a
  // member.
  QPointer<AccessibilityPermission> self = this;
  timer_ = clock_.scheduleRepeating(pollInterval, pollInterval, [self] {
    if (!self) return;
    const bool granted = self->trust_.isProcessTrusted();
    if (granted != self->isGranted()) self->isGranted = granted;
  });
}

void AccessibilityPermission::prompt() { (void)trust_.isProcessTrustedWithPrompt(); }

void AccessibilityPermission::requestTrust(platform::Workspace& workspace) {
  prompt();
  workspace.open(settingsURL());
}

}  // namespace zazur
