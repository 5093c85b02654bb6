/*
 * Drives a NotchViewModel through settings, feeds, a fake tray and a manual clock, and checks what
 * it says the notch should show. Events enter through handle, which applies the user's rules, or
 * through present, which skips them; the results are read back as overlay, card, page, size and
 * open state. Time moves when a test advances the clock, so durations are checked just before and
 * just after their end. Changes to feeds and to some settings take effect on a later event-loop
 * turn, which is why flush has to run before those results are read.
 */
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/overlay/OverlayPresentation.h"
#include "core/aiusage/AIUsageTestSupport.h"

#include <QCoreApplication>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace zazur;
using E = OverlayEvent;

namespace {

// Answers each request before returning, so a test can check the tray notice straight after
// dropFiles, without flushing or advancing the clock.
struct FakeTray final : NotchTray {
  bool accepts = true;
  int adds = 0;
  // Counts calls to add, not stored files: a refused drop also makes the tray non-empty.
  bool isEmpty() const override { return adds == 0; }
  std::optional<TrayDrop> refusal;  // overrides `accepts` for drops
  void add(const QList<QUrl>&, std::function<void(TrayDrop)> done) override {
    ++adds;
    // A set refusal wins whatever `accepts` says. Without one, true reports added and false
    // reports full.
    done(refusal ? *refusal : accepts ? TrayDrop::added : TrayDrop::full);
  }
  // Looks at `accepts` alone, so a set refusal has no effect on conversions.
  void convert(const QString&, const QString&, std::function<void(bool)> done) override { done(accepts); }
};

// Title and duration are the parts that vary between tracks here; artist and album stay fixed. A
// call with the same title but 201 instead of 200 therefore yields a different track.
NowPlaying reading(const char* title, PlaybackState state, double duration = 200) {
  NowPlaying np;
  np.track = {QString::fromUtf8(title), QStringLiteral("Artista"), QStringLiteral("Álbum"), duration};
  np.state = state;
  return np;
}

// The name matters beyond display: it becomes the card's title, and a later output switch is
// matched against it to detect the same headphones.
E::AirPods airPods(const char* name = "AirPods de Ana") {
  return {{QString::fromUtf8(name), 80, 70, 50, {}, HeadphoneModel::airPodsPro}};
}

// The view model is declared last and so destroyed first, while the settings, clock, feeds and
// tray it was given still exist. Keep it below them when adding members.
class NotchViewModelTest : public ::testing::Test {
 protected:
  // Must stay above settings, which is constructed from it.
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  NowPlayingFeed nowPlaying;
  WeatherFeed weather;
  FakeTray tray;
  // Read by the callback at the moment of the question, so a test can flip it after the view model
  // is built.
  bool focus = false;
  // Lets a test prove that a path never asked about Focus, which the resulting overlay alone would
  // not show.
  int focusAsked = 0;
  std::vector<PlayerCommand> commands;
  std::unique_ptr<NotchViewModel> vm;

  // Fixes the two styles the tests depend on before the view model exists: with `beside`, an
  // accessory event can open a card, and with `notch`, a volume overlay belongs to the notch and
  // not to the edge.
  void SetUp() override {
    settings.accessoryAlertStyle = AccessoryAlertStyle::beside;
    settings.hudStyle = HUDStyle::notch;
    vm = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
        .settings = settings,
        .clock = clock,
        .tray = &tray,
        .nowPlaying = &nowPlaying,
        .weather = &weather,
        .isFocusActive =
            [this] {
              ++focusAsked;
              return focus;
            },
        .commandHandler = [this](const PlayerCommand& c) { commands.push_back(c); },
        .defaultOutput = OutputDeviceInfo{QStringLiteral("AirPods Max"), QStringLiteral("airpodsmax")},
    });
    // Drains whatever construction queued, so that a test starts from a settled state and counts
    // its own changes alone.
    flush();
  }

  // Several rounds, because handling one queued event may queue another; a single round could
  // leave the follow-up waiting.
  static void flush() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Publishes the reading and lets the view model react before returning, so callers can check the
  // result on the next line. No clock time passes.
  void play(const NowPlaying& np) {
    nowPlaying = np;
    flush();
  }
};

}  // namespace

