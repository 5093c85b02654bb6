/*
 * Checks the lock screen's arithmetic by calling its functions directly with sizes, readings and
 * statuses and comparing the numbers, texts and choices that come back; no widget is built. Many
 * cases sit on both sides of a limit, so a changed constant in the layout code means working out
 * the expected values again. The later tests do the same for the status pills and for the choice
 * of display, over simulated screens. The tests keep no common state and can run in any order.
 */
#include "Zazur/lockscreen/LockScreenDisplay.h"
#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/lockscreen/StatusWidgetsRow.h"

#include <gtest/gtest.h>

using namespace zazur;
namespace L = zazur::LockScreenLayouts;

namespace {

// Compares with a small tolerance, since products such as 0.28 × 982 are not exact in binary.
void expectRect(const QRectF& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.x(), x, 1e-6);
  EXPECT_NEAR(r.y(), y, 1e-6);
  EXPECT_NEAR(r.width(), w, 1e-6);
  EXPECT_NEAR(r.height(), h, 1e-6);
}

// The position holds for the moment `at`; a playing track's present position is counted on from
// there.
NowPlaying reading(double position, double duration, PlaybackState state, const QDateTime& at) {
  NowPlaying np;
  np.track = {QStringLiteral("Águas de Março"), QStringLiteral("Elis"), {}, duration};
  np.state = state;
  np.position = position;
  np.observedAt = at;
  return np;
}

}  // namespace

// On 982 points the band runs from 0.28 × 982 = 274.96 to 0.73 × 982 = 716.86, which leaves 441.9.
// The width stops at 1100 and is centred: (1512 − 1100) / 2 = 206.
TEST(LockScreenLayouts, BandSitsBetweenTheLiftAndSeventyThreePercent) {
  expectRect(L::bandFrame({0, 0, 1512, 982}), 206, 274.96, 1100, 441.9);
  // The 230-point floor on a lower screen; every wide screen gets 1100.
  expectRect(L::bandFrame({0, 0, 1280, 800}), 90, 230, 1100, 354);
  // Below the 1100 limit the band keeps 48 points free on each side: 1000 − 96 = 904. The screen's
  // own origin, 1512, is added to x, as on a second display. The height is 0.73 × 600 − 230 = 208.
  expectRect(L::bandFrame({1512, 0, 1000, 600}), 1512 + 48, 230, 904, 208);
}

// The rectangle ends at y = 982, so y grows upwards here and the top of the screen is the largest
// value. Scale 2 makes half a point the smallest step.
TEST(LockScreenLayouts, ClockRectCoversTheTopOfTheScreenOnWholePixels) {
  const QRectF r = L::clockRect({0, 0, 1512, 982}, 2);
  EXPECT_NEAR(r.top() + r.height(), 982, 1e-9);
  EXPECT_NEAR(r.x(), 287.5, 1e-9);  // 756 − 468.72 on the nearest half point
  // The edges are rounded, not the width: the right one, 756 + 468.72 = 1224.72, goes to 1224.5,
  // and 1224.5 − 287.5 = 937. Rounding 937.44 itself would give 937.5.
  EXPECT_NEAR(r.width(), 937, 1e-9);
  EXPECT_NEAR(r.height(), 265.0, 1e-9);  // 0.27 × 982 = 265.14
  EXPECT_NEAR(r.center().x(), 756, 0.5);
}

TEST(LockScreenLayouts, IslandLyricsRoomAndScale) {
  struct Case {
    double band, room;
    bool lyricsArea;
  };
  // The island with lyrics needs 266 points besides their room: 354 − 266 = 88. The room stops at
  // 132, although 441.9 would leave 175.9, and the lyrics area needs at least 60, so one point
  // less of band drops it.
  for (const auto& c : {Case{441.9, 132, true}, Case{354, 88, true}, Case{326, 60, true}, Case{325, 59, false}}) {
    EXPECT_NEAR(L::islandLyricsRoom(c.band), c.room, 1e-9) << c.band;
    EXPECT_EQ(L::islandShowsLyricsArea(L::islandLyricsRoom(c.band)), c.lyricsArea) << c.band;
  }
  // The island shrinks only when the band is lower than its content, 266 points with the lyrics
  // area and 60 without; it never grows past 1.
  EXPECT_EQ(L::islandScale(441.9, true), 1);
  EXPECT_NEAR(L::islandScale(200, true), 200.0 / 266, 1e-12);
  EXPECT_EQ(L::islandScale(200, false), 1);
  EXPECT_NEAR(L::islandScale(50, false), 50.0 / 60, 1e-12);
}

