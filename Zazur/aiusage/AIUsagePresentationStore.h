#pragma once
// What every AI usage view holds: the service's snapshots (accounts seen
// through several sources merged into one), its refreshing flag and the time
// of the last refresh, mirrored on the GUI thread, and the seven actions the
// views may ask of the service.

#include "Zazur/notch/NotchFeeds.h"
#include "core/aiusage/AIProviderSnapshot.h"
#include "core/shell/Published.h"
#include "core/shell/Subscription.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace zazur {

struct AIUsageAccountDisplayInfo {
  std::optional<QString> label;
  std::optional<QString> plan;
  bool isManagedByZazur = false;
  bool operator==(const AIUsageAccountDisplayInfo&) const = default;
};

// How asking to add an account ended.
struct AIUsageAddAccountResult {
  struct Unavailable {
    QString message;
    bool operator==(const Unavailable&) const = default;
  };
  struct Failed {
    QString message;
    bool operator==(const Failed&) const = default;
  };
  struct LoginStarted {
    bool operator==(const LoginStarted&) const = default;
  };
  std::variant<Unavailable, Failed, LoginStarted> value;

  static AIUsageAddAccountResult unavailable(QString m) { return {Unavailable{std::move(m)}}; }
  static AIUsageAddAccountResult failed(QString m) { return {Failed{std::move(m)}}; }
  static AIUsageAddAccountResult loginStarted() { return {LoginStarted{}}; }
  bool isLoginStarted() const { return std::holds_alternative<LoginStarted>(value); }
  // The message of unavailable and failed; empty for loginStarted.
  QString message() const;
  bool operator==(const AIUsageAddAccountResult&) const = default;
};

// The seven callbacks, in this order.
struct AIUsageActions {
  std::function<void()> refreshIfDue;
  std::function<void()> refreshNow;
  std::function<void(const QString& accountID)> requestAccess;
  std::function<bool(AIProviderKind)> openApp;
  std::function<std::optional<AIUsageAccountDisplayInfo>(const QString& accountID)> accountInfo;
  std::function<AIUsageAddAccountResult(AIProviderKind)> addAccount;
  std::function<void(const QString& accountID)> removeAccount;
};

class AIUsagePresentationStore : public QObject, public NotchAIUsage {
 public:
  // The three sources are mirrored on the GUI thread, each on a later turn.
  AIUsagePresentationStore(Published<std::vector<AIProviderSnapshot>>& snapshots, Published<bool>& isRefreshing,
                           Published<std::optional<QDateTime>>& lastUpdatedAt, AIUsageActions actions,
                           QObject* parent = nullptr);
  // A store that holds fixed values (previews, tests of the views).
  explicit AIUsagePresentationStore(AIUsageActions actions = {}, QObject* parent = nullptr);

  Published<std::vector<AIProviderSnapshot>>& snapshots() override { return snapshots_; }
  Published<bool>& isRefreshing() override { return isRefreshing_; }
  Published<std::optional<QDateTime>>& lastUpdatedAt() { return lastUpdatedAt_; }
  const AIUsageActions& actions() const { return actions_; }

 private:
  Published<std::vector<AIProviderSnapshot>> snapshots_;
  Published<bool> isRefreshing_{false};
  Published<std::optional<QDateTime>> lastUpdatedAt_;
  AIUsageActions actions_;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
