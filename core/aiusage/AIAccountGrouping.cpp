/*
 * Folds snapshots that share a provider kind and an account group id into one snapshot per
 * account, then works out hiding, tags and counts over such lists. merged buckets its input by key
 * and hands each group to combine, which picks one member for the figures and records every member
 * as a session. Those session ids are what isHidden and idsToShow work on, and the session
 * statuses are what summary counts. Nothing is kept between calls.
 */
#include "core/aiusage/AIAccountGrouping.h"

#include <map>

namespace zazur {

namespace {

using Case = AIProviderStatus::Case;

// Lower is better. Two different cases can share a rank, as credentialExpired and unreadableFile
// do at 6, and combine then keeps the earlier member.
int statusRank(const AIProviderStatus& status) {
  switch (status.kind()) {
    case Case::ok: return 0;
    case Case::stale: return 1;
    case Case::nothingMetered: return 2;
    case Case::rateLimited: return 3;
    case Case::accessDenied: return 4;
    case Case::badResponse: return 5;
    case Case::credentialExpired: return 6;
    case Case::needsAuth: return 7;
    case Case::unreadableFile: return 6;
    case Case::unavailable: return 8;
  }
  return 9;
}

// The chosen member's own value wins; otherwise the first member in group order that has one fills
// the gap, so a plan known to only one session isn't lost.
template <class T>
std::optional<T> firstPresent(const std::optional<T>& preferred, const std::vector<AIProviderSnapshot>& group,
                              std::optional<T> AIProviderSnapshot::*member) {
  if (preferred) return preferred;
  for (const auto& s : group)
    if (s.*member) return s.*member;
  return std::nullopt;
}

}  // namespace

// Failures such as rateLimited, accessDenied and badResponse still count as active here.
bool AIAccountGrouping::isActive(const AIProviderStatus& status) {
  const Case c = status.kind();
  return c != Case::needsAuth && c != Case::credentialExpired && c != Case::unavailable && c != Case::unreadableFile;
}

QString AIAccountGrouping::accountKey(AIProviderKind kind, const QString& groupID) {
  return rawValue(kind) + QStringLiteral(":account:") + groupID;
}

std::vector<AIProviderSnapshot> AIAccountGrouping::merged(const std::vector<AIProviderSnapshot>& snapshots) {
  QStringList order;
  QHash<QString, std::vector<AIProviderSnapshot>> byKey;
  for (const auto& s : snapshots) {
    // The "id|" prefix keeps ungrouped ids apart from account keys, which begin with a kind's raw
    // value.
    const QString key = s.accountGroupID ? accountKey(s.kind, *s.accountGroupID) : QStringLiteral("id|") + s.id;
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      order << key;
      it = byKey.insert(key, {});
    }
    it->push_back(s);
  }
  std::vector<AIProviderSnapshot> out;
  for (const QString& key : order) {
    const auto& list = byKey[key];
    if (list.front().accountGroupID) {
      out.push_back(combine(list, key, *list.front().accountGroupID));
    } else {
      // Ungrouped snapshots with the same id are all kept, but move together to the place of the
      // first one.
      out.insert(out.end(), list.begin(), list.end());
    }
  }
  return out;
}

AIProviderSnapshot AIAccountGrouping::combine(const std::vector<AIProviderSnapshot>& group, const QString& id,
                                              const QString& groupID) {
  // Having windows beats any status, then the better rank wins, and fetchedAt decides only between
  // members of the same status case. A stale member with windows thus beats an ok one without, and
  // on a full tie the earlier member stays.
  std::size_t best = 0;
  for (std::size_t i = 1; i < group.size(); ++i) {
    const auto& candidate = group[i];
    const auto& current = group[best];
    if (candidate.windows.empty() != current.windows.empty()) {
      if (!candidate.windows.empty()) best = i;
    } else if (candidate.status.kind() != current.status.kind()) {
      if (statusRank(candidate.status) < statusRank(current.status)) best = i;
    } else if (candidate.fetchedAt > current.fetchedAt) {
      best = i;
    }
  }
  std::vector<AIAccountSession> sessions;
  for (const auto& s : group) sessions.push_back({s.id, s.sourceLabel.value_or(s.displayName), s.status});

  const auto& r = group[best];
  return AIProviderSnapshot(id, r.kind, r.displayName, firstPresent(r.plan, group, &AIProviderSnapshot::plan),
                            firstPresent(r.accountLabel, group, &AIProviderSnapshot::accountLabel), r.sourceLabel,
                            groupID, std::move(sessions), r.status, r.windows, r.headlineWindowID, r.secondaryWindowID,
                            r.fetchedAt);
}