TEST(LockScreenLayouts, EnlargedCoverCardAndLyrics) {
  struct Case {
    QSizeF size;
    bool card, lyrics;
    double cover, cardWidth, lyricsWidth;
  };
  // The cover stops at 380. Beside lyrics it takes at most 0.4 of the width: 0.4 × 800 = 320, and
  // the lyrics get 800 − 320 − 64 = 416, up to 560. In the last case the card's 224 points and the
  // gap of 64 already exceed the width of 250, so the lyrics get 0 and not a negative width.
  for (const auto& c : {
           Case{{1200, 900}, false, false, 380, 0, 0},
           Case{{1200, 140}, false, false, 120, 0, 0},
           Case{{1200, 400}, true, false, 198, 224, 0},
           Case{{800, 900}, false, true, 320, 0, 416},
           Case{{2000, 900}, false, true, 380, 0, 560},
           Case{{250, 900}, false, true, 100, 0, 86},
           Case{{250, 900}, true, true, 100, 224, 0},
       }) {
    const auto l = L::expandedLayout(c.size, c.card, c.lyrics);
    EXPECT_NEAR(l.coverSide, c.cover, 1e-9) << c.size.width() << "x" << c.size.height();
    EXPECT_NEAR(l.cardWidth, c.cardWidth, 1e-9);
    EXPECT_NEAR(l.lyricsWidth, c.lyricsWidth, 1e-9);
  }
}

// The column needs 186.8 points of height besides the artwork. So 400 gives 400 − 186.8 = 213.2,
// while 600 would give 413.2 and stops at 340.
TEST(LockScreenLayouts, PlayerColumnsShrinkOnlyBelowTheSmallestArtwork) {
  const auto tall = L::playerColumns({1100, 600}, false);
  EXPECT_EQ(tall.artworkSide, 340);
  EXPECT_EQ(tall.scale, 1);
  const auto mid = L::playerColumns({1100, 400}, true);
  EXPECT_NEAR(mid.artworkSide, 213.2, 1e-9);
  EXPECT_NEAR(mid.lyricsWidth, 560, 1e-9);  // capped
  EXPECT_EQ(mid.spacing, 72);
  // A 200-point panel with the status row leaves 148 for the player.
  const auto low = L::playerColumns({1100, 148}, false);
  // The artwork does not go below 120. The column then needs 120 + 186.8 = 306.8 points, and the
  // whole of it is scaled to fit 148, its width included.
  EXPECT_EQ(low.artworkSide, 120);
  EXPECT_NEAR(low.scale, 148 / 306.8, 1e-12);
  EXPECT_NEAR(low.columnWidth, 120 * 148 / 306.8, 1e-9);
  // A very narrow panel gives the lyrics no width rather than a negative one.
  EXPECT_EQ(L::playerColumns({200, 600}, true).lyricsWidth, 0);
  // The font size is held between 22 and 34 at narrow and wide columns.
  EXPECT_EQ(L::lyricsFontSize(200), 22);
  EXPECT_EQ(L::lyricsFontSize(1000), 34);
}

// The card adds 64 points around its content: 300 − 64 = 236. The content stops at the full player
// height, 340 + 186.8 = 526.8.
TEST(LockScreenLayouts, GlassCardOffsetAndTint) {
  const auto full = L::glassCard(300, 1);
  EXPECT_NEAR(full.inner, 236, 1e-9);
  EXPECT_NEAR(full.height, 300, 1e-9);
  EXPECT_EQ(full.offsetY, 0);  // no free room: the offset does nothing
  const auto top = L::glassCard(700, 1);
  EXPECT_NEAR(top.inner, 526.8, 1e-9);
  // The card is 526.8 + 64 = 590.8 high, so 109.2 points are free. A setting of 1 moves it by half
  // of that, 54.6, and the negative sign means up. Settings beyond 1 or −1 are held there, so the
  // card stays inside its panel.
  EXPECT_NEAR(top.offsetY, -54.6, 1e-9);
  EXPECT_NEAR(L::glassCard(700, 5).offsetY, -54.6, 1e-9);
  EXPECT_NEAR(L::glassCard(700, -5).offsetY, 54.6, 1e-9);
  EXPECT_EQ(L::glassCardTint(0), 0);
  // The tint is 0.6 of the setting, which is first held to at most 1: 0.35 × 0.6 = 0.21.
  EXPECT_NEAR(L::glassCardTint(0.35), 0.21, 1e-12);
  EXPECT_NEAR(L::glassCardTint(2), 0.6, 1e-12);
}

