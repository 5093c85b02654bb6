#pragma once
// A phone that sends begin after begin must not keep the overlay up for
// ever: at most `perMinute` presentations start in any 60 seconds.

#include <deque>

namespace zazur {

class PortalRateLimit {
 public:
  static constexpr int defaultPerMinute = 20;
  explicit PortalRateLimit(int perMinute = defaultPerMinute) : perMinute_(perMinute) {}
  // Whether a presentation may start at `uptime` (seconds); counts it if so.
  bool admit(double uptime) {
    while (!starts_.empty() && uptime - starts_.front() >= 60) starts_.pop_front();
    if (int(starts_.size()) >= perMinute_) return false;
    starts_.push_back(uptime);
    return true;
  }

 private:
  int perMinute_;
  std::deque<double> starts_;
};

}  // namespace zazur