TEST_F(NotchViewModelTest, StartsFromTheDefaultOutputAndForwardsCommands) {
  EXPECT_EQ(vm->headphoneInUse(), HeadphoneModel::airPodsMax);
  EXPECT_EQ(vm->playerHeadphone(), HeadphoneModel::airPodsMax);
  // The setting is consulted when playerHeadphone is called, so no flush is needed; the headphone
  // in use itself does not change.
  settings.headphoneInPlayer = false;
  EXPECT_EQ(vm->playerHeadphone(), std::nullopt);
  vm->send(PlayerCommand::Kind::next);
  EXPECT_EQ(commands, (std::vector<PlayerCommand>{PlayerCommand::Kind::next}));
}

TEST_F(NotchViewModelTest, PeeksAfterATrackChangeOnly) {
  play(reading("Primeira", PlaybackState::playing));  // within 2 s of launch
  EXPECT_FALSE(vm->isExpanded());
  EXPECT_TRUE(vm->showsMusic());

  // Leaves the 2 s launch window, in which the first track was taken in without a peek.
  clock.advance(3);
  play(reading("Segunda", PlaybackState::playing));
  EXPECT_TRUE(vm->isExpanded());
  EXPECT_TRUE(vm->isAutoExpanding);
  EXPECT_EQ(vm->page(), ExpandedPage::player);
  EXPECT_EQ(vm->notchOpenState(), NotchOpenState::autoPeek);
  // The peek lasts 3.2 s: at 3.19 s it is still open, and 0.02 s later, at 3.21 s, it has closed.
  clock.advance(3.19);
  EXPECT_TRUE(vm->isExpanded());
  clock.advance(0.02);
  EXPECT_FALSE(vm->isExpanded());
  EXPECT_FALSE(vm->isAutoExpanding);

  play(reading("Segunda", PlaybackState::playing));  // same track again
  EXPECT_FALSE(vm->isExpanded());
  play(reading("Segunda", PlaybackState::playing, 201));  // a new duration is a new track
  EXPECT_TRUE(vm->isExpanded());
  // Runs the peek out to its 3.2 s end, so the paused track below is judged with the notch closed.
  clock.advance(3.2);

  // A new track alone is not enough: it must also be playing to open the notch.
  play(reading("Terceira", PlaybackState::paused));
  EXPECT_FALSE(vm->isExpanded());
  // Setting the flag directly counts as the user's doing. The next track must not turn that into a
  // peek, or the notch would close by itself under the user.
  vm->isExpanded = true;  // opened by the user
  play(reading("Quarta", PlaybackState::playing));
  EXPECT_FALSE(vm->isAutoExpanding);
  vm->isExpanded = false;

  settings.sneakPeekOnTrackChange = false;
  play(reading("Quinta", PlaybackState::playing));
  EXPECT_FALSE(vm->isExpanded());
}

TEST_F(NotchViewModelTest, DelayedCollapseWaitsForMenusAndPopovers) {
  // Opens a 3.2 s peek; the menu opens before it ends, so the collapse finds the notch in use.
  vm->expandTemporarily(ExpandedPage::weather, 3.2);
  vm->setMenuOpen(true);
  // At 3.3 s the peek is over and the automatic flag is cleared, but the open menu keeps the notch
  // expanded.
  clock.advance(3.3);
  EXPECT_FALSE(vm->isAutoExpanding);
  EXPECT_TRUE(vm->isExpanded());  // left open while the menu is tracked
  vm->setMenuOpen(false);
  // The hold outlives the menu by a short grace period: still on 0.5 s after closing, gone at 0.6
  // s.
  clock.advance(0.5);
  EXPECT_TRUE(vm->shouldHoldExpansion());
  clock.advance(0.1);
  EXPECT_FALSE(vm->shouldHoldExpansion());

  vm->isExpanded = false;
  vm->expandTemporarily(ExpandedPage::player, 2);
  vm->cancelAutoCollapse();  // the user took over
  EXPECT_EQ(vm->notchOpenState(), NotchOpenState::openedByPerson);
  // Well past the 2 s asked for. The notch stays open because cancelAutoCollapse dropped the
  // pending collapse.
  clock.advance(5);
  EXPECT_TRUE(vm->isExpanded());
}

