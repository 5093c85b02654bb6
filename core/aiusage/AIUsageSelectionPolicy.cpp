/*
 * Filters, sorts and picks snapshots, returning copies and leaving the input alone. The headline
 * is chosen from the visible list, which is already in provider order, so the collapsed notch
 * can't stand for an account that is hidden or switched off.
 */
#include "core/aiusage/AIUsageSelectionPolicy.h"

#include "core/aiusage/AIAccountGrouping.h"

#include <algorithm>

namespace zazur {

std::vector<AIProviderSnapshot> AIUsageSelectionPolicy::ordered(const std::vector<AIProviderSnapshot>& snapshots) {
  std::vector<AIProviderSnapshot> out = snapshots;
  // A stable sort is needed so that several accounts of one provider keep their incoming order.
  std::stable_sort(out.begin(), out.end(), [](const AIProviderSnapshot& a, const AIProviderSnapshot& b) {
    return aiProviderPosition(a.kind) < aiProviderPosition(b.kind);
  });
  return out;
}

std::vector<AIProviderSnapshot> AIUsageSelectionPolicy::visibleSnapshots(
    const std::vector<AIProviderSnapshot>& snapshots, const std::set<AIProviderKind>& enabledKinds,
    const QSet<QString>& hiddenAccountIDs) {
  std::vector<AIProviderSnapshot> kept;
  for (const auto& s : snapshots)
    if (enabledKinds.count(s.kind) && !AIAccountGrouping::isHidden(s, hiddenAccountIDs) && s.isVisibleInNotch())
      kept.push_back(s);
  return ordered(kept);
}

std::optional<AIProviderSnapshot> AIUsageSelectionPolicy::collapsedHeadline(
    const std::vector<AIProviderSnapshot>& snapshots, const std::set<AIProviderKind>& enabledKinds,
    const QSet<QString>& hiddenAccountIDs) {
  const auto visible = visibleSnapshots(snapshots, enabledKinds, hiddenAccountIDs);
  // Both pointers refer into the local list visible and stay valid until the chosen entry is
  // copied on return. firstCandidate is the fallback when no snapshot has a fraction.
  const AIProviderSnapshot* firstCandidate = nullptr;
  const AIProviderSnapshot* choice = nullptr;
  for (const auto& s : visible) {
    if (!s.hasReading()) continue;
    if (!firstCandidate) firstCandidate = &s;
    const auto fraction = s.headlineUsedFraction();
    if (!fraction) continue;
    if (!choice) {
      choice = &s;
      continue;
    }
    // choice is set only after its fraction was found, so there is a value to read here.
    const double current = *choice->headlineUsedFraction();
    // With fractions 0.4, 0.7 and 0.7 in provider order, the first 0.7 wins: the later one is
    // neither greater nor from an earlier provider.
    if (*fraction > current ||
        (*fraction == current && aiProviderPosition(s.kind) < aiProviderPosition(choice->kind)))
      choice = &s;
  }
  if (choice) return *choice;
  if (firstCandidate) return *firstCandidate;
  return std::nullopt;
}

}  // namespace zazur