// A merged account disappears only when its own id or all its session ids are hidden: with
// sessions a and b, hiding a alone leaves it visible.
bool AIAccountGrouping::isHidden(const AIProviderSnapshot& snapshot, const QSet<QString>& hiddenIDs) {
  if (hiddenIDs.isEmpty()) return false;
  if (hiddenIDs.contains(snapshot.id)) return true;
  if (!snapshot.sessions || snapshot.sessions->empty()) return false;
  for (const auto& session : *snapshot.sessions)
    if (!hiddenIDs.contains(session.id)) return false;
  return true;
}

// Taking all these ids out of the hidden set makes isHidden false for this snapshot.
QSet<QString> AIAccountGrouping::idsToShow(const AIProviderSnapshot& snapshot) {
  QSet<QString> ids{snapshot.id};
  if (snapshot.sessions)
    for (const auto& session : *snapshot.sessions) ids.insert(session.id);
  return ids;
}

QHash<QString, QString> AIAccountLabeling::shortTags(const std::vector<AIProviderSnapshot>& snapshots) {
  std::map<int, std::vector<const AIProviderSnapshot*>> byKind;
  // The keys are addresses of elements of `snapshots`, so that vector must not change before the
  // tags are read back.
  for (const auto& s : snapshots) byKind[int(s.kind)].push_back(&s);
  // Tags are assigned in input order so that a later duplicate id wins.
  QHash<const AIProviderSnapshot*, QString> tagOf;
  for (const auto& [kind, list] : byKind) {
    if (list.size() < 2) continue;
    std::vector<std::optional<QString>> labels, locals;
    for (const auto* s : list) {
      std::optional<QString> label;
      if (s->accountLabel) {
        const QString trimmed = s->accountLabel->trimmed();
        if (!trimmed.isEmpty()) label = trimmed;
      }
      labels.push_back(label);
      // Without an "@" the whole label is the local part.
      locals.push_back(label ? std::optional<QString>(label->section(QLatin1Char('@'), 0, 0)) : std::nullopt);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const QString local = locals[i] ? locals[i]->trimmed() : QString();
      if (!labels[i] || local.isEmpty()) {
        // The number is the position within the kind, so an unlabelled third account is "Conta 3"
        // even when the first two have names.
        tagOf.insert(list[i], QStringLiteral("Conta %1").arg(i + 1));
        continue;
      }
      // Both sides of a clash get their full label: "dev@a" and "Dev@b" stay whole, while a lone
      // "dev@a" becomes "dev".
      bool clash = false;
      for (std::size_t j = 0; j < list.size() && !clash; ++j)
        if (j != i && locals[j] && locals[j]->compare(local, Qt::CaseInsensitive) == 0) clash = true;
      tagOf.insert(list[i], clash ? *labels[i] : local);
    }
  }
  QHash<QString, QString> tags;
  for (const auto& s : snapshots)
    if (auto it = tagOf.find(&s); it != tagOf.end()) tags.insert(s.id, *it);
  return tags;
}

// A snapshot with neither sessions nor a source label adds nothing. Accounts are a set, so two
// unmerged snapshots of one group, one ok and one needsAuth, give 1 account and 1 session.
AIAccountLabeling::Summary AIAccountLabeling::summary(const std::vector<AIProviderSnapshot>& snapshots) {
  QSet<QString> accounts;
  int sessions = 0;
  for (const auto& s : snapshots) {
    std::vector<AIProviderStatus> statuses;
    if (s.sessions) {
      for (const auto& session : *s.sessions) statuses.push_back(session.status);
    } else if (s.sourceLabel) {
      statuses.push_back(s.status);
    }
    int active = 0;
    for (const auto& status : statuses)
      if (AIAccountGrouping::isActive(status)) ++active;
    if (active == 0) continue;
    accounts.insert(rawValue(s.kind) + QLatin1Char('|') + s.accountGroupID.value_or(s.id));
    sessions += active;
  }
  return {int(accounts.size()), sessions};
}

QString AIAccountLabeling::accountCountText(int count) {
  if (count == 0) return QStringLiteral("Nenhuma conta conectada");
  if (count == 1) return QStringLiteral("1 conta");
  return QStringLiteral("%1 contas").arg(count);
}

}  // namespace zazur