TEST_F(NotchViewModelTest, PausedMusicRecheckHidesItAfterTheDelay) {
  settings.pauseBehavior = PauseBehavior::afterDelay;
  // Lets the view model take in the new pause behaviour before any music arrives.
  flush();
  play(reading("Faixa", PlaybackState::playing));
  clock.advance(1);
  play(reading("Faixa", PlaybackState::paused));
  EXPECT_TRUE(vm->showsMusic());
  // The pause began at this point of the clock, so 9.99 s is just short of the 10 s delay and the
  // music still shows.
  clock.advance(9.99);
  EXPECT_TRUE(vm->showsMusic());
  clock.advance(0.07);  // 10.05 s after the pause, without another event
  EXPECT_FALSE(vm->showsMusic());
  // The re-check runs once and does not arm itself again, so nothing is left on the clock.
  EXPECT_EQ(clock.pendingCount(), 0u);

  play(reading("Faixa", PlaybackState::playing));
  clock.advance(1);
  play(reading("Faixa", PlaybackState::paused));
  clock.advance(5);
  play(reading("Faixa", PlaybackState::playing));  // resumed: the re-check is cancelled
  // Resuming 5 s into the pause must cancel the re-check. If it survived, it would come due within
  // these 20 s.
  clock.advance(20);
  EXPECT_TRUE(vm->showsMusic());

  play(reading("Faixa", PlaybackState::paused));
  settings.pauseBehavior = PauseBehavior::instantly;
  EXPECT_TRUE(vm->showsMusic());  // re-evaluated on a later turn
  flush();
  EXPECT_FALSE(vm->showsMusic());
  settings.pauseBehavior = PauseBehavior::never;
  // Music that is already paused comes back when the behaviour changes to never; no new reading is
  // needed.
  flush();
  EXPECT_TRUE(vm->showsMusic());
  // Stopped differs from paused: even with the behaviour set to never, nothing is shown.
  play(reading("Faixa", PlaybackState::stopped));
  EXPECT_FALSE(vm->showsMusic());
}

TEST_F(NotchViewModelTest, OverlayDurationsAndFocusRules) {
  // Three different values, so that a row using the wrong setting fails by its time.
  settings.sensoryDuration = 1.0;
  settings.accessoryDuration = 2.0;
  settings.batteryDuration = 4.0;
  // Volume follows the sensory duration, battery its own and an output change the accessory one.
  // The other rows have fixed times that these settings do not touch: 1.2 s for an unlock and 3 s
  // for the rest.
  const std::pair<OverlayEvent, double> rows[] = {
      {E::Volume{0.5, false}, 1.0}, {E::Battery{{50, false, false}}, 4.0},
      {E::AudioOutput{QStringLiteral("Alto-falantes"), QStringLiteral("laptopcomputer")}, 2.0},
      {E::Unlocked{}, 1.2},         {E::Focus{true, {}}, 3.0},
      {E::LowPower{true}, 3.0},     {E::CatchReceived{QStringLiteral("a.jpg")}, 3.0},
      {E::CatchSent{2}, 3.0},       {E::UpdateAvailable{QStringLiteral("2.0")}, 3.0},
  };
  for (const auto& [event, seconds] : rows) {
    vm->handle(event);
    EXPECT_EQ(vm->activeOverlay(), event);
    // Brackets the end: a 4 s battery overlay must be there at 3.99 s and gone at 4.01 s. Each row
    // thus ends with no overlay, ready for the next.
    clock.advance(seconds - 0.01);
    EXPECT_TRUE(vm->activeOverlay()) << rawValue(event.kind()).toStdString();
    clock.advance(0.02);
    EXPECT_FALSE(vm->activeOverlay()) << rawValue(event.kind()).toStdString();
  }

  // Two volume events 0.5 s apart: the second one's duration counts.
  vm->handle(E::Volume{0.3, false});
  clock.advance(0.5);
  vm->handle(E::Volume{0.4, false});
  // This is 1.4 s after the first event, whose 1 s would be over, but 0.9 s after the second. The
  // further 0.2 s makes 1.1 s and ends it.
  clock.advance(0.9);
  EXPECT_EQ(vm->activeOverlay(), OverlayEvent(E::Volume{0.4, false}));
  clock.advance(0.2);
  EXPECT_FALSE(vm->activeOverlay());

  // With Focus on and the default list, battery is held back while volume passes. The list is then
  // replaced by battery alone, which lets the battery event take over from the volume overlay.
  focus = true;
  vm->handle(E::Battery{{50, false, false}});
  EXPECT_FALSE(vm->activeOverlay());
  vm->handle(E::Volume{0.5, false});
  EXPECT_TRUE(vm->activeOverlay());
  settings.overlaysDuringFocus = {OverlayKind::battery};
  vm->handle(E::Battery{{50, false, false}});
  EXPECT_TRUE(vm->activeOverlay()->is<E::Battery>());

  // The battery overlay from the step above is still up; a disabled kind must neither replace nor
  // clear it.
  settings.enabledOverlays = {OverlayKind::battery};
  vm->handle(E::Volume{0.5, false});
  EXPECT_TRUE(vm->activeOverlay()->is<E::Battery>());  // volume switched off

  const int asked = focusAsked;
  // Volume is disabled and Focus is on at this point, so handle would have dropped this event;
  // present shows it regardless.
  vm->present(E::Volume{0.6, false});  // a media key: no policy, no Focus question
  EXPECT_EQ(focusAsked, asked);
  EXPECT_EQ(vm->activeOverlay(), OverlayEvent(E::Volume{0.6, false}));
  EXPECT_FALSE(vm->isExpanded());

  // The overlay stays active but no longer belongs to the notch: the edge HUD draws it, so
  // notchOverlay turns empty at once.
  settings.hudStyle = HUDStyle::edge;
  EXPECT_TRUE(vm->activeOverlay());
  EXPECT_FALSE(vm->notchOverlay());
}

