// Scenes of the notch: collapsed, expanded, the in-notch slider and the
// update prompt, in states given by options.

#include "SceneRegistry.h"

#include "Zazur/aiusage/AIUsagePageView.h"
#include "Zazur/aiusage/AIUsagePresentationStore.h"
#include "Zazur/notch/ExpandedNotchLayout.h"
#include "Zazur/notch/NotchRootView.h"
#include "Zazur/notch/NotchViewBinding.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/nowplaying/PlayerPageFactory.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/tray/TrayPageView.h"
#include "Zazur/tray/TrayStore.h"
#include "Zazur/weather/WeatherPageView.h"
#include "SampleContent.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>

namespace {

using namespace zazur;
using snapshot::SceneContext;
using snapshot::SceneOptions;

// The options that stateFrom and notchScene read for every notch scene; scenes with more options
// add theirs to this list.
const QStringList kCommonHelp = {
    "notch=200x32 (camera housing)", "music=1 (a track plays)", "paused=1",
    "overlay=volume:0.5|mute|brightness:0.3|battery:15|charging:80|airpods:70|focus|unlock|update:2.1",
    "idle=weather|aiUsage", "hud=notch|edge", "label=icon|name", "round=0", "calibrate=1",
    "t=0.1 (seconds into the change from the collapsed pill; default: settled)"};

NowPlaying sampleTrack(bool playing) {
  NowPlaying np;
  np.player = MediaPlayer::spotify;
  np.track = Track{QStringLiteral("Águas de Março"), QStringLiteral("Elis Regina"), QStringLiteral("Elis & Tom"), 212};
  np.state = playing ? PlaybackState::playing : PlaybackState::paused;
  return np;
}

// Splits "kind:value" at the first colon: "volume:0.5" becomes a volume event of 0.5. A missing or
// unreadable number counts as 0, and an empty or unknown kind gives no event, so the scene has no
// overlay.
std::optional<OverlayEvent> overlayFrom(const QString& text) {
  const QString kind = text.section(QLatin1Char(':'), 0, 0);
  const double value = text.section(QLatin1Char(':'), 1).toDouble();
  if (kind == QLatin1String("volume")) return OverlayEvent::Volume{value, false};
  if (kind == QLatin1String("mute")) return OverlayEvent::Volume{0, true};
  if (kind == QLatin1String("brightness")) return OverlayEvent::Brightness{value};
  // Battery and charging make the same event and differ only in the two flags, so "battery:15" is
  // a low battery off power and "charging:80" one that is being charged.
  if (kind == QLatin1String("battery")) return OverlayEvent::Battery{PowerStatus{int(value), false, false}};
  if (kind == QLatin1String("charging")) return OverlayEvent::Battery{PowerStatus{int(value), true, true}};
  if (kind == QLatin1String("airpods")) {
    AirPodsBattery b;
    b.deviceName = QStringLiteral("AirPods de Ana");
    b.left = b.right = int(value);
    b.model = HeadphoneModel::airPodsPro;
    return OverlayEvent::AirPods{b};
  }
  if (kind == QLatin1String("focus")) return OverlayEvent::Focus{true, QStringLiteral("Trabalho")};
  if (kind == QLatin1String("unlock")) return OverlayEvent::Unlocked{};
  // Takes the text after the colon and not the number, so a version such as "2.1" is kept as
  // written.
  if (kind == QLatin1String("update")) return OverlayEvent::UpdateAvailable{text.section(QLatin1Char(':'), 1)};
  return std::nullopt;
}

// The notch state an option set describes, built by the real notch view
// model over in-memory settings (its sizes and rules apply); only the
// weather and AI readings, which belong to their features, are filled in
// by hand.
struct SceneModel {
  // The view model at the end is built from references and pointers to the members above it. As
  // the last member it is destroyed first, so it never outlives them.
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  WeatherFeed weather;
  QTemporaryDir trayFolder;
  // Created only after the sample files are in the folder, hence a pointer.
  std::unique_ptr<TrayStore> tray;
  AIUsagePresentationStore aiUsage;  // two accounts for the AI usage page
  std::unique_ptr<NotchViewModel> model;
};

std::vector<AIProviderSnapshot> sampleAIAccounts(const QDateTime& now) {
  using D = AIUsageWindowDescriptor;
  // Makes one account with two usage windows. The session window ends 5400 s, or 90 minutes, after
  // the given time and the weekly one after 3 days, so both follow the scene's clock and not the
  // date of the run.
  const auto account = [&](AIProviderKind kind, double session, double weekly, const char* plan) {
    return AIProviderSnapshot(rawValue(kind), kind, std::nullopt, QString::fromLatin1(plan), std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, AIProviderStatus::ok(),
                              {AIUsageWindow("session", kind == AIProviderKind::claude ? D::claudeSession() : D::codexSession(300),
                                             session, now.addSecs(5400), {}, {}),
                               AIUsageWindow("weekly", kind == AIProviderKind::claude ? D::claudeWeeklyAll() : D::codexWeekly(7),
                                             weekly, now.addDays(3), {}, {})},
                              std::nullopt, std::nullopt, now);
  };
  return {account(AIProviderKind::claude, 0.42, 0.18, "Max"), account(AIProviderKind::codex, 0.77, 0.35, "Plus")};
}

// Keeps the model alive after stateFrom returns: notchScene builds its pages on it, and the
// finished view still uses them when it is drawn. It is empty until the first call of stateFrom.
std::unique_ptr<SceneModel>& currentModel() {
  static std::unique_ptr<SceneModel> current;
  return current;
}

NotchViewState stateFrom(const SceneOptions& o, bool expanded) {
  // Destroys the previous scene's model, so nothing built on that one may be used from here on.
  currentModel() = std::make_unique<SceneModel>();  // one model per scene
  SceneModel* m = currentModel().get();
  SettingsStore& st = m->settings;
  st.hudStyle = o.string(QStringLiteral("hud"), QStringLiteral("notch")) == QLatin1String("edge") ? HUDStyle::edge : HUDStyle::notch;
  st.hudLabel = o.string(QStringLiteral("label")) == QLatin1String("name") ? HUDLabel::name : HUDLabel::icon;
  st.roundBottomCorners = o.flag(QStringLiteral("round"), true);
  st.liquidGlassNotch = o.flag(QStringLiteral("liquid"), true);
  st.playerStyle = fromRaw<PlayerStyle>(o.string(QStringLiteral("style"), QStringLiteral("glass"))).value_or(PlayerStyle::glass);
  st.isCalibratingNotch = o.flag(QStringLiteral("calibrate"));
  const QString idle = o.string(QStringLiteral("idle"));
  // Only the weather goes through the setting; the idle AI content is written straight into the
  // view state further down.
  if (idle == QLatin1String("weather")) st.idlePillContent = IdlePillContent::weather;
  st.fileTrayEnabled = true;
  // The files go in before the store is opened on the folder, so they are there from its start.
  snapshot::fillSampleTray(m->trayFolder.path(), int(o.number(QStringLiteral("count"), 4)), m->clock.now());
  m->tray = std::make_unique<TrayStore>(m->trayFolder.path());
  // With unavailable=1 the feed stays empty, which is how the weather page is shown without data.
  if (!o.flag(QStringLiteral("unavailable")))
    m->weather = std::make_shared<const WeatherSnapshot>(snapshot::sampleWeather(o, m->clock.now()));
  m->aiUsage.snapshots() = sampleAIAccounts(m->clock.now());
  m->model = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
      .settings = st, .clock = m->clock, .tray = m->tray.get(), .weather = &m->weather, .aiUsageStore = &m->aiUsage});
  NotchViewModel& vm = *m->model;
  // The model takes over the settings and feeds on a later turn.
  QCoreApplication::processEvents();
  m->clock.advance(1);
  // Events come after the settings have been taken over, so the model applies the chosen styles
  // and rules to them.
  if (o.flag(QStringLiteral("music"))) vm.receive(sampleTrack(!o.flag(QStringLiteral("paused"))));
  if (const auto e = overlayFrom(o.string(QStringLiteral("overlay")))) vm.present(*e);
  if (o.has(QStringLiteral("update"))) vm.availableUpdate = o.string(QStringLiteral("update"));
  if (o.has(QStringLiteral("prompt"))) vm.updatePromptVersion = o.string(QStringLiteral("prompt"));
  // Must follow the two lines that set the versions. The prompt's version goes first and the
  // available update second: prompt=2.0 with ready=1 marks 2.0 as downloaded, and with neither
  // given it stays unset.
  if (o.flag(QStringLiteral("ready")))
    vm.readyUpdateVersion = vm.updatePromptVersion() ? vm.updatePromptVersion() : vm.availableUpdate();
  // A name that matches no page leaves the model on the page it had.
  if (const auto page = pageFromCaseName(o.string(QStringLiteral("page"), QStringLiteral("player")))) vm.page = *page;
  vm.isExpanded = expanded;
  // From here on the changes are made to this copy of the state; the model does not learn of them.
  NotchViewState s = makeNotchViewState(vm, NotchViewReadings{}, false);
  // Fixed bar heights, so that the same options give the same picture.
  if (s.showsMusic) s.audioLevels = {0.35, 0.8, 0.55, 0.95, 0.4};
  // The idle readings of the weather and AI usage features.
  if (idle == QLatin1String("weather") && !s.showsMusic && !s.notchOverlay) {
    // A track or an overlay takes the pill before idle content, so the readings are filled in only
    // when neither is present. The AI branch below follows the same rule.
    s.weather = NotchWeather{23.4, WeatherCondition::partlyCloudy, true};
    s.activeIdleContent = IdlePillContent::weather;
  }
  if (idle == QLatin1String("aiUsage") && !s.showsMusic && !s.notchOverlay) {
    s.activeIdleContent = IdlePillContent::aiUsage;
    NotchAIHeadline ai;
    ai.kind = AIProviderKind::claude;
    ai.displayName = QStringLiteral("Claude");
    ai.hasHeadlineWindow = true;
    ai.fraction = 0.42;
    ai.shortValue = QStringLiteral("42%");
    ai.spokenValue = QStringLiteral("42 por cento");
    ai.tint = QColor(48, 209, 88);
    s.idleAIHeadline = ai;
  }
  // Idle content filled in by hand did not pass through the model's own sizing, so the room beside
  // the housing, 44 on each side, is set here too.
  if (s.activeIdleContent != IdlePillContent::nothing && !s.showsMusic && !s.notchOverlay) {
    s.collapsedSideWidth = 44;
    s.hasCollapsedContent = true;
  }
  return s;
}

