// The AI usage page's decisions and the settings pane's rules, over fixed
// snapshots in a presentation store that only holds values.

#include "Zazur/aiusage/AIUsagePageView.h"
#include "Zazur/aiusage/AIUsagePane.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include "../../core/aiusage/AIUsageTestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>

using namespace zazur;
using test::snapshot;
using test::SnapshotValues;

namespace {

// Resets and update times are offsets from this fixed moment, which is also passed to make as the
// current time, so the relative texts do not depend on the machine's clock.
const QDateTime now = test::utc(2026, 5, 1, 12, 10);

// used is a share from 0 to 1, so 0.9 means 90% spent. The reset lies 3600 s after now, which the
// page writes as "Renova em 1 h".
AIUsageWindow session(double used) {
  return AIUsageWindow("session", AIUsageWindowDescriptor::claudeSession(), used, now.addSecs(3600), {}, {});
}

// Every case passes an empty list of visible accounts, so there are no cards and the page has to
// work out the reason from the other arguments.
TEST(AIUsagePageContent, SaysWhatToDoWhileNoAccountShows) {
  const auto all = allCasesSet<AIProviderKind>();
  // This account goes into the full list but not the visible one; that difference is what tells
  // "hidden" from "not found".
  const auto hiddenOne = std::vector{snapshot({.id = "a", .windows = {session(0.5)}})};
  struct Case {
    const char* name;
    std::vector<AIProviderSnapshot> all;
    bool refreshing;
    std::optional<QDateTime> updated;
    std::set<AIProviderKind> enabled;
    QString title;
  };
  // The first row is the base. The second is still refreshing and has no update time, the third
  // has an account that is not visible, and the fourth empties the set of enabled tools.
  const std::vector<Case> cases = {
      {"nothing found", {}, false, now, all, "Nenhuma conta encontrada"},
      {"first search", {}, true, std::nullopt, all, "Procurando contas…"},
      {"every account hidden", hiddenOne, false, now, all, "Todas as contas estão ocultas"},
      {"no tool on", {}, false, now, {}, "Nenhuma ferramenta ativada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = AIUsagePageContent::make(c.all, {}, c.refreshing, c.updated, AIUsageDisplayMode::used, c.enabled, now);
    EXPECT_TRUE(content.isEmpty());
    EXPECT_EQ(content.emptyTitle, c.title);
    // The message is checked just for being there, so its wording can change without touching this
    // test.
    EXPECT_FALSE(content.emptyMessage.isEmpty());
  }
}

TEST(AIUsagePageContent, CardsShowGaugesWindowsAndStatus) {
  // c1 and c2 leave out the kind and come out as Claude, which gives the page two accounts of one
  // tool; x is the lone Codex account and has no windows.
  const std::vector<AIProviderSnapshot> visible = {
      snapshot({.id = "c1", .windows = {session(0.9), test::window("weekly", 0.2)}, .accountLabel = "ana@example.com",
                .plan = "Max"}),
      snapshot({.id = "c2", .status = AIProviderStatus::stale(now.addSecs(-600)), .windows = {session(0.3)}}),
      snapshot({.id = "x", .kind = AIProviderKind::codex, .status = AIProviderStatus::needsAuth()}),
  };
  // The same list serves as all and visible, so nothing is hidden. The update lies 180 s before
  // now, hence "há 3 min" below.
  const auto c = AIUsagePageContent::make(visible, visible, false, now.addSecs(-180), AIUsageDisplayMode::remaining,
                                          allCasesSet<AIProviderKind>(), now);
  ASSERT_EQ(c.cards.size(), 3u);
  EXPECT_EQ(c.updated, "Atualizado há 3 min");
  const auto& first = c.cards[0];
  EXPECT_TRUE(first.title.startsWith("Claude · ")) << "two Claude accounts are told apart";
  EXPECT_EQ(first.subtitle, "ana@example.com · Max");
  ASSERT_EQ(first.rows.size(), 2u);
  EXPECT_EQ(first.rows[0].title, "Sessão de 5 h");
  EXPECT_EQ(first.rows[0].value, "10%");  // remaining
  // 0.9 is used and the mode is remaining, so the row shows 1 - 0.9 = 0.1, as text and as
  // fraction.
  EXPECT_DOUBLE_EQ(*first.rows[0].fraction, 0.1);
  EXPECT_EQ(first.rows[0].reset, "Renova em 1 h");
  // The tint comes from the 0.9 used, not from the 0.1 on display: changing the display mode must
  // not make a nearly spent account look fine.
  EXPECT_EQ(first.gauge.tint, aiUsageBandTint(AIUsageBand::critical)) << "the band follows the used share";
  EXPECT_TRUE(c.cards[1].isStale);
  EXPECT_TRUE(c.cards[1].gauge.dimmed);
  // A tool with a single account keeps its bare name; the suffix after the dot is for telling
  // several apart.
  EXPECT_EQ(c.cards[2].title, "Codex");
  EXPECT_TRUE(c.cards[2].rows.empty());
  EXPECT_TRUE(c.cards[2].statusNeedsUser);
}

// The store is built from actions alone, and its snapshots are assigned by hand, so no service
// runs. The handlers write to members of the fixture instead of touching real accounts, and the
// tests read those members.
class AIUsagePaneTest : public ::testing::Test {
 protected:
  AIUsagePaneTest() {
    // The last field is true for "managed" alone. It decides whether a row can be removed, so
    // "merged" must end up without a remove button.
    actions.accountInfo = [](const QString& id) -> std::optional<AIUsageAccountDisplayInfo> {
      return AIUsageAccountDisplayInfo{std::nullopt, std::nullopt, id == "managed"};
    };
    actions.addAccount = [this](AIProviderKind kind) {
      asked.push_back(kind);
      return kind == AIProviderKind::claude ? AIUsageAddAccountResult::loginStarted()
                                            : AIUsageAddAccountResult::unavailable("O Codex não está instalado neste computador.");
    };
    actions.removeAccount = [this](const QString& id) { removed << id; };
    // The handlers have to be filled in before this line, because the store is built from them
    // here.
    store = std::make_unique<AIUsagePresentationStore>(actions);
    // "merged" stands for one account with two sessions, s1 and s2, so hiding can be tested by
    // account id and by session id.
    store->snapshots() = std::vector{
        snapshot({.id = "managed", .windows = {session(0.5)}, .sourceLabel = "Claude Code (Zazur)"}),
        snapshot({.id = "merged", .kind = AIProviderKind::codex, .windows = {session(0.2)},
                  .sessions = std::vector{AIAccountSession{"s1", "A", AIProviderStatus::ok()},
                                          AIAccountSession{"s2", "B", AIProviderStatus::ok()}}}),
    };
  }
  platform::InMemoryUserDefaults defaults;
  // Declared after defaults because it is constructed over it.
  SettingsStore settings{defaults};
  AIUsageActions actions;
  std::unique_ptr<AIUsagePresentationStore> store;
  std::vector<AIProviderKind> asked;
  QStringList removed;
};

TEST_F(AIUsagePaneTest, ModelWritesTheSettingsItShows) {
  AIUsagePaneModel model(settings, store.get());
  model.setShowsInClosedNotch(true);
  EXPECT_EQ(settings.idlePillContent(), IdlePillContent::aiUsage);
  model.setShowsInClosedNotch(false);
  EXPECT_EQ(settings.idlePillContent(), IdlePillContent::nothing);
  // Switching off may undo just the AI usage choice. With weather selected there is nothing to
  // undo, and writing "nothing" here would lose the user's pick.
  settings.idlePillContent = IdlePillContent::weather;
  model.setShowsInClosedNotch(false);
  EXPECT_EQ(settings.idlePillContent(), IdlePillContent::weather) << "another choice stays";

  model.setProviderOn(AIProviderKind::cursor, false);
  EXPECT_EQ(settings.enabledAIProviders().count(AIProviderKind::cursor), 0u);
  settings.aiUsageEnabled = false;
  EXPECT_FALSE(model.providers()[0].isEditable);

  // Hiding a merged account hides it by its id; showing it clears its sessions too.
  settings.hiddenAIAccountIDs = std::set<QString>{"s1", "s2"};
  // The hidden set holds s1 and s2 but not "merged" itself, so the row counts as hidden only
  // through its sessions.
  auto rows = model.accounts();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[1].isShown) << "every session hidden hides the account";
  // Removing just the id "merged" would not be enough: with s1 and s2 still in the set, the
  // account would stay hidden.
  model.setAccountShown("merged", true);
  EXPECT_TRUE(settings.hiddenAIAccountIDs().empty());
  model.setAccountShown("managed", false);
  EXPECT_EQ(settings.hiddenAIAccountIDs(), std::set<QString>{"managed"});

  EXPECT_TRUE(rows[0].canRemove);
  EXPECT_FALSE(rows[1].canRemove);
  EXPECT_EQ(model.accountsSummary(), "2 contas");
  // A started login becomes a text that mentions the terminal, while the reason of an unavailable
  // tool is passed on word for word.
  EXPECT_TRUE(model.addAccount(AIProviderKind::claude).contains("terminal"));
  EXPECT_EQ(model.addAccount(AIProviderKind::codex), "O Codex não está instalado neste computador.");

  // A null store is allowed. The feature has been off since the middle of this test and the calls
  // above still worked, so this answer comes from the missing store, not from the setting.
  AIUsagePaneModel alone(settings, nullptr);
  EXPECT_TRUE(alone.accounts().empty());
  EXPECT_EQ(alone.addAccount(AIProviderKind::claude), "Consumo de IA desligado.");
}

TEST_F(AIUsagePaneTest, PaneFollowsTheSettingsAndActsOnItsRows) {
  AIUsagePane pane(settings, store.get());
  auto* idle = pane.findChild<QCheckBox*>("idleSwitch");
  ASSERT_NE(idle, nullptr);
  // setChecked emits the same toggled signal as a user's click, so this runs the pane's own
  // handler.
  idle->setChecked(true);
  EXPECT_EQ(settings.idlePillContent(), IdlePillContent::aiUsage);

  settings.aiUsageEnabled = false;
  // The pane reacts to the setting on a later turn of the event loop, so events run before the
  // rows are looked up. Widgets found before this point may belong to the old rows.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // What the pane says of hidden accounts is what the service does: they are not asked.
  auto* note = pane.findChild<QLabel*>("hiddenNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains("não são consultadas"));
  auto* cursor = pane.findChild<QCheckBox*>("provider-cursor");
  ASSERT_NE(cursor, nullptr);
  EXPECT_FALSE(cursor->isEnabled()) << "rebuilt with the feature off";

  // The search goes through the row's own widget, so a button of the same name in another row
  // cannot match.
  auto* remove = pane.findChild<QWidget*>("account-managed")->findChild<QPushButton*>("remove");
  ASSERT_NE(remove, nullptr);
  // Removal asks first; "Cancelar" keeps the account, "Remover" removes it.
  remove->click();
  // click() has already returned while the box is open, so the question must not block in exec();
  // otherwise the test would hang on the click.
  auto* box = pane.findChild<QMessageBox*>("confirmRemoval");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(removed.isEmpty()) << "nothing is removed before the answer";
  box->findChild<QAbstractButton*>("cancel")->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(removed.isEmpty());
  // The button is looked up again because the pane may have rebuilt its rows while events ran.
  remove = pane.findChild<QWidget*>("account-managed")->findChild<QPushButton*>("remove");
  remove->click();
  // The cancelled box can still be a child of the pane under the same name, so findChild might
  // return that one. The visible box is the new question.
  box = nullptr;
  for (auto* b : pane.findChildren<QMessageBox*>("confirmRemoval"))
    if (b->isVisible()) box = b;
  ASSERT_NE(box, nullptr);
  box->findChild<QAbstractButton*>("confirm")->click();
  EXPECT_EQ(removed, QStringList{"managed"});
  // An account that cannot be removed gets no button at all, rather than a disabled one.
  EXPECT_EQ(pane.findChild<QWidget*>("account-merged")->findChild<QPushButton*>("remove"), nullptr);
}

}  // namespace

namespace {

TEST(AIUsagePresentationStoreTest, MirrorsOnALaterTurnAndMergesOneAccountsSources) {
  // The three sources are declared before the store that watches them, so they are destroyed after
  // it.
  Published<std::vector<AIProviderSnapshot>> snapshots;
  Published<bool> refreshing{false};
  Published<std::optional<QDateTime>> updated;
  AIUsagePresentationStore store(snapshots, refreshing, updated, {});
  // "code" and "desktop" share group "g" and become one account; "copilot" has no group and stays
  // alone, so three snapshots give two.
  snapshots = std::vector{snapshot({.id = "code", .windows = {session(0.4)}, .groupID = "g", .sourceLabel = "Claude Code"}),
                          snapshot({.id = "desktop", .windows = {session(0.6)}, .groupID = "g", .sourceLabel = "Desktop"}),
                          snapshot({.id = "copilot", .kind = AIProviderKind::copilot})};
  refreshing = true;
  // The mirror is still empty right after the assignment because the change waits for the event
  // loop. Whoever assigns a source therefore does not run the store's observers in the middle of
  // its own work.
  EXPECT_TRUE(store.snapshots()().empty()) << "not inside the assignment";
  QCoreApplication::processEvents();
  ASSERT_EQ(store.snapshots()().size(), 2u);
  // The merged account keeps one session for each of its two sources.
  EXPECT_EQ(store.snapshots()()[0].sessions->size(), 2u);
  EXPECT_TRUE(store.isRefreshing()());
}

}  // namespace
