#pragma once
// Turns one Antigravity quota answer (grouped quotas, model buckets or legacy
// counters) into ordered usage windows, and picks the headline and secondary
// windows of the snapshot.

#include "core/aiusage/AIUsageWindow.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>
#include <vector>

namespace zazur {

class AntigravityQuotaParser {
 public:
  // Never fails: an undecodable answer gives no windows.
  static std::vector<AIUsageWindow> parse(const QByteArray& data, const QDateTime& now);

  struct Selection {
    std::optional<QString> headlineID;
    std::optional<QString> secondaryID;
    bool operator==(const Selection&) const = default;
  };
  static Selection selectHeadlineAndSecondary(const std::vector<AIUsageWindow>& windows);
};

}  // namespace zazur