struct NotchScene {
  NotchPageFactory pages;
  std::unique_ptr<NotchRootView> view;
};

// Shows `target` on a notch panel; with "t" the frame that many seconds
// after a change from the plain collapsed pill.
std::unique_ptr<QWidget> notchScene(SceneContext& ctx, NotchViewState target) {
  ctx.backdrop = QStringLiteral("menubar");
  // The pages of the features that are built; the others stay empty.
  static NotchPageFactory pages;
  // The factory is static, so it remains after this function returns. It is emptied first, because
  // its old entries were built on the previous scene's model, which stateFrom has already
  // replaced.
  pages = NotchPageFactory();
  if (currentModel()) {
    addPlayerPages(pages, *currentModel()->model, nullptr, nullptr);
    addAIUsagePage(pages, *currentModel()->model);
    addWeatherPage(pages, *currentModel()->model);
    addTrayPage(pages, *currentModel()->model, *currentModel()->tray);
  }
  NotchScreen screen;
  screen.notchSize = ctx.options.size(QStringLiteral("notch"), QSizeF(200, 32));
  auto view = std::make_unique<NotchRootView>(screen, pages, NotchActions{}, ctx.clock);
  if (ctx.options.has(QStringLiteral("t"))) {
    // The starting pill is the target closed and without overlays or prompt. A track or idle
    // content stays, so only the rest is seen changing.
    NotchViewState start = target;
    start.isExpanded = false;
    start.activeOverlay.reset();
    start.notchOverlay.reset();
    start.updatePromptVersion.reset();
    view->setState(start);
    // The first state gives the view something to start from, and the second begins the change at
    // the present instant. The clock then moves by t, and refreshFrame takes the frame of that
    // moment.
    view->setState(target);
    ctx.clock.advance(ctx.options.number(QStringLiteral("t"), 0));
    ctx.options = SceneOptions();  // the tool must not move the clock again
    view->refreshFrame();
  } else {
    view->setState(target);
    // Without t the change is skipped to its end, so the settled notch is drawn.
    view->finishAnimations();
  }
  return view;
}