TEST_F(NotchViewModelTest, AccessoryCardsAndTheHandoff) {
  // With the notch closed and the style `beside`, the event becomes a card that opens the notch,
  // instead of a plain overlay.
  vm->handle(airPods());
  ASSERT_TRUE(vm->accessoryCard());
  EXPECT_EQ(vm->accessoryCard()->title, QStringLiteral("AirPods de Ana"));
  EXPECT_TRUE(vm->isExpanded());
  EXPECT_EQ(vm->notchOpenState(), NotchOpenState::autoPeek);
  EXPECT_FALSE(vm->activeOverlay());

  // The output switch to the same headphones 2 s later is dropped, yet followed.
  clock.advance(2);
  // Connecting headphones usually causes an output switch too, which would repeat the news. The
  // switch is hidden, yet the headphone in use moves on.
  vm->handle(E::AudioOutput{QStringLiteral("AirPods de Ana"), QStringLiteral("airpods.gen3")});
  EXPECT_FALSE(vm->activeOverlay());
  EXPECT_EQ(vm->headphoneInUse(), HeadphoneModel::airPods);  // "AirPods de Ana" names plain AirPods
  vm->handle(E::AudioOutput{QStringLiteral("Fones USB"), QStringLiteral("headphones")});
  EXPECT_TRUE(vm->activeOverlay());  // another device shows within the 5 s
  EXPECT_EQ(vm->headphoneInUse(), HeadphoneModel::other);

  // 2 s have already passed, so this reaches 3.01 s after the connection.
  clock.advance(1.01);  // the card's accessory duration (3 s) is over
  EXPECT_FALSE(vm->accessoryCard());
  EXPECT_FALSE(vm->isExpanded());

  // Now 6.01 s after the connection, beyond the 5 s in which a switch to the same headphones is
  // dropped.
  clock.advance(3);  // 6 s after the connection the same switch shows
  vm->handle(E::AudioOutput{QStringLiteral("AirPods de Ana"), QStringLiteral("airpods")});
  EXPECT_TRUE(vm->activeOverlay()->is<E::AudioOutput>());

  // A disabled kind still moves the headphone in use.
  settings.enabledOverlays = {OverlayKind::airPods};
  // Output changes are not in the enabled list, so nothing new is shown, but the player must still
  // know which headphones are worn.
  vm->handle(E::AudioOutput{QStringLiteral("Beats Solo"), QStringLiteral("headphones")});
  EXPECT_EQ(vm->headphoneInUse(), HeadphoneModel::beats);
}

