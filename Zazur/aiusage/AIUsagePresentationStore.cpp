/*
 * Copies what the usage service publishes into the store's own values and turns the outcome of
 * adding an account into text. Each source is subscribed through onMain, and only the snapshot
 * list is changed on the way, merged by account.
 */
#include "Zazur/aiusage/AIUsagePresentationStore.h"

#include "core/aiusage/AIAccountGrouping.h"

namespace zazur {

// The login-started case matches neither test and falls through to the empty text, which tells the
// caller to show nothing.
QString AIUsageAddAccountResult::message() const {
  if (const auto* u = std::get_if<Unavailable>(&value)) return u->message;
  if (const auto* f = std::get_if<Failed>(&value)) return f->message;
  return {};
}

// With no source subscribed, the list stays empty and the refreshing flag false until a caller
// writes them.
AIUsagePresentationStore::AIUsagePresentationStore(AIUsageActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

AIUsagePresentationStore::AIUsagePresentationStore(Published<std::vector<AIProviderSnapshot>>& snapshots,
                                                   Published<bool>& isRefreshing,
                                                   Published<std::optional<QDateTime>>& lastUpdatedAt,
                                                   AIUsageActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
  // The readings of one account from several sources become one snapshot.
  subscriptions_ += snapshots.subscribe(onMain<std::vector<AIProviderSnapshot>>(
      this, [this](const std::vector<AIProviderSnapshot>& list) { snapshots_ = AIAccountGrouping::merged(list); }));
  subscriptions_ += isRefreshing.subscribe(onMain<bool>(this, [this](const bool& on) { isRefreshing_ = on; }));
  subscriptions_ += lastUpdatedAt.subscribe(onMain<std::optional<QDateTime>>(
      this, [this](const std::optional<QDateTime>& at) { lastUpdatedAt_ = at; }));
}

}  // namespace zazur
