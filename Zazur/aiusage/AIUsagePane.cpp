/*
 * Holds the settings pane for AI usage: a model that reads and writes the settings and calls the
 * store's actions, and a widget built from what the model reports. A click goes through the model
 * to a setting or a store action; the resulting change comes back through a subscription, which
 * schedules a rebuild of all the controls. The widgets therefore hold no state of their own that
 * must be kept, except the last message about adding an account, which the pane stores. The store
 * may be null, and each of its actions may be unset, so the model checks both before a call.
 */
#include "Zazur/aiusage/AIUsagePane.h"

#include "Zazur/shell/SettingsStore.h"
#include "core/aiusage/AIAccountGrouping.h"
#include "core/aiusage/AIUsageSelectionPolicy.h"
#include "core/aiusage/AIUsageTexts.h"
#include "core/shell/MainThread.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zazur {

// ---- Model ----------------------------------------------------------------

AIUsagePaneModel::AIUsagePaneModel(SettingsStore& settings, AIUsagePresentationStore* store)
    : settings_(settings), store_(store) {}

bool AIUsagePaneModel::isFeatureOn() const { return settings_.aiUsageEnabled(); }
void AIUsagePaneModel::setFeatureOn(bool on) {
  // The setters write only a value that differs, so repeating the current state does not touch the
  // settings.
  if (on != settings_.aiUsageEnabled()) settings_.aiUsageEnabled = on;
}

AIUsageDisplayMode AIUsagePaneModel::displayMode() const { return settings_.aiUsageDisplayMode(); }
void AIUsagePaneModel::setDisplayMode(AIUsageDisplayMode mode) {
  if (mode != settings_.aiUsageDisplayMode()) settings_.aiUsageDisplayMode = mode;
}

bool AIUsagePaneModel::showsInClosedNotch() const { return settings_.idlePillContent() == IdlePillContent::aiUsage; }
void AIUsagePaneModel::setShowsInClosedNotch(bool on) {
  // The closed notch has one content setting shared with other choices, so switching this on
  // replaces whichever was selected.
  if (on && settings_.idlePillContent() != IdlePillContent::aiUsage) settings_.idlePillContent = IdlePillContent::aiUsage;
  // Turning it off leaves another choice (the weather) as it is.
  if (!on && settings_.idlePillContent() == IdlePillContent::aiUsage) settings_.idlePillContent = IdlePillContent::nothing;
}

std::vector<AIUsagePaneModel::ProviderRow> AIUsagePaneModel::providers() const {
  std::vector<ProviderRow> rows;
  const auto enabled = settings_.enabledAIProviders();
  // Walks the fixed default order, not the enabled set, so tools that are off are listed too and a
  // row keeps its place when toggled. Rows can be edited only while the feature is on.
  for (AIProviderKind kind : aiProviderDefaultOrder)
    rows.push_back({kind, displayName(kind), enabled.count(kind) > 0, isFeatureOn()});
  return rows;
}

void AIUsagePaneModel::setProviderOn(AIProviderKind kind, bool on) {
  // The set is copied, changed and written back whole, so subscribers get one complete new value.
  auto kinds = settings_.enabledAIProviders();
  if ((kinds.count(kind) > 0) == on) return;
  if (on) kinds.insert(kind);
  else kinds.erase(kind);
  settings_.enabledAIProviders = kinds;
}