TEST_F(NotchViewModelTest, CardLifetimes) {
  // A newer card replaces the first; its own duration counts.
  vm->handle(airPods("Primeiros"));
  // Leaves the first card 1 s to live when the second arrives.
  clock.advance(2);
  vm->handle(E::ListeningMode{ListeningMode::transparency, QStringLiteral("Segundos")});
  EXPECT_EQ(vm->accessoryCard()->title, QStringLiteral("Segundos"));
  // 4 s after the first card, whose end would have come at 3 s, but just 2 s into the second. The
  // next step reaches 3.01 s and ends it, closing the notch as well.
  clock.advance(2);
  EXPECT_TRUE(vm->accessoryCard());
  clock.advance(1.01);
  EXPECT_FALSE(vm->accessoryCard());
  EXPECT_FALSE(vm->isExpanded());

  // A touched card leaves the notch open when it ends.
  vm->handle(airPods());
  // The touch changes who holds the notch open, not the card's life: the card still ends at 3 s.
  vm->cancelAutoCollapse();
  EXPECT_EQ(vm->notchOpenState(), NotchOpenState::openedByPerson);
  clock.advance(3.01);
  EXPECT_FALSE(vm->accessoryCard());
  EXPECT_TRUE(vm->isExpanded());

  // While the user has the notch open, an accessory event is a plain overlay.
  vm->handle(airPods());
  EXPECT_FALSE(vm->accessoryCard());
  EXPECT_TRUE(vm->activeOverlay()->is<E::AirPods>());

  // Closing the notch ends a card at once.
  vm->isExpanded = false;
  // A low battery as the reason selects the warning subtitle. The AirPods overlay from the
  // previous step is still running here and has to give way to this card.
  vm->handle(E::Peripheral{{QStringLiteral("Magic Mouse"), PeripheralKind::mouse, 9, PeripheralBattery::Reason::low}});
  ASSERT_TRUE(vm->accessoryCard());
  EXPECT_EQ(vm->accessoryCard()->subtitle, QStringLiteral("Bateria baixa"));
  vm->isExpanded = false;
  EXPECT_FALSE(vm->accessoryCard());
  EXPECT_EQ(clock.pendingCount(), 0u);  // the card took the plain overlay away, and its own end is cancelled

  // A card ending while the update prompt shows leaves the notch open.
  vm->handle(airPods());
  // The prompt arrives during the card's 3 s and takes over the open notch, so the card's end must
  // not close it.
  vm->offerUpdate(QStringLiteral("2.0"));
  clock.advance(3.01);
  EXPECT_FALSE(vm->accessoryCard());
  EXPECT_TRUE(vm->isExpanded());
  // No card is left by now, so closing the prompt also closes the notch.
  vm->closeUpdatePrompt();
  EXPECT_FALSE(vm->isExpanded());

  // Compact style: a plain overlay for the accessory duration, the notch stays closed.
  settings.accessoryAlertStyle = AccessoryAlertStyle::compact;
  vm->handle(airPods());
  EXPECT_FALSE(vm->accessoryCard());
  EXPECT_FALSE(vm->isExpanded());
  EXPECT_TRUE(vm->activeOverlay()->is<E::AirPods>());
  clock.advance(3.01);
  EXPECT_FALSE(vm->activeOverlay());

  // A card stops a pending peek, and a peek does not start over a card.
  settings.accessoryAlertStyle = AccessoryAlertStyle::spotlight;
  // Sets the page to weather and arms a 10 s collapse, which the card cancels. The later tray
  // request is refused as a whole, so the page is still weather.
  vm->expandTemporarily(ExpandedPage::weather, 10);
  vm->handle(airPods());
  EXPECT_FALSE(vm->isAutoExpanding);
  vm->expandTemporarily(ExpandedPage::tray, 10);
  EXPECT_EQ(vm->page(), ExpandedPage::weather);
  EXPECT_EQ(vm->accessoryCardStyle, AccessoryAlertStyle::spotlight);
}

