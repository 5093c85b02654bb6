/*
 * Answers both glass probes with false and logs the reason on the first question.
 */
#include "platform/GlassBackends.h"

#include "core/shell/Log.h"

namespace zazur::platform {

namespace {
// The static's initializer runs once per process, whichever probe or instance asks first.
void reportOnce() {
  static const bool reported = [] {
    static const Logger log("Glass");
    log.info(QStringLiteral("No glass layer classes on this system; glass surfaces use the drawn material"));
    return true;
  }();
  (void)reported;
}
}  // namespace

bool SimulatedGlassBackends::canBuildSDFTree() const {
  reportOnce();
  return false;
}

bool SimulatedGlassBackends::hasNativeGlassView() const {
  reportOnce();
  return false;
}

}  // namespace zazur::platform
