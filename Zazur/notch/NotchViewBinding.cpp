/*
 * Takes a one-time copy of the model and the settings for the views to draw, and hands them
 * callbacks that lead back to the model. makeNotchViewState() fills a plain NotchViewState value
 * by value, so a later change shows only after it is called again. The readings supply weather and
 * AI values, and an empty reading leaves the state's default. The two halves tie themselves to the
 * model differently: the state's size function needs the model alive, while the actions do nothing
 * once it is gone.
 */
#include "Zazur/notch/NotchViewBinding.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"

#include <QPointer>

namespace zazur {

NotchViewState makeNotchViewState(const NotchViewModel& m, const NotchViewReadings& r, bool reduceMotion) {
  const SettingsStore& settings = m.settings();
  NotchViewState s;
  s.isExpanded = m.isExpanded();
  s.activeScreenID = m.activeScreenID();
  s.activeOverlay = m.activeOverlay();
  s.notchOverlay = m.notchOverlay();
  s.page = m.page();
  s.availablePages = m.availablePages();
  s.updatePromptVersion = m.updatePromptVersion();
  s.availableUpdate = m.availableUpdate();
  s.readyUpdateVersion = m.readyUpdateVersion();
  if (const auto& card = m.accessoryCard()) s.accessoryCard = NotchCard{card->title, card->subtitle};
  s.nowPlaying = m.nowPlaying();
  s.showsMusic = m.showsMusic();
  s.isMusicPlaying = m.isMusicPlaying();
  s.isCalibratingNotch = m.isCalibratingNotch();
  s.hasCollapsedContent = m.hasCollapsedContent();
  s.collapsedSideWidth = m.collapsedSideWidth();
  s.activeIdleContent = m.activeIdleContent();
  if (const auto& w = m.weather(); w && r.weather) s.weather = r.weather(*w);
  // Needs activeIdleContent set above. The headline is read only when the idle pill really shows
  // AI usage.
  if (s.activeIdleContent == IdlePillContent::aiUsage && r.aiHeadline) s.idleAIHeadline = r.aiHeadline();
  s.sensoryFillColor = m.sensoryFillColor();
  if (s.notchOverlay) s.overlayTint = m.overlayTint(*s.notchOverlay);
  // The artwork's colour for the waveform: from the readings when they bring
  // their own, else from the model's shared colour cache.
  const ArtworkColor& colour = r.artworkColor ? r.artworkColor : m.artworkColor();
  if (s.nowPlaying && s.nowPlaying->artworkData && colour)
    s.artworkColor = colour(*s.nowPlaying->artworkData).value_or(QColor(Qt::white));
  const Published<bool>* meterRuns = m.audioLevelsActive();
  // The list stays empty unless there is a feed, the live waveform is on and the meter runs.
  // Without a meterRuns flag the meter counts as running.
  if (const AudioLevelsFeed* levels = m.audioLevels(); levels && settings.liveWaveform() && (!meterRuns || (*meterRuns)()))
    for (float v : levels->value()) s.audioLevels << double(v);
  // A bare pointer, evaluated on each call: the size follows the model's page at that moment, and
  // the state must not be asked for it after the model is destroyed.
  const NotchViewModel* model = &m;
  s.expandedPillSize = [model](double h) { return model->expandedPillSize(h); };
  s.hudStyle = settings.hudStyle();
  s.hudLabel = settings.hudLabel();
  s.playerStyle = settings.playerStyle();
  s.liquidGlassNotch = settings.liquidGlassNotch();
  s.roundBottomCorners = settings.roundBottomCorners();
  s.fileTrayEnabled = settings.fileTrayEnabled();
  s.weatherAlternateLayout = settings.weatherAlternateLayout();
  s.reduceMotion = reduceMotion;
  return s;
}

NotchActions makeNotchActions(NotchViewModel& model) {
  QPointer<NotchViewModel> m(&model);
  NotchActions a;
  a.requestExpand = [m](std::uint32_t id) {
    if (m) m->requestExpand(id);
  };
  a.setPage = [m](ExpandedPage page) {
    if (!m) return;
    // A page that is not on offer is ignored, for example the tray while the file tray is switched
    // off.
    const auto pages = m->availablePages();
    if (std::find(pages.begin(), pages.end(), page) != pages.end()) m->page = page;
  };
  a.movePage = [m](int step) {
    if (m) m->movePage(step);
  };
  a.dropFiles = [m](const QList<QUrl>& files) {
    if (m) m->dropFiles(files);
  };
  a.closeUpdatePrompt = [m] {
    if (m) m->closeUpdatePrompt();
  };
  a.installUpdate = [m] {
    // installUpdate is a replaceable std::function, and calling an empty one would throw.
    if (m && m->installUpdate) m->installUpdate();
  };
  return a;
}

}  // namespace zazur
