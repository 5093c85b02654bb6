// Scenes of the AI usage views: the page of the open notch (with data,
// refreshing, empty), the gauge rings of the six tools and the settings pane.

#include "SceneRegistry.h"

#include "Zazur/aiusage/AIUsageGaugeRing.h"
#include "Zazur/aiusage/AIUsagePageView.h"
#include "Zazur/aiusage/AIUsagePane.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

using namespace zazur;
using D = AIUsageWindowDescriptor;

// Sample accounts dated relative to now: the first window of "claude" lies 7800 seconds ahead,
// which is 2 h 10 min. They cover windows with a fraction, windows with token counts and no
// fraction, and an account that needs signing in and has no windows. The order matters, because
// the page scene keeps entries from the front.
std::vector<AIProviderSnapshot> sampleSnapshots(const QDateTime& now) {
  const auto snap = [&](QString id, AIProviderKind kind, std::optional<QString> plan, std::optional<QString> label,
                        AIProviderStatus status, std::vector<AIUsageWindow> windows) {
    return AIProviderSnapshot(id, kind, std::nullopt, plan, label, std::nullopt, std::nullopt, std::nullopt, status,
                              std::move(windows), std::nullopt, std::nullopt, now);
  };
  return {
      snap("claude", AIProviderKind::claude, "Max", "ana@example.com", AIProviderStatus::ok(),
           {AIUsageWindow("session", D::claudeSession(), 0.42, now.addSecs(2 * 3600 + 600), {}, {}),
            AIUsageWindow("weekly", D::claudeWeeklyAll(), 0.18, now.addDays(4), {}, {})}),
      snap("codex", AIProviderKind::codex, "Plus", std::nullopt, AIProviderStatus::ok(),
           {AIUsageWindow("session", D::codexSession(300), 0.91, now.addSecs(1500), {}, {}),
            AIUsageWindow("weekly", D::codexWeekly(7), 0.64, now.addDays(2), {}, {})}),
      snap("gemini-cli", AIProviderKind::geminiCLI, "Local", std::nullopt, AIProviderStatus::ok(),
           {AIUsageWindow("today", D::localTokensToday(128400), std::nullopt, {}, {}, {}),
            AIUsageWindow("month", D::localTokensMonth(2350000, 212), std::nullopt, {}, {}, {})}),
      snap("copilot", AIProviderKind::copilot, std::nullopt, "ana-dev", AIProviderStatus::needsAuth(), {}),
  };
}

// Places the page on a black area at fixed coordinates. The 344 wide page leaves 16 units on
// either side of the 376 wide widget, and its 150 units of height from y = 34 leave 10 below.
class PageOnNotch : public QWidget {
 public:
  explicit PageOnNotch(snapshot::SceneContext& ctx) {
    const auto& o = ctx.options;
    const QString state = o.string(QStringLiteral("state"), QStringLiteral("data"));
    resize(376, 194);
    auto* page = new AIUsagePageView(this);
    page->setGeometry(16, 34, 344, 150);
    const QDateTime now = ctx.clock.now();
    // Only "data" and "refreshing" have accounts. "empty" and "searching" both start from an empty
    // list and differ in the refreshing flag and the update time set further down.
    std::vector<AIProviderSnapshot> all = state == QLatin1String("data") || state == QLatin1String("refreshing")
                                              ? sampleSnapshots(now)
                                              : std::vector<AIProviderSnapshot>{};
    const int count = int(o.number(QStringLiteral("count"), 2));
    // Cuts from the end: the default count of 2 keeps "claude" and "codex". A count of 0 or less
    // removes every account, and one above the list's size changes nothing.
    if (int(all.size()) > count) all.erase(all.begin() + std::max(0, count), all.end());
    const auto mode = o.string(QStringLiteral("mode")) == QLatin1String("remaining") ? AIUsageDisplayMode::remaining
                                                                                      : AIUsageDisplayMode::used;
    const bool refreshing = state == QLatin1String("refreshing") || state == QLatin1String("searching");
    std::optional<QDateTime> updated;
    // While searching there is no earlier result, so the time stays unset; the other states say
    // the last update was 240 seconds, or 4 minutes, ago.
    if (state != QLatin1String("searching")) updated = now.addSecs(-240);
    page->setContent(AIUsagePageContent::make(all, all, refreshing, updated, mode, allCasesSet<AIProviderKind>(), now));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
  }
};