const snapshot::SceneRegistration collapsed{
    "notch.collapsed", "The closed pill (music, an overlay or idle content beside the housing)", kCommonHelp,
    [](SceneContext& ctx) {
      QMap<QString, QString> v = ctx.options.values();
      // Music is added only when none of the three is given, so that the pill is not empty. An
      // explicit music=0 is kept as it is.
      if (!v.contains(QStringLiteral("music")) && !v.contains(QStringLiteral("overlay")) && !v.contains(QStringLiteral("idle")))
        v.insert(QStringLiteral("music"), QStringLiteral("1"));
      // stateFrom runs before the body of notchScene, so the new model is already in place there.
      // The defaults go only into this copy; notch and t are still read from the scene's own
      // options.
      return notchScene(ctx, stateFrom(SceneOptions(v), false));
    }};

const snapshot::SceneRegistration expanded{
    "notch.expanded", "The open notch on a page (page=player|aiUsage|weather|tray; update=2.1 for the button)",
    kCommonHelp + QStringList{"page=player|aiUsage|weather|tray", "style=classic|fullArt|glass", "liquid=0",
                              "count=4 (tray files)", "unavailable=1 (no weather)"},
    [](SceneContext& ctx) { return notchScene(ctx, stateFrom(ctx.options, true)); }};

const snapshot::SceneRegistration slider{
    "notch.slider", "The in-notch volume or brightness slider (overlay=volume:0.6 by default)", kCommonHelp,
    [](SceneContext& ctx) {
      SceneOptions o = ctx.options;
      QMap<QString, QString> v = o.values();
      // The slider is the closed notch with a volume or brightness overlay, so a default overlay
      // is all this scene adds.
      if (!v.contains(QStringLiteral("overlay"))) v.insert(QStringLiteral("overlay"), QStringLiteral("volume:0.6"));
      return notchScene(ctx, stateFrom(SceneOptions(v), false));
    }};

const snapshot::SceneRegistration prompt{
    "notch.update-prompt", "The update prompt in the open notch (prompt=2.0, ready=1 when downloaded)", kCommonHelp,
    [](SceneContext& ctx) {
      QMap<QString, QString> v = ctx.options.values();
      // A given version is kept. The notch is built open here, since the prompt takes the place of
      // a page in the expanded notch.
      if (!v.contains(QStringLiteral("prompt"))) v.insert(QStringLiteral("prompt"), QStringLiteral("2.0"));
      return notchScene(ctx, stateFrom(SceneOptions(v), true));
    }};

}  // namespace