// Builds one row per snapshot in the store, hidden accounts and those of disabled tools included,
// so that they can be shown again from here. Without a store the list is empty.
std::vector<AIUsagePaneModel::AccountRow> AIUsagePaneModel::accounts() const {
  std::vector<AccountRow> rows;
  if (!store_) return rows;
  const auto list = AIUsageSelectionPolicy::ordered(store_->snapshots().value());
  // Tags are worked out over the full list here, hidden accounts included.
  const auto tags = AIAccountLabeling::shortTags(list);
  const auto hiddenSet = settings_.hiddenAIAccountIDs();
  const QSet<QString> hidden(hiddenSet.begin(), hiddenSet.end());
  const auto enabled = settings_.enabledAIProviders();
  for (const AIProviderSnapshot& s : list) {
    AccountRow row;
    row.id = s.id;
    row.kind = s.kind;
    row.title = s.displayName + (tags.contains(s.id) ? QStringLiteral(" · ") + tags.value(s.id) : QString());
    QStringList detail;
    // Stays empty when the action is unset or knows nothing of the account; the row is then built
    // from the snapshot alone.
    std::optional<AIUsageAccountDisplayInfo> info;
    if (store_->actions().accountInfo) info = store_->actions().accountInfo(s.id);
    // The snapshot's own label and plan win, and the store's account info only fills gaps. Parts
    // that are missing from both are left out, so the label "a" with no plan and the source "CLI"
    // gives "a · CLI".
    if (const auto label = s.accountLabel ? s.accountLabel : info ? info->label : std::nullopt) detail << *label;
    if (const auto plan = s.plan ? s.plan : info ? info->plan : std::nullopt) detail << *plan;
    if (s.sourceLabel) detail << *s.sourceLabel;
    row.detail = detail.join(QStringLiteral(" · "));
    row.status = aiusage::statusText(s.status);
    row.isShown = !AIAccountGrouping::isHidden(s, hidden);
    row.isProviderOn = enabled.count(s.kind) > 0;
    row.canRequestAccess = aiusage::statusNeedsUser(s.status);
    // Removal is offered only for accounts the info marks as managed by this program; without info
    // there is no button.
    row.canRemove = info && info->isManagedByZazur;
    rows.push_back(std::move(row));
  }
  return rows;
}

void AIUsagePaneModel::setAccountShown(const QString& id, bool shown) {
  auto hidden = settings_.hiddenAIAccountIDs();
  const auto before = hidden;
  // Starts with the id itself, which also covers an account the store no longer lists. For a
  // listed one the set is replaced by the ids that idsToShow() returns.
  QSet<QString> ids{id};
  if (store_)
    for (const auto& s : store_->snapshots().value())
      if (s.id == id) ids = AIAccountGrouping::idsToShow(s);
  // Showing and hiding are not mirror images: showing erases every id that could keep the account
  // hidden, while hiding adds just the one given.
  if (shown) {
    for (const QString& i : ids) hidden.erase(i);
  } else {
    hidden.insert(id);
  }
  // Hiding an account that is already hidden leaves the set equal to the copy, and nothing is
  // written.
  if (hidden != before) settings_.hiddenAIAccountIDs = hidden;
}

QString AIUsagePaneModel::accountsSummary() const {
  return AIAccountLabeling::accountCountText(store_ ? int(store_->snapshots().value().size()) : 0);
}

QString AIUsagePaneModel::emptyAccountsText() const {
  // A missing store or a switched-off feature is reported before the refresh state, since no
  // search can be expected then.
  if (!store_ || !isFeatureOn()) return QStringLiteral("Ligue o consumo de IA para procurar as contas deste computador.");
  if (store_->isRefreshing().value()) return QStringLiteral("Procurando contas…");
  return QStringLiteral("Nenhuma conta encontrada. Entre no Claude Code, no Codex, no GitHub CLI ou no Gemini CLI "
                        "neste computador, ou adicione uma conta abaixo.");
}

QString AIUsagePaneModel::updatedText(const QDateTime& now) const {
  if (!store_) return {};
  // A running refresh takes precedence over the time of the last update.
  if (store_->isRefreshing().value()) return QStringLiteral("Atualizando…");
  return aiusage::updatedText(store_->lastUpdatedAt().value(), now);
}

bool AIUsagePaneModel::isRefreshing() const { return store_ && store_->isRefreshing().value(); }

void AIUsagePaneModel::refreshNow() {
  // Does nothing without a store or with the action unset; the calls below follow the same
  // pattern.
  if (store_ && store_->actions().refreshNow) store_->actions().refreshNow();
}
void AIUsagePaneModel::requestAccess(const QString& id) {
  if (store_ && store_->actions().requestAccess) store_->actions().requestAccess(id);
}
bool AIUsagePaneModel::openApp(AIProviderKind kind) {
  // False also when there is no store or no such action, so the caller cannot tell those cases
  // from a failed opening.
  return store_ && store_->actions().openApp && store_->actions().openApp(kind);
}
void AIUsagePane::confirmRemoval(const QString& id, const QString& title) {
  // Removal deletes the account's folder and the sign-in kept there: it is
  // asked first, in a sheet that leaves the window responsive.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Remover a conta %1?").arg(title),
                              QStringLiteral("A pasta desta conta e o login guardado nela serão apagados. "
                                             "Para usá-la de novo, será preciso adicioná-la e entrar outra vez."),
                              QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("confirmRemoval"));
  // The box deletes itself once closed, so no pointer to it is kept.
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* confirm = box->addButton(QStringLiteral("Remover"), QMessageBox::DestructiveRole);
  confirm->setObjectName(QStringLiteral("confirm"));
  auto* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  // Cancel is the default button, so pressing Enter at once does not delete the account.
  box->setDefaultButton(cancel);
  // The signal fires for both buttons, so the handler compares the clicked one with this pointer.
  // A QPointer turns null when its button is destroyed.
  QPointer<QAbstractButton> chosen = confirm;
  connect(box, &QMessageBox::buttonClicked, this, [this, id, chosen](QAbstractButton* button) {
    if (button == chosen) model_.removeAccount(id);
  });
  // Returns at once, unlike exec(); the answer arrives later through the signal, which is why the
  // handler holds its own copy of the id.
  box->open();
}

