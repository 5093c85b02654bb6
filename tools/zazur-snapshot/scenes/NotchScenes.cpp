// Scenes of the notch: collapsed, expanded, the in-notch slider and the
// update prompt, in states given by options.

#include "SceneRegistry.h"

#include "Zazur/notch/ExpandedNotchLayout.h"
#include "Zazur/notch/NotchRootView.h"

#include <QPainter>

namespace {

using namespace zazur;
using snapshot::SceneContext;
using snapshot::SceneOptions;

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

std::optional<OverlayEvent> overlayFrom(const QString& spec) {
  const QString kind = spec.section(QLatin1Char(':'), 0, 0);
  const double value = spec.section(QLatin1Char(':'), 1).toDouble();
  if (kind == QLatin1String("volume")) return OverlayEvent::Volume{value, false};
  if (kind == QLatin1String("mute")) return OverlayEvent::Volume{0, true};
  if (kind == QLatin1String("brightness")) return OverlayEvent::Brightness{value};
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
  if (kind == QLatin1String("update")) return OverlayEvent::UpdateAvailable{spec.section(QLatin1Char(':'), 1)};
  return std::nullopt;
}

// The notch state an option set describes.
NotchViewState stateFrom(const SceneOptions& o) {
  NotchViewState s;
  s.hudStyle = o.string(QStringLiteral("hud"), QStringLiteral("notch")) == QLatin1String("edge") ? HUDStyle::edge : HUDStyle::notch;
  s.hudLabel = o.string(QStringLiteral("label")) == QLatin1String("name") ? HUDLabel::name : HUDLabel::icon;
  s.roundBottomCorners = o.flag(QStringLiteral("round"), true);
  s.isCalibratingNotch = o.flag(QStringLiteral("calibrate"));
  s.liquidGlassNotch = o.flag(QStringLiteral("liquid"), true);
  const QString style = o.string(QStringLiteral("style"), QStringLiteral("glass"));
  s.playerStyle = fromRaw<PlayerStyle>(style).value_or(PlayerStyle::glass);
  s.availablePages = {ExpandedPage::player, ExpandedPage::aiUsage, ExpandedPage::weather, ExpandedPage::tray};
  s.page = pageFromCaseName(o.string(QStringLiteral("page"), QStringLiteral("player"))).value_or(ExpandedPage::player);
  if (o.flag(QStringLiteral("music"))) {
    s.nowPlaying = sampleTrack(!o.flag(QStringLiteral("paused")));
    s.showsMusic = true;
    s.isMusicPlaying = !o.flag(QStringLiteral("paused"));
    s.audioLevels = {0.35, 0.8, 0.55, 0.95, 0.4};
  }
  const QString idle = o.string(QStringLiteral("idle"));
  s.weather = NotchWeather{23.4, WeatherCondition::partlyCloudy, true};
  if (idle == QLatin1String("weather") && !s.showsMusic) s.activeIdleContent = IdlePillContent::weather;
  if (idle == QLatin1String("aiUsage") && !s.showsMusic) {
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
  if (const auto e = overlayFrom(o.string(QStringLiteral("overlay")))) {
    s.activeOverlay = e;
    const bool slider = e->is<OverlayEvent::Volume>() || e->is<OverlayEvent::Brightness>();
    if (!(slider && s.hudStyle == HUDStyle::edge)) s.notchOverlay = e;
    if (s.notchOverlay && !slider) s.activeIdleContent = IdlePillContent::nothing;
  }
  if (o.has(QStringLiteral("update"))) s.availableUpdate = o.string(QStringLiteral("update"));
  if (o.has(QStringLiteral("prompt"))) s.updatePromptVersion = o.string(QStringLiteral("prompt"));
  if (o.flag(QStringLiteral("ready"))) s.readyUpdateVersion = s.updatePromptVersion ? s.updatePromptVersion : s.availableUpdate;
  // The collapsed side widths of the notch view model.
  if (s.notchOverlay) {
    if (s.notchOverlay->is<OverlayEvent::Volume>() || s.notchOverlay->is<OverlayEvent::Brightness>() ||
        s.notchOverlay->is<OverlayEvent::Battery>())
      s.collapsedSideWidth = 64;
    else
      s.collapsedSideWidth = 96;
  } else if (s.showsMusic) {
    s.collapsedSideWidth = 40;
  } else if (s.activeIdleContent != IdlePillContent::nothing) {
    s.collapsedSideWidth = 44;
  }
  s.hasCollapsedContent = s.notchOverlay || s.showsMusic || s.activeIdleContent != IdlePillContent::nothing;
  if (s.notchOverlay && s.notchOverlay->is<OverlayEvent::Battery>()) {
    const int pct = s.notchOverlay->as<OverlayEvent::Battery>()->status.percentage;
    s.overlayTint = s.notchOverlay->as<OverlayEvent::Battery>()->status.isPluggedIn ? QColor(48, 209, 88)
                    : pct <= 10                                                     ? QColor(255, 69, 58)
                    : pct <= 20                                                     ? QColor(255, 214, 10)
                                                                                    : QColor(Qt::white);
  }
  const bool prompt = s.updatePromptVersion.has_value();
  const ExpandedPage page = s.page;
  const PlayerStyle ps = s.playerStyle;
  s.expandedPillSize = [prompt, page, ps](double h) {
    if (prompt) return QSizeF(348, h + 100);
    if (page == ExpandedPage::aiUsage) return QSizeF(376, h + 162);
    if (page == ExpandedPage::player && ps == PlayerStyle::fullArt) return QSizeF(316, h + 110);
    return QSizeF(348, h + 122);
  };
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
  static NotchPageFactory pages;  // the pages of other subsystems stay empty here
  NotchScreen screen;
  screen.notchSize = ctx.options.size(QStringLiteral("notch"), QSizeF(200, 32));
  auto view = std::make_unique<NotchRootView>(screen, pages, NotchActions{}, ctx.clock);
  if (ctx.options.has(QStringLiteral("t"))) {
    NotchViewState start = target;
    start.isExpanded = false;
    start.activeOverlay.reset();
    start.notchOverlay.reset();
    start.updatePromptVersion.reset();
    view->setState(start);
    view->setState(target);
    ctx.clock.advance(ctx.options.number(QStringLiteral("t"), 0));
    ctx.options = SceneOptions();  // the tool must not move the clock again
    view->refreshFrame();
  } else {
    view->setState(target);
    view->finishAnimations();
  }
  return view;
}

const snapshot::SceneRegistration collapsed{
    "notch.collapsed", "The closed pill (music, an overlay or idle content beside the housing)", kCommonHelp,
    [](SceneContext& ctx) {
      NotchViewState s = stateFrom(ctx.options);
      if (!ctx.options.has(QStringLiteral("music")) && !ctx.options.has(QStringLiteral("overlay")) &&
          !ctx.options.has(QStringLiteral("idle"))) {
        s = stateFrom(SceneOptions({{QStringLiteral("music"), QStringLiteral("1")}}));
      }
      s.hudStyle = HUDStyle::edge == s.hudStyle ? s.hudStyle : s.hudStyle;
      return notchScene(ctx, s);
    }};

const snapshot::SceneRegistration expanded{
    "notch.expanded", "The open notch on a page (page=player|aiUsage|weather|tray; update=2.1 for the button)",
    kCommonHelp + QStringList{"page=player|aiUsage|weather|tray", "style=classic|fullArt|glass", "liquid=0"},
    [](SceneContext& ctx) {
      NotchViewState s = stateFrom(ctx.options);
      s.isExpanded = true;
      return notchScene(ctx, s);
    }};

const snapshot::SceneRegistration slider{
    "notch.slider", "The in-notch volume or brightness slider (overlay=volume:0.6 by default)", kCommonHelp,
    [](SceneContext& ctx) {
      SceneOptions o = ctx.options;
      QMap<QString, QString> v = o.values();
      if (!v.contains(QStringLiteral("overlay"))) v.insert(QStringLiteral("overlay"), QStringLiteral("volume:0.6"));
      NotchViewState s = stateFrom(SceneOptions(v));
      return notchScene(ctx, s);
    }};

const snapshot::SceneRegistration prompt{
    "notch.update-prompt", "The update prompt in the open notch (prompt=2.0, ready=1 when downloaded)", kCommonHelp,
    [](SceneContext& ctx) {
      QMap<QString, QString> v = ctx.options.values();
      if (!v.contains(QStringLiteral("prompt"))) v.insert(QStringLiteral("prompt"), QStringLiteral("2.0"));
      NotchViewState s = stateFrom(SceneOptions(v));
      s.isExpanded = true;
      return notchScene(ctx, s);
    }};

}  // namespace
