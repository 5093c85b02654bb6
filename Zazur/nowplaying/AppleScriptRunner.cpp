/*
 * Executes a script text on the host and reduces the outcome to a descriptor or nothing, so
 * callers treat a script that could not be made and one that failed alike.
 */
#include "Zazur/nowplaying/AppleScriptRunner.h"

namespace zazur {

AppleScriptRunner::AppleScriptRunner(std::shared_ptr<platform::ScriptHost> host) : host_(std::move(host)) {}

std::optional<platform::ScriptDescriptor> AppleScriptRunner::run(const QString& source) const {
  auto outcome = host_->execute(source);
  if (!outcome) return std::nullopt;
  if (outcome->error) {
    const QVariant number = outcome->error->value(QStringLiteral("NSAppleScriptErrorNumber"));
    bool ok = false;
    // An error number that is not held as an integer is logged as 0.
    const qlonglong code = number.typeId() == QMetaType::Int || number.typeId() == QMetaType::LongLong
                               ? number.toLongLong(&ok)
                               : 0;
    log_.error(QStringLiteral("AppleScript failed with code %1").arg(ok ? code : 0));
    return std::nullopt;
  }
  return outcome->result;
}

}  // namespace zazur
