#pragma once
// Which AI usage snapshots the notch shows, in what order, and which one the
// collapsed notch's gauge stands for.

#include "core/aiusage/AIProviderSnapshot.h"

#include <QSet>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace zazur {

class AIUsageSelectionPolicy {
 public:
  // Grouped by provider order, stable within a provider.
  static std::vector<AIProviderSnapshot> ordered(const std::vector<AIProviderSnapshot>& snapshots);
  static std::vector<AIProviderSnapshot> visibleSnapshots(const std::vector<AIProviderSnapshot>& snapshots,
                                                          const std::set<AIProviderKind>& enabledKinds,
                                                          const QSet<QString>& hiddenAccountIDs);
  // The most used visible snapshot with windows (ties go to the earlier
  // provider); a snapshot without a fraction only when none has one.
  static std::optional<AIProviderSnapshot> collapsedHeadline(const std::vector<AIProviderSnapshot>& snapshots,
                                                             const std::set<AIProviderKind>& enabledKinds,
                                                             const QSet<QString>& hiddenAccountIDs);
};

}  // namespace zazur
