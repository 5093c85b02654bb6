#pragma once
// The process's own limits, set once at start.

namespace zazur::platform {

// Raises the soft limit of open descriptors toward the hard limit (up to
// 16384: enough for the phone link's connections with room for the rest) and
// returns the soft limit in force afterwards. A lower hard limit is kept.
long long raiseOpenFileLimit();

}  // namespace zazur::platform