TEST(LockScreenLayouts, ScrubberReadsThePositionAtTheRedraw) {
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  // Paused, so the 30 seconds since the observation do not count: 210 − 65 = 145 seconds remain,
  // or 2:25.
  auto r = L::scrubberReading(reading(65, 210, PlaybackState::paused, t0), t0.addSecs(30), std::nullopt);
  EXPECT_EQ(r.accessibilityValue, "1:05 de 3:30");
  EXPECT_EQ(r.remaining, "-2:25");
  // Playing advances, capped at the duration.
  r = L::scrubberReading(reading(200, 210, PlaybackState::playing, t0), t0.addSecs(30), std::nullopt);
  EXPECT_EQ(r.position, 210);
  EXPECT_EQ(r.remaining, "-0:00");
  // An observation in the future adds nothing.
  r = L::scrubberReading(reading(10, 210, PlaybackState::playing, t0.addSecs(5)), t0, std::nullopt);
  EXPECT_EQ(r.position, 10);
  // A drag follows the pointer; no duration: nothing to seek, elapsed still counts.
  r = L::scrubberReading(reading(10, 200, PlaybackState::playing, t0), t0, 0.25);
  EXPECT_EQ(r.position, 50);
  r = L::scrubberReading(reading(10, 0, PlaybackState::playing, t0), t0.addSecs(3), std::nullopt);
  EXPECT_FALSE(r.isSeekable);
  EXPECT_EQ(r.fraction, 0);
  EXPECT_EQ(r.elapsed, "0:13");
  // A pointer dragged past either end of the 200-point track stays at that end.
  EXPECT_EQ(L::scrubberFraction(-40, 200), 0);
  EXPECT_EQ(L::scrubberFraction(250, 200), 1);
}

// The artist is trimmed, and the default player is not named. Another player or a source name
// follows after a dash, and the dash goes when the artist is empty.
TEST(LockScreenLayouts, TitleBlockSubtitle) {
  NowPlaying music;
  music.track.artist = QStringLiteral("  Elis Regina\n");
  EXPECT_EQ(L::titleBlockSubtitle(music), "Elis Regina");
  NowPlaying spotify = music;
  spotify.player = MediaPlayer::spotify;
  EXPECT_EQ(L::titleBlockSubtitle(spotify), "Elis Regina — Spotify");
  spotify.track.artist.clear();
  EXPECT_EQ(L::titleBlockSubtitle(spotify), "Spotify");
  NowPlaying other = music;
  other.sourceName = QStringLiteral("Rádio");
  EXPECT_EQ(L::titleBlockSubtitle(other), "Elis Regina — Rádio");
}

TEST(LockScreenLayouts, BackdropBase) {
  using B = L::BackdropBase;
  NowPlaying withArt;
  withArt.artworkData = QByteArray("png");
  const NowPlaying noArt;
  struct Case {
    bool animated;
    std::optional<NowPlaying> np;
    bool visible;
    std::optional<double> luminance;
    B base;
  };
  // Artwork gets the gradient up to a luminance of 0.62 and nothing above it; an unknown luminance
  // counts as dark enough. Motion needs both the setting and artwork and ignores the luminance,
  // and without artwork the animated choice falls back to the gradient.
  for (const auto& c : {
           Case{false, withArt, true, 0.62, B::gradient},
           Case{false, withArt, true, 0.63, B::nothing},
           Case{false, withArt, true, std::nullopt, B::gradient},
           Case{true, withArt, true, 0.9, B::motion},
           Case{true, noArt, true, 0.2, B::gradient},
           Case{true, std::nullopt, true, 0.2, B::nothing},
           Case{false, withArt, false, 0.2, B::nothing},
       })
    EXPECT_EQ(L::backdropBase(c.animated, c.np, c.visible, c.luminance), c.base);
}

