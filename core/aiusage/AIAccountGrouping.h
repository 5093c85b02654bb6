#pragma once
// Which snapshots belong to one account, folding them into one snapshot that
// lists its sessions, and which ids the user's choice to hide an account
// covers. AIAccountLabeling gives the views short tags and counts.

#include "core/aiusage/AIProviderSnapshot.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace zazur {

class AIAccountGrouping {
 public:
  // False for needsAuth, credentialExpired and unavailable.
  static bool isActive(const AIProviderStatus& status);
  // "claude:account:<group id>".
  static QString accountKey(AIProviderKind kind, const QString& groupID);
  // One snapshot per account group (even a group of one); snapshots without a
  // group id pass unchanged; ordered by first appearance.
  static std::vector<AIProviderSnapshot> merged(const std::vector<AIProviderSnapshot>& snapshots);
  // `group` must not be empty.
  static AIProviderSnapshot combine(const std::vector<AIProviderSnapshot>& group, const QString& id,
                                    const QString& groupID);
  static bool isHidden(const AIProviderSnapshot& snapshot, const QSet<QString>& hiddenIDs);
  static QSet<QString> idsToShow(const AIProviderSnapshot& snapshot);
};

class AIAccountLabeling {
 public:
  // Snapshot id → tag, only for kinds with more than one snapshot.
  static QHash<QString, QString> shortTags(const std::vector<AIProviderSnapshot>& snapshots);
  struct Summary {
    int accounts = 0;
    int sessions = 0;
    bool operator==(const Summary&) const = default;
  };
  static Summary summary(const std::vector<AIProviderSnapshot>& snapshots);
  // "Nenhuma conta conectada", "1 conta", "n contas".
  static QString accountCountText(int count);
};

}  // namespace zazur
