#pragma once
// The AI usage pane of the settings window: the feature switch, what the
// figures show (used or remaining), whether the closed notch shows the AI
// gauge, which tools are followed, every account found (shown or hidden,
// access, removal of the accounts Zazur added) and the addition of extra
// accounts. AIUsagePaneModel holds the rules over the settings and the
// presentation store; AIUsagePane lays them out with standard widgets.

#include "Zazur/aiusage/AIUsagePresentationStore.h"
#include "core/aiusage/AIProviderKind.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace zazur {

class SettingsStore;

class AIUsagePaneModel {
 public:
  struct ProviderRow {
    AIProviderKind kind = AIProviderKind::claude;
    QString title;
    bool isOn = true;
    bool isEditable = true;  // while the feature is on
    bool operator==(const ProviderRow&) const = default;
  };
  struct AccountRow {
    QString id;
    AIProviderKind kind = AIProviderKind::claude;
    QString title;
    QString detail;  // label · plan · source
    QString status;
    bool isShown = true;
    bool isProviderOn = true;
    bool canRequestAccess = false;
    bool canRemove = false;  // an account Zazur added
    bool operator==(const AccountRow&) const = default;
  };

  // `store` may be absent (the pane then offers only the settings).
  AIUsagePaneModel(SettingsStore& settings, AIUsagePresentationStore* store);

  bool isFeatureOn() const;
  void setFeatureOn(bool on);
  AIUsageDisplayMode displayMode() const;
  void setDisplayMode(AIUsageDisplayMode mode);
  // The closed notch's idle content is the AI gauge.
  bool showsInClosedNotch() const;
  void setShowsInClosedNotch(bool on);

  std::vector<ProviderRow> providers() const;
  void setProviderOn(AIProviderKind kind, bool on);

  std::vector<AccountRow> accounts() const;
  // Hiding keeps the account's reading but leaves it out of the notch.
  void setAccountShown(const QString& id, bool shown);
  QString accountsSummary() const;
  QString emptyAccountsText() const;
  QString updatedText(const QDateTime& now) const;
  bool isRefreshing() const;

  bool hasStore() const { return store_ != nullptr; }
  void refreshNow();
  void requestAccess(const QString& id);
  bool openApp(AIProviderKind kind);
  void removeAccount(const QString& id);
  // The tools whose extra accounts Zazur can add.
  static std::vector<AIProviderKind> addableKinds();
  // Starts the tool's sign-in; the message to show (empty: none).
  QString addAccount(AIProviderKind kind);

 private:
  SettingsStore& settings_;
  QPointer<AIUsagePresentationStore> store_;
};

class AIUsagePane : public QWidget {
 public:
  AIUsagePane(SettingsStore& settings, AIUsagePresentationStore* store, QWidget* parent = nullptr);

  AIUsagePaneModel& model() { return model_; }
  // The message of the last account addition.
  QString addAccountMessage() const;

 private:
  void rebuild();
  void scheduleRebuild();
  // Asks before an account and its folder are removed.
  void confirmRemoval(const QString& id, const QString& title);

  AIUsagePaneModel model_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  QString addMessage_;
  bool rebuildPending_ = false;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