void AIUsagePaneModel::removeAccount(const QString& id) {
  if (store_ && store_->actions().removeAccount) store_->actions().removeAccount(id);
}

std::vector<AIProviderKind> AIUsagePaneModel::addableKinds() { return {AIProviderKind::claude, AIProviderKind::codex}; }

// The returned text is meant for the user in each case: the feature being off, a login that has
// started, or the result's own message.
QString AIUsagePaneModel::addAccount(AIProviderKind kind) {
  if (!store_ || !store_->actions().addAccount) return QStringLiteral("Consumo de IA desligado.");
  // A started login is not yet an account: the user finishes it in the terminal, and the row
  // appears after a later update.
  const AIUsageAddAccountResult result = store_->actions().addAccount(kind);
  if (result.isLoginStarted())
    return QStringLiteral("Conclua o login do %1 no terminal; a conta aparece aqui na próxima atualização.")
        .arg(displayName(kind));
  return result.message();
}

// ---- Widget ---------------------------------------------------------------

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  QPalette pal = label->palette();
  // The dimmer colour comes from the palette instead of a fixed value, so it suits light and dark
  // themes.
  pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
  label->setPalette(pal);
  return label;
}

}  // namespace

AIUsagePane::AIUsagePane(SettingsStore& settings, AIUsagePresentationStore* store, QWidget* parent)
    : QWidget(parent), model_(settings, store) {
  setObjectName(QStringLiteral("AIUsagePane"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  rebuildPending_ = true;  // the subscriptions' first values are built below
  // One handler serves all the subscriptions. It ignores the value, because rebuild() reads
  // everything again through the model.
  const auto again = [this](const auto&) { scheduleRebuild(); };
  subscriptions_ += settings.aiUsageEnabled.subscribe(again);
  subscriptions_ += settings.aiUsageDisplayMode.subscribe(again);
  subscriptions_ += settings.idlePillContent.subscribe(again);
  subscriptions_ += settings.enabledAIProviders.subscribe(again);
  subscriptions_ += settings.hiddenAIAccountIDs.subscribe(again);
  // Without a store only the settings can trigger a rebuild.
  if (store) {
    subscriptions_ += store->snapshots().subscribe(again);
    subscriptions_ += store->isRefreshing().subscribe(again);
    subscriptions_ += store->lastUpdatedAt().subscribe(again);
  }
  // Called directly so the pane has its controls when the constructor returns. It also clears the
  // flag set above; from then on changes schedule their own rebuild.
  rebuild();
}

QString AIUsagePane::addAccountMessage() const { return addMessage_; }

void AIUsagePane::scheduleRebuild() {
  // Changes that arrive before the posted rebuild has run are merged: three settings written in a
  // row lead to one rebuild.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // Values arrive before they are stored, and a row's own click may be what
  // changed them: the pane is rebuilt on a later turn.
  postToMain(this, [this] { rebuild(); });
}

void AIUsagePane::rebuild() {
  // Cleared before the controls are built, so a change during the build schedules another pass and
  // is not lost.
  rebuildPending_ = false;
  // The new controls are built completely under a fresh widget, and only at the end do they take
  // the place of the old ones.
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  const bool on = model_.isFeatureOn();

  // General.
  auto* general = new QGroupBox(QStringLiteral("Geral"), content);
  auto* generalLayout = new QVBoxLayout(general);
  auto* feature = new QCheckBox(QStringLiteral("Acompanhar o consumo das ferramentas de IA"), general);
  feature->setObjectName(QStringLiteral("featureSwitch"));
  // The state is set before the signal is connected, here and for the other controls, so filling
  // in the pane does not write back to the settings.
  feature->setChecked(on);
  connect(feature, &QCheckBox::toggled, this, [this](bool v) { model_.setFeatureOn(v); });
  generalLayout->addWidget(feature);
  generalLayout->addWidget(secondaryLabel(
      QStringLiteral("Lê as credenciais e os registros que as próprias ferramentas guardam neste computador e consulta "
                     "os serviços delas a cada 3 minutos. Nada sai daqui além dessas consultas."),
      general));
  auto* modeRow = new QHBoxLayout();
  modeRow->addWidget(new QLabel(QStringLiteral("Mostrar"), general));
  auto* used = new QRadioButton(QStringLiteral("Usado"), general);
  auto* remaining = new QRadioButton(QStringLiteral("Restante"), general);
  used->setObjectName(QStringLiteral("modeUsed"));
  remaining->setObjectName(QStringLiteral("modeRemaining"));
  // The group makes the two buttons exclusive. One click therefore toggles both, one off and one
  // on, and the handlers below act only on the one that turns on.
  auto* modes = new QButtonGroup(general);
  modes->addButton(used);
  modes->addButton(remaining);
  (model_.displayMode() == AIUsageDisplayMode::used ? used : remaining)->setChecked(true);
  connect(used, &QRadioButton::toggled, this, [this](bool v) {
    if (v) model_.setDisplayMode(AIUsageDisplayMode::used);
  });
  connect(remaining, &QRadioButton::toggled, this, [this](bool v) {
    if (v) model_.setDisplayMode(AIUsageDisplayMode::remaining);
  });
  modeRow->addWidget(used);
  modeRow->addWidget(remaining);
  modeRow->addStretch();
  generalLayout->addLayout(modeRow);
  auto* idle = new QCheckBox(QStringLiteral("Mostrar o medidor no notch fechado quando nada toca"), general);
  idle->setObjectName(QStringLiteral("idleSwitch"));
  idle->setChecked(model_.showsInClosedNotch());
  // The closed notch's gauge can be chosen only while the feature is on, though its stored choice
  // is still displayed.
  idle->setEnabled(on);
  connect(idle, &QCheckBox::toggled, this, [this](bool v) { model_.setShowsInClosedNotch(v); });
  generalLayout->addWidget(idle);
  column->addWidget(general);

  // Tools.
  auto* tools = new QGroupBox(QStringLiteral("Ferramentas"), content);
  auto* toolsLayout = new QVBoxLayout(tools);
  for (const auto& row : model_.providers()) {
    auto* box = new QCheckBox(row.title, tools);
    box->setObjectName(QStringLiteral("provider-") + rawValue(row.kind));
    box->setChecked(row.isOn);
    box->setEnabled(row.isEditable);
    // Captured by value, because the row is gone by the time the box is clicked.
    const AIProviderKind kind = row.kind;
    connect(box, &QCheckBox::toggled, this, [this, kind](bool v) { model_.setProviderOn(kind, v); });
    toolsLayout->addWidget(box);
  }
  column->addWidget(tools);

  // Accounts.
  auto* accounts = new QGroupBox(QStringLiteral("Contas"), content);
  auto* accountsLayout = new QVBoxLayout(accounts);
  auto* header = new QHBoxLayout();
  header->addWidget(new QLabel(model_.accountsSummary(), accounts));
  header->addStretch();
  header->addWidget(secondaryLabel(model_.updatedText(QDateTime::currentDateTimeUtc()), accounts));
  auto* refresh = new QPushButton(QStringLiteral("Atualizar agora"), accounts);
  refresh->setObjectName(QStringLiteral("refreshNow"));
  // Needs the feature, a store and no refresh under way. The refresh flag is subscribed to, so its
  // changes rebuild the pane and this state with it.
  refresh->setEnabled(on && model_.hasStore() && !model_.isRefreshing());
  connect(refresh, &QPushButton::clicked, this, [this] { model_.refreshNow(); });
  header->addWidget(refresh);
  accountsLayout->addLayout(header);
  const auto rows = model_.accounts();
  // The note replaces the list and explains why it is empty.
  if (rows.empty()) accountsLayout->addWidget(secondaryLabel(model_.emptyAccountsText(), accounts));
  for (const auto& row : rows) {
    auto* line = new QWidget(accounts);
    line->setObjectName(QStringLiteral("account-") + row.id);
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 4, 0, 4);
    auto* shown = new QCheckBox(line);
    shown->setObjectName(QStringLiteral("shown"));
    shown->setToolTip(QStringLiteral("Mostrar no notch"));
    shown->setChecked(row.isShown);
    // The handlers outlive this loop's rows, so they capture copies of the id, kind and title.
    const QString id = row.id;
    connect(shown, &QCheckBox::toggled, this, [this, id](bool v) { model_.setAccountShown(id, v); });
    lineLayout->addWidget(shown);
    auto* texts = new QVBoxLayout();
    // Accounts of a disabled tool stay in the list, marked as such, whatever their own checkbox
    // says.
    auto* title = new QLabel(row.title + (row.isProviderOn ? QString() : QStringLiteral(" (desativada)")), line);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    if (!row.detail.isEmpty()) texts->addWidget(secondaryLabel(row.detail, line));
    if (!row.status.isEmpty()) texts->addWidget(secondaryLabel(row.status, line));
    // The stretch gives the texts the spare width, which lines the buttons up at the right edge.
    lineLayout->addLayout(texts, 1);
    if (row.canRequestAccess) {
      auto* access = new QPushButton(QStringLiteral("Tentar de novo"), line);
      access->setObjectName(QStringLiteral("requestAccess"));
      connect(access, &QPushButton::clicked, this, [this, id] { model_.requestAccess(id); });
      lineLayout->addWidget(access);
    }
    auto* open = new QPushButton(QStringLiteral("Abrir"), line);
    open->setToolTip(QStringLiteral("Abrir a página de consumo da ferramenta"));
    const AIProviderKind kind = row.kind;
    connect(open, &QPushButton::clicked, this, [this, kind] { model_.openApp(kind); });
    lineLayout->addWidget(open);
    if (row.canRemove) {
      auto* remove = new QPushButton(QStringLiteral("Remover"), line);
      remove->setObjectName(QStringLiteral("remove"));
      const QString name = row.title;
      // Goes through the confirmation and not straight to the model, unlike the other buttons of
      // the row.
      connect(remove, &QPushButton::clicked, this, [this, id, name] { confirmRemoval(id, name); });
      lineLayout->addWidget(remove);
    }
    accountsLayout->addWidget(line);
  }
  auto* hiddenNote = secondaryLabel(
      QStringLiteral("Contas ocultas não aparecem no notch e não são consultadas; guardam a última leitura até "
                     "voltarem a aparecer."),
      accounts);
  hiddenNote->setObjectName(QStringLiteral("hiddenNote"));
  accountsLayout->addWidget(hiddenNote);
  column->addWidget(accounts);

  // More accounts.
  auto* more = new QGroupBox(QStringLiteral("Adicionar conta"), content);
  auto* moreLayout = new QVBoxLayout(more);
  moreLayout->addWidget(secondaryLabel(
      QStringLiteral("Abre o login da própria ferramenta num terminal, numa pasta só desta conta."), more));
  auto* buttons = new QHBoxLayout();
  for (AIProviderKind kind : AIUsagePaneModel::addableKinds()) {
    auto* add = new QPushButton(QStringLiteral("Conta do %1…").arg(displayName(kind)), more);
    add->setObjectName(QStringLiteral("add-") + rawValue(kind));
    add->setEnabled(on && model_.hasStore());
    connect(add, &QPushButton::clicked, this, [this, kind] {
      // The message is kept in the pane because the label showing it is thrown away at each
      // rebuild. The rebuild is requested by hand, since adding an account need not change any
      // subscribed value at once.
      addMessage_ = model_.addAccount(kind);
      scheduleRebuild();
    });
    buttons->addWidget(add);
  }
  buttons->addStretch();
  moreLayout->addLayout(buttons);
  // Shown until the next attempt replaces it; an empty message adds no label.
  if (!addMessage_.isEmpty()) {
    auto* message = secondaryLabel(addMessage_, more);
    message->setObjectName(QStringLiteral("addMessage"));
    moreLayout->addWidget(message);
  }
  column->addWidget(more);
  // Takes up the spare height so the groups stay together at the top.
  column->addStretch();

  // There is no old content on the first build. Later the old widget is hidden at once but deleted
  // through the event loop, so that events still under way for its controls do not meet destroyed
  // objects.
  if (content_) {
    layout_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  layout_->addWidget(content_);
}

}  // namespace zazur
