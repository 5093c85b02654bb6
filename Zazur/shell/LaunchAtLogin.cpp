/*
 * Keeps two observable flags in step with the login item status that the platform service reports.
 * A change request goes to the service first, and the flags are then read back from it rather than
 * set from the request.
 */
#include "Zazur/shell/LaunchAtLogin.h"

#include "core/shell/Log.h"

namespace zazur {

namespace {
const Logger& log() {
  static const Logger l("LaunchAtLogin");
  return l;
}
}  // namespace

LaunchAtLogin::LaunchAtLogin(platform::LoginItemService& service, QObject* parent)
    : QObject(parent), service_(service) {
  const auto status = service_.status();
  // Any status other than these two leaves both flags false, and they are never both true.
  isEnabled.set(status == platform::LoginItemStatus::enabled);
  needsApproval.set(status == platform::LoginItemStatus::requiresApproval);
}

void LaunchAtLogin::setEnabled(bool enabled) {
  const auto result = enabled ? service_.registerItem() : service_.unregisterItem();
  if (!result) log().error(QStringLiteral("Launch at login change failed: %1").arg(result.error()));
  refresh();
}

void LaunchAtLogin::refresh() {
  const auto status = service_.status();
  isEnabled = status == platform::LoginItemStatus::enabled;
  needsApproval = status == platform::LoginItemStatus::requiresApproval;
}

}  // namespace zazur