const snapshot::SceneRegistration page{
    "aiusage.page", "The AI usage page of the open notch",
    {"state=data|refreshing|empty|searching", "count=1..4 (accounts shown)", "mode=used|remaining"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("black");
      return std::make_unique<PageOnNotch>(ctx);
    }};

const snapshot::SceneRegistration rings{
    "aiusage.rings", "The gauge ring of each AI tool at the pill's size and larger", {},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("black");
      // Six cells of 56 units plus a left margin of 8 give a width of 344. The same sum is
      // repeated for the black fill and has to change with it.
      return snapshot::paintedScene(QSize(6 * 56 + 8, 104), [](QPainter& p) {
        p.fillRect(QRect(0, 0, 6 * 56 + 8, 104), Qt::black);
        // Both arrays are read by the same index as the tool order, so the three must stay in
        // step. NaN stands for a tool without a reading: its fraction is left unset rather than
        // drawn as 0.
        const double fractions[] = {0.42, 0.7, 0.91, std::nan(""), 0.2, 1.0};
        const AIUsageBand bands[] = {AIUsageBand::normal, AIUsageBand::warning, AIUsageBand::critical,
                                     AIUsageBand::neutral, AIUsageBand::normal, AIUsageBand::critical};
        for (int i = 0; i < 6; ++i) {
          // A new style on each pass keeps the larger ring's line width and dimming from reaching
          // the next tool's small ring.
          AIUsageGaugeRingStyle s;
          s.kind = aiProviderDefaultOrder[std::size_t(i)];
          if (!std::isnan(fractions[i])) s.fraction = fractions[i];
          s.tint = aiUsageBandTint(bands[i]);
          s.size = 20;
          paintAIUsageGaugeRing(p, QRectF(8 + i * 56, 8, 40, 24), s);
          s.size = 44;
          s.lineWidth = 3.5;
          // Set after the small ring is painted, so only the large ring of the fifth tool is
          // dimmed.
          s.dimmed = i == 4;
          paintAIUsageGaugeRing(p, QRectF(8 + i * 56 - 2, 44, 48, 52), s);
        }
      });
    }};

class PaneScene : public QWidget {
 public:
  explicit PaneScene(snapshot::SceneContext& ctx) : settings_(defaults_) {
    const QDateTime now = ctx.clock.now();
    AIUsageActions actions;
    // Answers for any account id; only "codex" gets true in the last field.
    actions.accountInfo = [](const QString& id) -> std::optional<AIUsageAccountDisplayInfo> {
      return AIUsageAccountDisplayInfo{std::nullopt, std::nullopt, id == QLatin1String("codex")};
    };
    store_ = std::make_unique<AIUsagePresentationStore>(actions);
    // With the "empty" option the store is left with the snapshots it was created with, while the
    // update time is still set.
    if (!ctx.options.flag(QStringLiteral("empty"))) store_->snapshots() = sampleSnapshots(now);
    store_->lastUpdatedAt() = std::optional<QDateTime>(now.addSecs(-240));
    // The settings and the store are filled before the pane is created, so its constructor already
    // finds these values.
    settings_.idlePillContent = IdlePillContent::aiUsage;
    settings_.hiddenAIAccountIDs = std::set<QString>{QStringLiteral("gemini-cli")};
    // The tool renders without the window background and this scene asks for no backdrop, so the
    // widget has to fill its own ground or the picture would be transparent behind the pane.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new AIUsagePane(settings_, store_.get(), this));
    resize(620, 860);
  }

 private:
  platform::InMemoryUserDefaults defaults_;
  // Must stay below defaults_: members are constructed in declaration order, and this one is
  // constructed from defaults_.
  SettingsStore settings_;
  std::unique_ptr<AIUsagePresentationStore> store_;
};

const snapshot::SceneRegistration pane{
    "aiusage.pane", "The AI usage pane of the settings window", {"empty=1 (no account found)"},
    [](snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<PaneScene>(ctx);
    }};

}  // namespace