TEST(LockScreenLayouts, StatusRowPills) {
  using K = StatusPill::Kind;
  LockScreenStatus status;
  EXPECT_TRUE(StatusWidgetsRow::pills(nullptr, status, true).empty());
  // The symbol shows the nearest quarter: 12 / 25 = 0.48 rounds to 0 and 13 / 25 = 0.52 to 1, so
  // the limits lie between 12 and 13 and between 87 and 88. A plugged-in computer shows the bolt
  // at 40 percent.
  for (auto [percent, plugged, symbol] : std::vector<std::tuple<int, bool, QString>>{
           {12, false, "battery.0percent"}, {13, false, "battery.25percent"}, {87, false, "battery.75percent"},
           {88, false, "battery.100percent"}, {40, true, "bolt.fill"}}) {
    status.power = PowerStatus{percent, false, plugged};
    const auto pills = StatusWidgetsRow::pills(nullptr, status, true);
    ASSERT_EQ(pills.size(), 1u);
    EXPECT_EQ(pills[0].symbol, symbol);
    EXPECT_EQ(pills[0].text, QString::number(percent) + "%");
  }
  WeatherSnapshot weather;
  weather.temperature = -0.6;
  status.airPods = AirPodsBattery{QStringLiteral("AirPods"), 80, 35, 90, std::nullopt, HeadphoneModel::airPodsPro};
  status.isFocusActive = true;
  auto pills = StatusWidgetsRow::pills(&weather, status, true);
  // The power status left by the loop is still set, so the battery pill stands second, between the
  // weather and the headphones.
  ASSERT_EQ(pills.size(), 4u);
  // Rounded, not cut off: −0.6 becomes −1 and never "-0°".
  EXPECT_EQ(pills[0].text, "-1°");
  // The lower of the two earbuds, 80 and 35, is shown; the case's 90 is not.
  EXPECT_EQ(pills[2].text, "35%");
  EXPECT_EQ(pills[2].symbol, "airpodspro");
  EXPECT_EQ(pills[3].kind, K::focus);
  EXPECT_EQ(pills[3].text, "Foco");
  EXPECT_EQ(FocusWidget::subtitle, "Foco ativado");
  // Focus off by the setting; headphones reporting only their case.
  status.airPods = AirPodsBattery{QStringLiteral("AirPods"), std::nullopt, std::nullopt, 50, std::nullopt,
                                  HeadphoneModel::airPods};
  pills = StatusWidgetsRow::pills(nullptr, status, false);
  ASSERT_EQ(pills.size(), 1u);
  EXPECT_EQ(pills[0].kind, K::battery);
}

TEST(LockScreenDisplay, PrefersTheChosenThenTheBuiltInDisplay) {
  using platform::Screen;
  const Screen builtIn = Screen::builtInNotchDisplay(1);
  const Screen external = Screen::externalDisplay(2, {1512, 0, 1920, 1080});
  // The external display comes first in the list, so picking the built-in one cannot be a matter
  // of order.
  platform::SimulatedScreens screens({external, builtIn});
  EXPECT_EQ(LockScreenDisplay::screen({}, screens)->displayID, 1u);
  EXPECT_EQ(LockScreenDisplay::screen(external.uuid, screens)->displayID, 2u);
  // A display no longer connected, lid closed: the first with an identifier.
  platform::SimulatedScreens lidClosed({external});
  EXPECT_EQ(LockScreenDisplay::screen(QStringLiteral("GONE"), lidClosed)->displayID, 2u);
  // No identifiers at all: the first screen; no screens: none.
  Screen anonymous = external;
  anonymous.displayID.reset();
  platform::SimulatedScreens unnamed({anonymous});
  EXPECT_EQ(LockScreenDisplay::screen({}, unnamed)->frame, anonymous.frame);
  EXPECT_FALSE(LockScreenDisplay::screen({}, platform::SimulatedScreens(std::vector<Screen>{})).has_value());
  const auto options = LockScreenDisplay::options(screens);
  ASSERT_EQ(options.size(), 2u);
  // The options keep the order of the screens; the built-in display is not moved to the front.
  EXPECT_EQ(options[0].id, external.uuid);
}
