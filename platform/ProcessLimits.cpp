/*
 * Raises the soft limit on open descriptors, never lowering it, and reports the old one if the
 * raise is refused.
 */
#include "platform/ProcessLimits.h"

#include <algorithm>
#include <sys/resource.h>

namespace zazur::platform {

namespace {
constexpr rlim_t kWanted = 16384;
}

long long raiseOpenFileLimit() {
  rlimit limit{};
  // An unreadable limit is reported as 1024 and left untouched.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // A hard limit of 4096 makes the target 4096.
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(kWanted, limit.rlim_max);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return (long long)limit.rlim_cur;
  rlimit raised = limit;
  raised.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return (long long)limit.rlim_cur;
  return (long long)wanted;
}

}  // namespace zazur::platform