TEST_F(NotchViewModelTest, BatteryTints) {
  struct Row {
    int percentage;
    bool plugged;
    BatteryIconStyle style;
    QColor tint;
  };
  // Unplugged with the colour style, 10 % is red, 15 % and 20 % are yellow and 21 % is white.
  // Being plugged in turns 15 % green, and the white style overrides the level even at 5 %.
  const Row rows[] = {
      {15, false, BatteryIconStyle::color, NotchViewModel::systemYellow()},
      {10, false, BatteryIconStyle::color, NotchViewModel::systemRed()},
      {20, false, BatteryIconStyle::color, NotchViewModel::systemYellow()},
      {21, false, BatteryIconStyle::color, Qt::white},
      {15, true, BatteryIconStyle::color, NotchViewModel::systemGreen()},
      {5, false, BatteryIconStyle::white, Qt::white},
  };
  for (const auto& r : rows) {
    settings.batteryIconStyle = r.style;
    EXPECT_EQ(vm->overlayTint(E::Battery{{r.percentage, false, r.plugged}}), r.tint) << r.percentage;
  }
  settings.batteryIconStyle = BatteryIconStyle::color;
  EXPECT_EQ(vm->overlayTint(E::LowPower{true}), QColor(Qt::white));
}

TEST_F(NotchViewModelTest, SizeTable) {
  // Each row changes what it needs from the reset state below; a row that names no page is
  // measured on the player page.
  struct Row {
    std::function<void()> arrange;
    QSizeF size;
  };
  const Row rows[] = {
      {[&] { vm->page = ExpandedPage::aiUsage; }, {376, 194}},
      {[&] { vm->page = ExpandedPage::weather; }, {348, 154}},
      {[&] { vm->page = ExpandedPage::tray; }, {348, 154}},
      {[&] { settings.playerStyle = PlayerStyle::fullArt; }, {316, 142}},
      {[&] { settings.playerStyle = PlayerStyle::classic; }, {348, 154}},
      {[&] { vm->showAccessoryCard({}, AccessoryAlertStyle::beside, 3); }, {400, 112}},
      {[&] { vm->showAccessoryCard({}, AccessoryAlertStyle::spotlight, 3); }, {330, 228}},
      {[&] {
         vm->page = ExpandedPage::aiUsage;
         vm->offerUpdate(QStringLiteral("3.0"));
       },
       {348, 132}},
  };
  for (const auto& r : rows) {
    // Without this reset a card or prompt from one row would decide the size of the next. The
    // player style is not reset: the classic row puts it back after the full-art one.
    vm->page = ExpandedPage::player;
    vm->isExpanded = false;  // ends any card
    vm->updatePromptVersion = std::nullopt;
    r.arrange();
    // The last row shows the priority: the AI usage page alone would give 376 × 194, but the open
    // prompt decides and gives 348 × 132.
    EXPECT_EQ(vm->expandedPillSize(32), r.size);
  }

  // Side widths of the closed pill.
  vm->updatePromptVersion = std::nullopt;
  settings.idlePillContent = IdlePillContent::weather;
  // Weather is chosen for the idle pill, but without a reading there is nothing to show and the
  // side takes no room.
  EXPECT_EQ(vm->collapsedSideWidth(), 0);
  EXPECT_FALSE(vm->hasCollapsedContent());
  // The notch only asks whether a reading exists; any object stands in for one.
  weather = std::static_pointer_cast<const WeatherSnapshot>(std::shared_ptr<const void>(std::make_shared<int>(1)));
  flush();
  EXPECT_EQ(vm->activeIdleContent(), IdlePillContent::weather);
  EXPECT_EQ(vm->collapsedSideWidth(), 44);
  // Playing music outranks idle content, so the weather gives way and the side goes from 44 to 40.
  play(reading("Faixa", PlaybackState::playing));
  EXPECT_EQ(vm->activeIdleContent(), IdlePillContent::nothing);
  EXPECT_EQ(vm->collapsedSideWidth(), 40);
  const std::pair<OverlayEvent, double> widths[] = {{E::Volume{0.5, false}, 64},
                                                    {E::Battery{{50, false, false}}, 64},
                                                    {E::ListeningMode{ListeningMode::adaptive, "A"}, 124},
                                                    {E::Unlocked{}, 96}};
  // An overlay sets the side width while it shows, even though music is playing. present replaces
  // the previous overlay, so no time has to pass between rows.
  for (const auto& [event, width] : widths) {
    vm->present(event);
    EXPECT_EQ(vm->collapsedSideWidth(), width);
  }
  // The sent notice is read whole, the phone's name included: its text fits
  // its side at the smallest size the pill shrinks a text to (70 %), after
  // the side's 10-point padding.
  const QFont font = Design::font(11, Design::Weight::semibold, true);
  // Covers singular and plural and one to three digits, since the text widens with the count.
  for (int count : {1, 2, 12, 999}) {
    vm->present(E::CatchSent{count});
    const QString text = OverlayPresentation(E::CatchSent{count}).text;
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(text) * 0.7, vm->collapsedSideWidth() - 10) << text.toStdString();
  }
  settings.hudStyle = HUDStyle::edge;
  // The notch side ignores this overlay: it keeps the 40 of the playing music instead of the 64 a
  // volume overlay takes with the notch style.
  vm->present(E::Volume{0.5, false});
  EXPECT_EQ(vm->collapsedSideWidth(), 40);  // the edge HUD shows the slider
}

