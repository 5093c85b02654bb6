/*
 * Turns feeds, settings and overlay events into the state the notch shows, and decides when the
 * notch opens and closes by itself. Feeds write the Published fields, and watch() folds those
 * writes into one changed() signal. Overlay events enter through handle(), which ends in either an
 * accessory card or a plain overlay. Track peeks, cards, overlays, the music recheck and the tray
 * notice each have their own delayed task on the shared clock. The update prompt outranks a card,
 * and a card outranks a page, so the open state and the pill size test them in that order.
 */
#include "Zazur/notch/NotchViewModel.h"

#include "Zazur/shell/SettingsStore.h"
#include "core/aiusage/AIUsageSelectionPolicy.h"
#include "core/overlay/AccessoryReadings.h"

#include <QSet>

#include <cmath>

namespace zazur {

namespace {

constexpr double trackPeekQuietPeriod = 2.0;  // seconds after launch without track peeks
constexpr double trackPeekDuration = 3.2;
// shouldHoldExpansion() keeps the notch open this long after a menu closes.
constexpr double menuCloseGrace = 0.6;
// Lets the recheck land just past the end of the pause delay instead of on its edge.
constexpr double musicRecheckSlack = 0.05;
constexpr double trayNoticeDuration = 3.0;

double secondsBetween(const QDateTime& from, const QDateTime& to) { return double(from.msecsTo(to)) / 1000.0; }

// Title, artist, album and duration all equal; a NaN duration never matches.
bool sameTrack(const Track& a, const Track& b) { return a == b; }

}  // namespace

// The settings, clock, feeds and stores are kept as references or bare pointers, so they must
// outlive the model. launchDate_ is taken from the injected clock here and starts the quiet period
// for track peeks.
NotchViewModel::NotchViewModel(Dependencies d, QObject* parent)
    : QObject(parent),
      settings_(d.settings),
      clock_(d.clock),
      audioLevels_(d.audioLevels),
      audioLevelsActive_(d.audioLevelsActive),
      tray_(d.tray),
      aiUsageStore_(d.aiUsageStore),
      isFocusActive_(std::move(d.isFocusActive)),
      commandHandler_(std::move(d.commandHandler)),
      artworkColor_(std::move(d.artworkColor)),
      launchDate_(d.clock.now()),
      autoCollapseWorkItem_(d.clock),
      accessoryCardDismissal_(d.clock),
      overlayDismissal_(d.clock),
      musicRecheck_(d.clock),
      trayNoticeDismissal_(d.clock) {
  // Seeds the headphone from the output in use at start; later switches arrive as AudioOutput
  // events in handle().
  if (d.defaultOutput) headphoneInUse = headphoneForOutput(d.defaultOutput->name, d.defaultOutput->symbolName);

  // Closing the notch by any path ends a card.
  cancellables_ += isExpanded.subscribe(skipFirst<bool>([this](bool expanded) {
    if (!expanded) notchDidCollapse();
  }));

  if (d.nowPlaying)
    cancellables_ += d.nowPlaying->subscribe(
        onMain<std::optional<NowPlaying>>(this, [this](const std::optional<NowPlaying>& r) { receive(r); }));
  // A new pause behaviour applies at once, without waiting for the next playback reading.
  cancellables_ += settings_.pauseBehavior.subscribe(
      skipFirst<PauseBehavior>(onMain<PauseBehavior>(this, [this](const PauseBehavior&) { updateShowsMusic(); })));
  if (d.weather)
    cancellables_ += d.weather->subscribe(onMain<std::shared_ptr<const WeatherSnapshot>>(
        this, [this](const std::shared_ptr<const WeatherSnapshot>& w) { weather = w; }));
  if (aiUsageStore_) {
    cancellables_ += aiUsageStore_->snapshots().subscribe(onMain<std::vector<AIProviderSnapshot>>(
        this, [this](const std::vector<AIProviderSnapshot>& list) { aiSnapshots = list; }));
    cancellables_ += aiUsageStore_->isRefreshing().subscribe(
        onMain<bool>(this, [this](const bool& refreshing) { isRefreshingAIUsage = refreshing; }));
  }
  cancellables_ += settings_.isCalibratingNotch.subscribe(
      onMain<bool>(this, [this](const bool& calibrating) { isCalibratingNotch = calibrating; }));
  // availablePages() drops the tray once it is off, so an open tray page has to fall back to the
  // player. AI usage below follows the same rule.
  cancellables_ += settings_.fileTrayEnabled.subscribe(onMain<bool>(this, [this](const bool& on) {
    if (!on && page() == ExpandedPage::tray) page = ExpandedPage::player;
  }));
  cancellables_ += settings_.aiUsageEnabled.subscribe(onMain<bool>(this, [this](const bool& on) {
    if (!on && page() == ExpandedPage::aiUsage) page = ExpandedPage::player;
  }));

  // Views that read settings through the model redraw when any setting changes.
  connect(&settings_, &SettingsStore::willChange, this, [this] { scheduleChanged(); });
  // A field that views draw needs a watch here, or writing it will not raise changed(). trayNotice
  // has none and relies on isTrayFullNoticeVisible, which is written along with it.
  watch(isExpanded);
  watch(activeScreenID);
  watch(page);
  watch(availableUpdate);
  watch(readyUpdateVersion);
  watch(updatePromptVersion);
  watch(activeOverlay);
  watch(accessoryCard);
  watch(headphoneInUse);
  watch(nowPlaying);
  watch(weather);
  watch(aiSnapshots);
  watch(isRefreshingAIUsage);
  watch(isCalibratingNotch);
  watch(showsMusic);
  watch(isTrayFullNoticeVisible);
  // The collapsed pill's live bars follow the level meter.
  if (audioLevels_) watch(*audioLevels_);
  if (audioLevelsActive_) watch(*audioLevelsActive_);
}

NotchViewModel::~NotchViewModel() = default;

template <class T>
void NotchViewModel::watch(Published<T>& value) {
  cancellables_ += value.subscribe(skipFirst<T>([this](const T&) { scheduleChanged(); }));
}

// The first write in a turn posts the signal and later ones find changePending_ set. A reading
// that alters both nowPlaying and showsMusic therefore raises changed() once, after both are
// stored.
void NotchViewModel::scheduleChanged() {
  if (changePending_) return;
  changePending_ = true;
  postToMain(this, [this] {
    // Cleared before the signal, so that a write made by a slot can schedule the next one.
    changePending_ = false;
    emit changed();
  });
}

OverlayPreferences NotchViewModel::preferences() const { return settings_.overlayPreferences(); }

void NotchViewModel::setMenuOpen(bool open) {
  // Only a real change from open to closed is stamped; repeating false does not extend the grace
  // period.
  if (isMenuOpen_ && !open) menuClosedAt_ = clock_.now();
  isMenuOpen_ = open;
}

// ---- Overlay intake ------------------------------------------------------

void NotchViewModel::handle(const OverlayEvent& event) {
  if (auto* output = event.as<OverlayEvent::AudioOutput>())
    headphoneInUse = headphoneForOutput(output->name, output->symbolName);

  // With no focus callback, focus counts as inactive.
  const bool focus = isFocusActive_ ? isFocusActive_() : false;
  // The headphone above is updated before this filter, so an output switch counts even when its
  // overlay is suppressed.
  if (!OverlayPolicy::shouldPresent(event, preferences(), focus)) return;
  if (!headphoneHandoff.allows(event, clock_.now())) return;

  const AccessoryAlertStyle style = settings_.accessoryAlertStyle();
  if (AccessoryCardRule::showsCard(style, event, notchOpenState())) {
    // If no card content can be made from the event, it falls through to the plain overlay.
    if (auto content = AccessoryCardContent::make(event)) {
      showAccessoryCard(*content, style, OverlayPolicy::displayDuration(event, preferences()));
      return;
    }
  }
  present(event);
}

// Skips the filters of handle(), though the display time still follows the overlay preferences.
void NotchViewModel::present(const OverlayEvent& event) {
  activeOverlay = event;
  overlayDismissal_.schedule(OverlayPolicy::displayDuration(event, preferences()),
                             [this] { activeOverlay = std::nullopt; });
}

void NotchViewModel::showAccessoryCard(const AccessoryCardContent& content, AccessoryAlertStyle style,
                                       double duration) {
  // A track peek may still be counting down. If a card arrives 1 s into a 3.2 s peek, the old task
  // would close the notch under the card 2.2 s later.
  autoCollapseWorkItem_.cancel();
  isAutoExpanding = false;
  overlayDismissal_.cancel();
  activeOverlay = std::nullopt;
  accessoryCardDismissal_.cancel();
  accessoryCardTouched = false;
  // Style and touched flag are set before the card and the expansion are published, because
  // expandedPillSize() and notchOpenState() read them.
  accessoryCardStyle = style;
  accessoryCard = content;
  isExpanded = true;
  accessoryCardDismissal_.schedule(duration, [this] { endAccessoryCard(); });
}

void NotchViewModel::endAccessoryCard() {
  accessoryCardDismissal_.cancel();
  if (!accessoryCard()) return;
  // Cleared before the collapse below, so notchDidCollapse() finds no card and returns early.
  accessoryCard = std::nullopt;
  // The notch stays open if someone touched it during the card, or if a popover, menu or update
  // prompt still needs it.
  if (!accessoryCardTouched && !isAirPlayPopoverOpen && !isMenuOpen_ && !updatePromptVersion())
    isExpanded = false;
  accessoryCardTouched = false;
}

// ---- Update prompt -------------------------------------------------------

void NotchViewModel::offerUpdate(const QString& version) {
  // When the prompt should not show for this version, the offer becomes an ordinary overlay event
  // and passes the usual filters.
  if (updatePrompt.shouldShow(version)) {
    // Stops a running peek from closing the notch under the prompt, and marks a showing card as
    // touched so that its end does not close it either.
    cancelAutoCollapse();
    // Set before the request, so that notchOpenState() already reports a notch opened by a person
    // while the callback runs.
    updatePromptVersion = version;
    requestUpdatePromptOpen();
    return;
  }
  handle(OverlayEvent::UpdateAvailable{version});
}

void NotchViewModel::closeUpdatePrompt() {
  // Without a prompt this must do nothing, or a stray call would collapse a notch opened for
  // something else.
  if (!updatePromptVersion()) return;
  updatePromptVersion = std::nullopt;
  isExpanded = false;
}

// ---- Expansion and pages -------------------------------------------------

void NotchViewModel::notchDidCollapse() {
  // Runs on every collapse, so having no card is the normal case.
  if (!accessoryCard()) return;
  accessoryCardDismissal_.cancel();
  accessoryCard = std::nullopt;
  accessoryCardTouched = false;
}

// Opens the notch on a page and closes it again after the duration, unless a prompt or card
// already holds it. The timer does not know whether the notch was open before, which is why
// receive() calls this only while it is closed.
void NotchViewModel::expandTemporarily(ExpandedPage target, double duration) {
  if (updatePromptVersion() || accessoryCard()) return;
  autoCollapseWorkItem_.cancel();
  page = target;
  // Set before isExpanded, so that whoever reacts to the expansion already sees an automatic peek.
  isAutoExpanding = true;
  isExpanded = true;
  autoCollapseWorkItem_.schedule(duration, [this] {
    // Cleared even when a popover or menu keeps the notch open; from then on it counts as opened
    // by a person, and this task no longer closes it.
    isAutoExpanding = false;
    if (!isAirPlayPopoverOpen && !isMenuOpen_) isExpanded = false;
  });
}

// Makes the current expansion last. A peek loses its timer; a card keeps its own and still
// disappears on time, but endAccessoryCard() then leaves the notch open.
void NotchViewModel::cancelAutoCollapse() {
  if (accessoryCard()) accessoryCardTouched = true;
  isAutoExpanding = false;
  autoCollapseWorkItem_.cancel();
}

bool NotchViewModel::shouldHoldExpansion() const {
  if (isAutoExpanding || isAirPlayPopoverOpen || isMenuOpen_) return true;
  // Menu closed at 10.0 s: at 10.5 s the notch is still held, at 10.6 s this test no longer holds
  // it.
  if (menuClosedAt_ && secondsBetween(*menuClosedAt_, clock_.now()) < menuCloseGrace) return true;
  return updatePromptVersion().has_value() || accessoryCard().has_value();
}

NotchOpenState NotchViewModel::notchOpenState() const {
  // Tested before isExpanded, so a pending prompt counts as opened by a person even while the
  // notch is still closed.
  if (updatePromptVersion()) return NotchOpenState::openedByPerson;
  if (!isExpanded()) return NotchOpenState::closed;
  if (accessoryCard() && !accessoryCardTouched) return NotchOpenState::autoPeek;
  return isAutoExpanding ? NotchOpenState::autoPeek : NotchOpenState::openedByPerson;
}

// The order here is the order movePage() steps through. Player and weather are unconditional, so
// the list is never empty and front() is valid.
std::vector<ExpandedPage> NotchViewModel::availablePages() const {
  std::vector<ExpandedPage> pages{ExpandedPage::player};
  if (settings_.aiUsageEnabled()) pages.push_back(ExpandedPage::aiUsage);
  pages.push_back(ExpandedPage::weather);
  if (settings_.fileTrayEnabled()) pages.push_back(ExpandedPage::tray);
  return pages;
}

void NotchViewModel::movePage(int step) {
  const auto pages = availablePages();
  const auto it = std::find(pages.begin(), pages.end(), page());
  // If the current page is no longer offered, the step is dropped and the player is shown.
  if (it == pages.end()) {
    page = pages.front();
    return;
  }
  const int count = int(pages.size());
  const int position = int(it - pages.begin());
  // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added
  // count: with 4 pages, position 0 and step -1 give (-1 + 4) % 4 = 3, the last page.
  page = pages[std::size_t(((position + step) % count + count) % count)];
}

void NotchViewModel::openTray() {
  if (!settings_.fileTrayEnabled()) return;
  // Opening the tray is a lasting expansion, so a running peek must not close it.
  cancelAutoCollapse();
  page = ExpandedPage::tray;
  isExpanded = true;
}

// ---- Music ---------------------------------------------------------------

bool NotchViewModel::isMusicPlaying() const {
  return nowPlaying() && nowPlaying()->state == PlaybackState::playing;
}

void NotchViewModel::receive(const std::optional<NowPlaying>& reading) {
  // The old track and playing state must be read before nowPlaying is overwritten below.
  const std::optional<Track> previousTrack =
      nowPlaying() ? std::optional<Track>(nowPlaying()->track) : std::nullopt;
  const bool wasPlaying = isMusicPlaying();
  const bool playingNow = reading && reading->state == PlaybackState::playing;
  // pausedSince_ is stamped only on the step from playing to not playing. Further paused readings
  // keep the first stamp, so they do not restart the delay, and playing clears it.
  if (playingNow)
    pausedSince_.reset();
  else if (wasPlaying)
    pausedSince_ = clock_.now();

  nowPlaying = reading;
  // Needs both the new reading and the updated pausedSince_.
  updateShowsMusic();

  // The state above is stored even in the quiet period; only the peek is held back, so music
  // already playing at launch does not open the notch.
  if (secondsBetween(launchDate_, clock_.now()) <= trackPeekQuietPeriod) return;
  if (!settings_.sneakPeekOnTrackChange() || !playingNow) return;
  // The first track after having none counts as changed, while resuming the same track does not.
  const bool trackChanged = !previousTrack || !sameTrack(*previousTrack, reading->track);
  if (trackChanged && !isExpanded()) expandTemporarily(ExpandedPage::player, trackPeekDuration);
}

void NotchViewModel::updateShowsMusic() {
  const PauseBehavior behavior = settings_.pauseBehavior();
  const auto state = nowPlaying() ? std::optional<PlaybackState>(nowPlaying()->state) : std::nullopt;
  const QDateTime now = clock_.now();
  const bool shows = zazur::showsMusic(behavior, state, pausedSince_, now);
  if (shows != showsMusic()) showsMusic = shows;
  // Each call replaces the earlier plan, so resuming, stopping or a new setting leaves no outdated
  // recheck behind.
  musicRecheck_.cancel();
  if (shows && behavior == PauseBehavior::afterDelay && state == PlaybackState::paused && pausedSince_) {
    // No reading arrives when the pause delay runs out, so a timer has to look again. Paused 4 s
    // ago, it waits pauseBehaviorDelay - 4 + 0.05 s; if the delay has already passed, the wait is
    // only the slack.
    const double remaining = std::max(0.0, pauseBehaviorDelay - secondsBetween(*pausedSince_, now));
    musicRecheck_.schedule(remaining + musicRecheckSlack, [this] { updateShowsMusic(); });
  }
}

// ---- Tray ----------------------------------------------------------------

void NotchViewModel::dropFiles(const QList<QUrl>& files) {
  if (!tray_) return;
  // The dropped files show where they went.
  if (settings_.fileTrayEnabled()) page = ExpandedPage::tray;
  // The tray may answer after the model is gone, so the callback holds a guarded pointer instead
  // of this.
  QPointer<NotchViewModel> self = this;
  tray_->add(files, [self](TrayDrop drop) {
    if (self && drop != TrayDrop::added) self->showTrayNotice(drop);
  });
}

void NotchViewModel::convertTrayItem(const QString& itemID, const QString& format) {
  if (!tray_) return;
  QPointer<NotchViewModel> self = this;
  tray_->convert(itemID, format, [self](bool converted) {
    // A failed conversion shows the same notice as a full tray.
    if (self && !converted) self->showTrayFullNotice();
  });
}

void NotchViewModel::showTrayNotice(TrayDrop why) {
  trayNotice = why;
  isTrayFullNoticeVisible = true;
  trayNoticeDismissal_.schedule(trayNoticeDuration, [this] { isTrayFullNoticeVisible = false; });
}

TrayOrganization NotchViewModel::trayOrganization() const { return settings_.trayOrganization(); }

// The settings store holds the only copy; trayOrganization() reads it back from there.
void NotchViewModel::setTrayOrganization(TrayOrganization organization) { settings_.trayOrganization = organization; }

// ---- Derived values ------------------------------------------------------

QSizeF NotchViewModel::expandedPillSize(double h) const {
  // Sizes are width, then notch height plus the content below it. For h = 32 the prompt is 348 x
  // 132, the full-art player 316 x 142 and the weather page 348 x 154.
  if (updatePromptVersion()) return {348, h + 100};
  if (accessoryCard()) {
    if (accessoryCardStyle == AccessoryAlertStyle::spotlight) return {330, h + 196};
    return {400, h + 80};
  }
  switch (page()) {
    case ExpandedPage::aiUsage: return {376, h + 162};
    case ExpandedPage::weather:
    case ExpandedPage::tray: return {348, h + 122};
    case ExpandedPage::player:
      if (settings_.playerStyle() == PlayerStyle::fullArt) return {316, h + 110};
      return {348, h + 122};
  }
  return {348, h + 122};
}

std::optional<OverlayEvent> NotchViewModel::notchOverlay() const {
  const auto& overlay = activeOverlay();
  if (!overlay) return std::nullopt;
  // With the edge HUD these two stay in activeOverlay but take no room in the notch, so music or
  // idle content can remain in the pill.
  if ((overlay->is<OverlayEvent::Volume>() || overlay->is<OverlayEvent::Brightness>()) &&
      settings_.hudStyle() == HUDStyle::edge)
    return std::nullopt;
  return overlay;
}

// The first match wins: overlay, then music, then idle content. The result is 0 exactly when
// hasCollapsedContent() is false, so a new kind of content must be added to both.
double NotchViewModel::collapsedSideWidth() const {
  if (const auto overlay = notchOverlay()) {
    if (overlay->is<OverlayEvent::Volume>() || overlay->is<OverlayEvent::Brightness>() ||
        overlay->is<OverlayEvent::Battery>())
      return 64;
    if (overlay->is<OverlayEvent::ListeningMode>()) return 124;
    // "12 itens enviados para o iPhone" whole: at 96 it lost the phone's name.
    if (overlay->is<OverlayEvent::CatchSent>()) return 140;
    return 96;
  }
  if (showsMusic()) return 40;
  if (activeIdleContent() != IdlePillContent::nothing) return 44;
  return 0;
}

bool NotchViewModel::hasCollapsedContent() const {
  return notchOverlay().has_value() || showsMusic() || activeIdleContent() != IdlePillContent::nothing;
}

namespace {
QSet<QString> toQSet(const std::set<QString>& ids) { return QSet<QString>(ids.begin(), ids.end()); }
}  // namespace

std::optional<AIProviderSnapshot> NotchViewModel::idleAIHeadlineSnapshot() const {
  // With AI usage off, snapshots already received must not reach the pill.
  if (!settings_.aiUsageEnabled()) return std::nullopt;
  return AIUsageSelectionPolicy::collapsedHeadline(aiSnapshots(), settings_.enabledAIProviders(),
                                                   toQSet(settings_.hiddenAIAccountIDs()));
}

std::vector<AIProviderSnapshot> NotchViewModel::visibleAISnapshots() const {
  return AIUsageSelectionPolicy::visibleSnapshots(aiSnapshots(), settings_.enabledAIProviders(),
                                                  toQSet(settings_.hiddenAIAccountIDs()));
}

// The policy gets the person's choice along with what is there to show: weather counts once a
// snapshot has arrived, AI usage once it is on and has a headline account.
IdlePillContent NotchViewModel::activeIdleContent() const {
  return IdlePillPolicy::activeContent(settings_.idlePillContent(), showsMusic(), notchOverlay().has_value(),
                                       weather() != nullptr,
                                       settings_.aiUsageEnabled() && idleAIHeadlineSnapshot().has_value());
}

QColor NotchViewModel::overlayTint(const OverlayEvent& event) const {
  const auto* battery = event.as<OverlayEvent::Battery>();
  if (!battery || settings_.batteryIconStyle() != BatteryIconStyle::color) return Qt::white;
  // Tested before the charge level, so a battery at 5% on power is green. Unplugged, 10% is red,
  // 11% to 20% yellow and 21% white.
  if (battery->status.isPluggedIn) return systemGreen();
  if (battery->status.percentage <= 10) return systemRed();
  if (battery->status.percentage <= 20) return systemYellow();
  return Qt::white;
}

// The order of the tests matters: isMusicPlaying() proves that nowPlaying() holds a value before
// its artwork is read. White is also the answer when the cache has no colour for the artwork.
QColor NotchViewModel::sensoryFillColor() const {
  if (!settings_.volumeColorMatch() || !isMusicPlaying() || !nowPlaying()->artworkData || !artworkColor_)
    return Qt::white;
  return artworkColor_(*nowPlaying()->artworkData).value_or(QColor(Qt::white));
}

std::optional<HeadphoneModel> NotchViewModel::playerHeadphone() const {
  // The setting only hides the headphone from the player; headphoneInUse keeps following the
  // output, so switching it on shows the current one.
  return settings_.headphoneInPlayer() ? headphoneInUse() : std::nullopt;
}

}  // namespace zazur
