#pragma once
// Runs AppleScript texts through the platform's script host, logging
// failures by their error number under "AppleScript". Shared by both player
// sources and Music's artwork and lyrics providers, all on the now-playing
// queue.

#include "core/shell/Log.h"
#include "platform/ScriptHost.h"

#include <memory>

namespace zazur {

class AppleScriptRunner {
 public:
  explicit AppleScriptRunner(std::shared_ptr<platform::ScriptHost> host);
  // The result, or nothing when the script cannot be made or fails.
  std::optional<platform::ScriptDescriptor> run(const QString& source) const;

 private:
  std::shared_ptr<platform::ScriptHost> host_;
  Logger log_{"AppleScript"};
};

}  // namespace zazur