TEST_F(NotchViewModelTest, PagesWrapAndFollowTheSettings) {
  using P = ExpandedPage;
  EXPECT_EQ(vm->availablePages(), (std::vector<P>{P::player, P::aiUsage, P::weather, P::tray}));
  // The player is first, so a step back wraps to the last page, and the step forward wraps round
  // again.
  vm->movePage(-1);
  EXPECT_EQ(vm->page(), P::tray);
  vm->movePage(1);
  EXPECT_EQ(vm->page(), P::player);
  vm->movePage(1);
  EXPECT_EQ(vm->page(), P::aiUsage);

  // Switches off the page being shown. The flush lets the view model notice and fall back to the
  // player.
  settings.aiUsageEnabled = false;
  flush();
  EXPECT_EQ(vm->page(), P::player);
  vm->page = P::tray;
  settings.fileTrayEnabled = false;
  flush();
  EXPECT_EQ(vm->page(), P::player);
  EXPECT_EQ(vm->availablePages(), (std::vector<P>{P::player, P::weather}));
  // The list is now player and weather, so stepping back from the first wraps to weather.
  vm->movePage(-1);
  EXPECT_EQ(vm->page(), P::weather);
  vm->page = P::tray;  // not available: the first page
  vm->movePage(1);
  EXPECT_EQ(vm->page(), P::player);

  // With the tray switched off this does nothing. Once it is on again, the same call works without
  // a flush, because the setting is read at the call.
  vm->openTray();
  EXPECT_FALSE(vm->isExpanded());
  settings.fileTrayEnabled = true;
  vm->openTray();
  EXPECT_TRUE(vm->isExpanded());
  EXPECT_EQ(vm->page(), P::tray);
}

TEST_F(NotchViewModelTest, UpdatePromptOncePerVersion) {
  int opens = 0;
  vm->requestUpdatePromptOpen = [&] { ++opens; };
  vm->offerUpdate(QStringLiteral("2.0"));
  EXPECT_EQ(vm->updatePromptVersion(), QStringLiteral("2.0"));
  EXPECT_EQ(vm->notchOpenState(), NotchOpenState::openedByPerson);
  EXPECT_TRUE(vm->shouldHoldExpansion());
  // The open hook here just counts, so the test expands the notch itself to see closeUpdatePrompt
  // collapse it.
  vm->isExpanded = true;
  vm->closeUpdatePrompt();
  EXPECT_FALSE(vm->updatePromptVersion());
  EXPECT_FALSE(vm->isExpanded());

  // A version already offered gets a plain overlay instead of a second prompt, and the hook is not
  // called again. A new version prompts anew.
  vm->offerUpdate(QStringLiteral("2.0"));
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(vm->activeOverlay(), OverlayEvent(E::UpdateAvailable{QStringLiteral("2.0")}));
  vm->offerUpdate(QStringLiteral("2.1"));
  EXPECT_EQ(opens, 2);
  // A version is recorded when it is offered, not when its prompt is closed: 2.1 is in the set
  // while still on screen.
  EXPECT_EQ(vm->updatePrompt.shown, (std::set<QString>{"2.0", "2.1"}));
  vm->expandTemporarily(ExpandedPage::weather, 3);  // no peek over the prompt
  EXPECT_EQ(vm->page(), ExpandedPage::player);
}

TEST_F(NotchViewModelTest, TrayNoticeWhenTheTrayRefuses) {
  settings.fileTrayEnabled = true;
  vm->page = ExpandedPage::weather;
  vm->dropFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
  EXPECT_EQ(vm->page(), ExpandedPage::tray);  // a drop shows the tray
  EXPECT_FALSE(vm->isTrayFullNoticeVisible());
  tray.accepts = false;
  vm->dropFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))});
  EXPECT_TRUE(vm->isTrayFullNoticeVisible());
  // The notice lasts 3 s. The failed conversion at 2 s restarts it, so it still shows at 4 s and
  // is gone at 5.01 s, 3.01 s after the restart.
  clock.advance(2);
  vm->convertTrayItem(QStringLiteral("id"), QStringLiteral("png"));  // restarts the period
  clock.advance(2);
  EXPECT_TRUE(vm->isTrayFullNoticeVisible());
  EXPECT_EQ(vm->trayNotice(), TrayDrop::full);
  clock.advance(1.01);
  EXPECT_FALSE(vm->isTrayFullNoticeVisible());
  // `accepts` is still false, so this also shows that the notice carries the tray's own reason and
  // not always full.
  tray.refusal = TrayDrop::notAFile;  // a FIFO among the dropped files
  vm->dropFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/fifo"))});
  EXPECT_TRUE(vm->isTrayFullNoticeVisible());
  EXPECT_EQ(vm->trayNotice(), TrayDrop::notAFile);
  // The choice is written through to the settings, where it is read back.
  vm->setTrayOrganization(TrayOrganization::size);
  EXPECT_EQ(settings.trayOrganization(), TrayOrganization::size);
}

TEST_F(NotchViewModelTest, ChangedSignalIsCoalesced) {
  int changes = 0;
  // Connected after SetUp has flushed, so signals from construction are not counted.
  QObject::connect(vm.get(), &NotchViewModel::changed, [&] { ++changes; });
  vm->page = ExpandedPage::weather;
  vm->isExpanded = true;
  settings.playerStyle = PlayerStyle::fullArt;
  // Two view model changes and one settings change are queued, with no signal yet; one turn of the
  // event loop then reports them together.
  EXPECT_EQ(changes, 0);
  flush();
  EXPECT_EQ(changes, 1);
}

namespace {
// Starts out refreshing, so the test can tell that the view model copies the store's first value
// and does not just begin at false.
struct FakeAIStore final : NotchAIUsage {
  Published<std::vector<AIProviderSnapshot>> list;
  Published<bool> refreshing{true};
  Published<std::vector<AIProviderSnapshot>>& snapshots() override { return list; }
  Published<bool>& isRefreshing() override { return refreshing; }
};
}  // namespace

// Builds its own view model because the fixture passes no AI usage store. The declaration order
// again keeps the store, clock and settings alive longer than the view model.
TEST(NotchViewModelAIUsage, MirrorsTheStoreAndPicksTheIdleAccount) {
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  FakeAIStore store;
  NotchViewModel vm({.settings = settings, .clock = clock, .aiUsageStore = &store});
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(vm.isRefreshingAIUsage());
  settings.idlePillContent = IdlePillContent::aiUsage;
  EXPECT_EQ(vm.activeIdleContent(), IdlePillContent::nothing);  // no account yet

  // Usage of 0.4 against 0.8, with the more used account second, so that simply taking the first
  // would fail.
  store.list = {test::snapshot({.id = QStringLiteral("claude-1"), .windows = {test::window("session", 0.4)}}),
                test::snapshot({.id = QStringLiteral("codex-1"),
                                .kind = AIProviderKind::codex,
                                .windows = {test::window("week", 0.8)}})};
  store.refreshing = false;
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(vm.isRefreshingAIUsage());
  ASSERT_EQ(vm.aiSnapshots().size(), 2u);
  EXPECT_EQ(vm.activeIdleContent(), IdlePillContent::aiUsage);
  EXPECT_EQ(vm.idleAIHeadlineSnapshot()->id, QStringLiteral("codex-1"));  // the most used

  // Hiding the 0.8 account leaves the one at 0.4 as the headline. Both this and the switch below
  // act at once, with no flush.
  settings.hiddenAIAccountIDs = {QStringLiteral("codex-1")};
  EXPECT_EQ(vm.idleAIHeadlineSnapshot()->id, QStringLiteral("claude-1"));
  EXPECT_EQ(vm.visibleAISnapshots().size(), 1u);
  settings.aiUsageEnabled = false;
  EXPECT_FALSE(vm.idleAIHeadlineSnapshot());
  EXPECT_EQ(vm.activeIdleContent(), IdlePillContent::nothing);
}
