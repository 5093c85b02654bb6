/*
 * Tests the layout functions that turn a view state into sizes, colours, symbols and texts,
 * without a window or a model. A test fills a NotchViewState by hand with the fields that matter,
 * passes it on with a notch size or screen, and reads the returned values. Many tests change one
 * field and lay out again, so earlier settings stay in force until the state is replaced. Expected
 * texts are in Portuguese, as the user sees them.
 */
#include "Zazur/notch/CollapsedNotchLayout.h"
#include "Zazur/notch/ExpandedNotchLayout.h"
#include "Zazur/notch/NotchRootLayout.h"
#include "Zazur/notch/SliderHUDLayout.h"
#include "Zazur/notch/UpdatePromptLayout.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// A notch of 200 by 32 is the base for the sums below; a false hasNotch describes a display
// without camera housing.
NotchScreen screen200(std::uint32_t id = 1, bool hasNotch = true) { return NotchScreen{QSizeF(200, 32), hasNotch, id}; }

// Sets the two overlay fields so that they agree: activeOverlay holds the event in either style,
// while notchOverlay stays empty for volume or brightness in the edge style. A battery event
// reaches notchOverlay even in the edge style.
NotchViewState collapsedWith(std::optional<OverlayEvent> overlay, HUDStyle style = HUDStyle::notch) {
  NotchViewState s;
  s.hudStyle = style;
  s.activeOverlay = overlay;
  const bool edgeSlider =
      style == HUDStyle::edge && overlay && (overlay->is<OverlayEvent::Volume>() || overlay->is<OverlayEvent::Brightness>());
  if (!edgeSlider) s.notchOverlay = overlay;
  return s;
}

}  // namespace

TEST(NotchRootLayout, PillSizesAndRadii) {
  NotchViewState s;
  // Applied on both sides: 200 + 2 × 40 = 280.
  s.collapsedSideWidth = 40;
  auto l = layoutNotchRoot(s, screen200());
  EXPECT_EQ(l.content, NotchContent::collapsed);
  EXPECT_EQ(l.pillSize, QSizeF(280, 32));
  EXPECT_EQ(l.cornerRadius, 10);
  EXPECT_FALSE(l.isLiquidSurface);  // the collapsed pill is never glass
  s.roundBottomCorners = false;
  // Switching the rounding off gives 5 in either form, in place of 10 here and 18 for the slider.
  EXPECT_EQ(layoutNotchRoot(s, screen200()).cornerRadius, 5);

  // In-notch slider: max(w + 128, 320) × (h + 40), glass.
  s = collapsedWith(OverlayEvent::Volume{0.5, false});
  l = layoutNotchRoot(s, screen200());
  EXPECT_EQ(l.content, NotchContent::slider);
  EXPECT_EQ(l.pillSize, QSizeF(328, 72));
  EXPECT_EQ(l.cornerRadius, 18);
  EXPECT_TRUE(l.isLiquidSurface);
  s.roundBottomCorners = false;
  EXPECT_EQ(layoutNotchRoot(s, screen200()).cornerRadius, 5);
  // 180 + 128 is 308, so the minimum of 320 applies.
  EXPECT_EQ(layoutNotchRoot(s, NotchScreen{QSizeF(180, 32), true, 1}).pillSize.width(), 320);

  // The edge style never grows the pill.
  s = collapsedWith(OverlayEvent::Volume{0.5, false}, HUDStyle::edge);
  EXPECT_EQ(layoutNotchRoot(s, screen200()).content, NotchContent::collapsed);
  // Only volume and brightness become the slider.
  s = collapsedWith(OverlayEvent::Battery{PowerStatus{50, false, false}});
  EXPECT_EQ(layoutNotchRoot(s, screen200()).content, NotchContent::collapsed);

  s = NotchViewState();
  s.isExpanded = true;
  // The callback gets the notch height, 32, and so returns 32 + 162 = 194.
  s.expandedPillSize = [](double h) { return QSizeF(376, h + 162); };
  l = layoutNotchRoot(s, screen200());
  EXPECT_EQ(l.pillSize, QSizeF(376, 194));
  EXPECT_EQ(l.cornerRadius, 24);
}

TEST(NotchRootLayout, ExpansionBelongsToTheActiveScreen) {
  NotchViewState s;
  s.isExpanded = true;
  // The screen whose id matches shows the expansion, and the same state stays collapsed on another
  // one; without an active id the expansion is not tied to a screen.
  s.activeScreenID = 2;
  EXPECT_FALSE(layoutNotchRoot(s, screen200(1)).isExpanded);
  EXPECT_TRUE(layoutNotchRoot(s, screen200(2)).isExpanded);
  s.activeScreenID.reset();
  EXPECT_TRUE(layoutNotchRoot(s, screen200(1)).isExpanded);
}

TEST(NotchRootLayout, SurfaceAndCapByPlayerStyle) {
  NotchViewState s;
  s.isExpanded = true;
  s.page = ExpandedPage::player;
  // classic and glass leave 52 points below the cap, 154 − 102, while fullArt has 16 more than the
  // notch's 32. The surface is a separate choice: classic is not liquid although its cap equals
  // that of glass.
  struct Case {
    PlayerStyle style;
    bool liquid;
    double cap;  // for a pill 154 high
  } cases[] = {{PlayerStyle::classic, false, 102}, {PlayerStyle::fullArt, true, 48}, {PlayerStyle::glass, true, 102}};
  for (const auto& c : cases) {
    s.playerStyle = c.style;
    const auto l = layoutNotchRoot(s, screen200());
    EXPECT_TRUE(l.isShowingExpandedPlayer);
    EXPECT_EQ(l.isLiquidSurface, c.liquid) << rawValue(c.style).toStdString();
    EXPECT_EQ(l.blackCapHeight(154), c.cap) << rawValue(c.style).toStdString();
  }
  // Never shorter than the notch, never taller than the pill.
  s.playerStyle = PlayerStyle::glass;
  EXPECT_EQ(layoutNotchRoot(s, screen200()).blackCapHeight(60), 32);
  // Where the two limits conflict the pill wins: the notch asks for 32, but the pill is only 20
  // high.
  EXPECT_EQ(layoutNotchRoot(s, screen200()).blackCapHeight(20), 20);
  // A prompt or a card on the player page: the surface follows liquidGlassNotch.
  s.updatePromptVersion = QStringLiteral("2.0");
  // playerStyle is still glass, which gave a liquid surface on the player page, so the false
  // result below shows that the prompt takes the decision away from the player style.
  s.liquidGlassNotch = false;
  auto l = layoutNotchRoot(s, screen200());
  EXPECT_FALSE(l.isShowingExpandedPlayer);
  EXPECT_FALSE(l.isLiquidSurface);
  // The cap is 32 + 16 = 48, not the 80 that leaving 52 points of 132 would give.
  EXPECT_EQ(l.blackCapHeight(132), 48);
}

TEST(NotchRootLayout, PillWithoutHousingHidesWhenEmpty) {
  // An empty pill is invisible only on a screen without housing, and there collapsed content or
  // expansion alone is enough to bring it back. With a housing it stays opaque even when empty.
  NotchViewState s;
  EXPECT_EQ(layoutNotchRoot(s, screen200(1, false)).morphOpacity, 0);
  s.hasCollapsedContent = true;
  EXPECT_EQ(layoutNotchRoot(s, screen200(1, false)).morphOpacity, 1);
  s.hasCollapsedContent = false;
  s.isExpanded = true;
  EXPECT_EQ(layoutNotchRoot(s, screen200(1, false)).morphOpacity, 1);
  EXPECT_EQ(layoutNotchRoot(NotchViewState(), screen200(1, true)).morphOpacity, 1);
  EXPECT_EQ(glassHideDelay(true), 0.25);
  EXPECT_EQ(glassHideDelay(false), 0.4);
}

TEST(CollapsedNotchLayout, EventsMusicAndIdleContent) {
  using Kind = CollapsedSide::Kind;
  // A battery event: its symbol tinted, its text on the right.
  auto s = collapsedWith(OverlayEvent::Battery{PowerStatus{15, false, false}});
  s.overlayTint = QColor(255, 214, 10);
  auto l = layoutCollapsedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.leading.kind, Kind::symbol);
  // A level of 15 is shown with the 25 percent symbol; the exact number is in the text.
  EXPECT_EQ(l.leading.symbolName, QStringLiteral("battery.25percent"));
  EXPECT_EQ(l.leading.color, QColor(255, 214, 10));
  EXPECT_EQ(l.trailing.kind, Kind::text);
  EXPECT_EQ(l.trailing.text, QStringLiteral("15%"));
  EXPECT_EQ(l.trailing.trailingPadding, 10);

  // Volume in the notch: a capsule on the right.
  s = collapsedWith(OverlayEvent::Volume{0.4, false});
  l = layoutCollapsedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.trailing.kind, Kind::capsule);
  EXPECT_EQ(l.trailing.height, 4);
  EXPECT_EQ(l.accessibilityLabel, QStringLiteral("Volume"));

  // AirPods without a summary level fall to the presentation's text.
  AirPodsBattery buds;
  buds.deviceName = QStringLiteral("Fones");
  buds.model = HeadphoneModel::airPods3;
  s = collapsedWith(OverlayEvent::AirPods{buds});
  l = layoutCollapsedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.leading.kind, Kind::headphoneGlyph);
  EXPECT_EQ(l.leading.symbolName, QStringLiteral("airpods.gen3"));
  EXPECT_EQ(l.leading.size, 22);
  EXPECT_EQ(l.trailing.kind, Kind::text);
  // Two buds make one figure: the lower level, 40, speaks for the pair, and the text gives way to
  // a battery row.
  buds.left = 60;
  buds.right = 40;
  s = collapsedWith(OverlayEvent::AirPods{buds});
  l = layoutCollapsedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.trailing.kind, Kind::batteryRow);
  EXPECT_EQ(l.trailing.level, 40);

  // Music without artwork: placeholder and a white waveform.
  NotchViewState m;
  NowPlaying np;
  np.track = Track{QStringLiteral("Faixa"), QStringLiteral("Artista"), QString(), 100};
  np.state = PlaybackState::paused;
  m.nowPlaying = np;
  m.showsMusic = true;
  // Red is set so that the white waveform below proves the colour is ignored without artwork.
  m.artworkColor = Qt::red;
  l = layoutCollapsedNotch(m, QSizeF(200, 32));
  EXPECT_EQ(l.leading.kind, Kind::artwork);
  EXPECT_EQ(l.leading.size, 22);
  EXPECT_EQ(l.trailing.kind, Kind::waveform);
  EXPECT_EQ(l.trailing.color, QColor(Qt::white));
  EXPECT_EQ(l.accessibilityLabel, QStringLiteral("Pausado Faixa, de Artista"));

  // showsMusic without a reading: the leading side falls to the idle rules.
  m.nowPlaying.reset();
  l = layoutCollapsedNotch(m, QSizeF(200, 32));
  EXPECT_EQ(l.leading.kind, Kind::nothing);
  EXPECT_EQ(l.trailing.kind, Kind::waveform);
  EXPECT_EQ(l.accessibilityLabel, QStringLiteral("Zazur"));
}

TEST(CollapsedNotchLayout, IdleWeatherAndAIUsage) {
  using Kind = CollapsedSide::Kind;
  NotchViewState s;
  s.activeIdleContent = IdlePillContent::weather;
  auto l = layoutCollapsedNotch(s, QSizeF(200, 32));  // no weather yet
  EXPECT_EQ(l.leading.kind, Kind::nothing);
  EXPECT_EQ(l.trailing.kind, Kind::nothing);
  EXPECT_EQ(l.accessibilityLabel, QStringLiteral("Zazur"));
  // Halves round away from zero: −0.5 becomes −1 in both the text and the spoken label.
  s.weather = NotchWeather{-0.5, WeatherCondition::fog, false};
  l = layoutCollapsedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.leading.symbolName, QStringLiteral("cloud.fog.fill"));
  EXPECT_TRUE(l.leading.multicolor);
  EXPECT_EQ(l.trailing.text, QStringLiteral("-1°"));
  EXPECT_EQ(l.trailing.trailingPadding, 8);
  EXPECT_EQ(l.accessibilityLabel, QStringLiteral("Clima, -1 graus, Neblina"));

  s = NotchViewState();
  s.activeIdleContent = IdlePillContent::aiUsage;
  NotchAIHeadline ai;
  ai.displayName = QStringLiteral("Codex");
  ai.isStale = true;
  s.idleAIHeadline = ai;
  // The headline carries no usage figure, so the text is a dash, the ring has no fraction, and the
  // label ends right after the name and a space. Being stale shows as dimming.
  l = layoutCollapsedNotch(s, QSizeF(200, 26));
  EXPECT_EQ(l.leading.kind, Kind::aiRing);
  EXPECT_EQ(l.leading.size, 18);  // a low pill keeps the ring at 18
  EXPECT_EQ(l.leading.lineWidth, 2.2);
  EXPECT_TRUE(l.leading.dimmed);
  EXPECT_FALSE(l.leading.fraction);
  EXPECT_EQ(l.trailing.text, QStringLiteral("—"));
  EXPECT_EQ(l.trailing.trailingPadding, 6);
  EXPECT_EQ(l.accessibilityLabel, QStringLiteral("Consumo de IA, Codex "));
}

TEST(ExpandedNotchLayout, HostDotsAndUpdateButton) {
  NotchViewState s;
  s.availablePages = {ExpandedPage::player, ExpandedPage::weather, ExpandedPage::tray};
  // tray is third in availablePages, so dots[2] is the wide one at 14, while the first stays at 4.
  s.page = ExpandedPage::tray;
  s.availableUpdate = QStringLiteral("2.1");
  s.expandedPillSize = [](double) { return QSizeF(640, 200); };
  auto l = layoutExpandedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.host, ExpandedHost::page);
  EXPECT_EQ(l.identity, QStringLiteral("tray"));
  EXPECT_EQ(l.topStripHeight, 30);
  ASSERT_EQ(l.dots.size(), 3u);
  EXPECT_EQ(l.dots[2].width, 14);
  EXPECT_EQ(l.dots[2].opacity, 0.85);
  EXPECT_EQ(l.dots[0].width, 4);
  EXPECT_EQ(l.dots[2].label, QStringLiteral("Bandeja de arquivos"));
  EXPECT_TRUE(l.showsUpdateButton);
  // Each side of the notch has (640 − 200) / 2 = 220; the button may take 15 less.
  EXPECT_EQ(l.updateButtonMaxWidth, 205);

  // A card replaces the page: no dots, no button, drags do nothing.
  s.accessoryCard = NotchCard{QStringLiteral("AirPods"), QStringLiteral("Conectado")};
  // page and availableUpdate are still set, so the card alone takes away dots and button.
  l = layoutExpandedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.host, ExpandedHost::accessoryCard);
  EXPECT_EQ(l.identity, QStringLiteral("card-AirPods-Conectado"));
  EXPECT_FALSE(l.showsDots);
  EXPECT_FALSE(l.showsUpdateButton);
  EXPECT_FALSE(dragMovesToNextPage(l, QPointF(80, 5)));

  s.updatePromptVersion = QStringLiteral("2.1");
  // The card is still set as well: the prompt ranks above it.
  l = layoutExpandedNotch(s, QSizeF(200, 32));
  EXPECT_EQ(l.host, ExpandedHost::updatePrompt);
  EXPECT_FALSE(l.acceptsDrops);

  // One page: no dots, but a drag still moves.
  NotchViewState one;
  one.availablePages = {ExpandedPage::player};
  l = layoutExpandedNotch(one, QSizeF(200, 32));
  EXPECT_FALSE(l.showsDots);
  // Either direction counts as long as the sideways part outweighs the vertical one; (10, 40) is
  // mostly vertical and is ignored.
  EXPECT_TRUE(dragMovesToNextPage(l, QPointF(-40, 10)));
  EXPECT_TRUE(dragMovesToNextPage(l, QPointF(40, 10)));
  EXPECT_FALSE(dragMovesToNextPage(l, QPointF(10, 40)));
  one.fileTrayEnabled = false;
  EXPECT_FALSE(acceptsFileDrop(one));
}

TEST(SliderHUDLayout, PercentAndLabel) {
  // Halves round up, so 0.125 gives 13 percent while 0.12 gives 12, and a missing fraction reads
  // as 0.
  struct Case {
    std::optional<double> fraction;
    long long percent;
  } cases[] = {{0.5, 50}, {0.125, 13}, {0.12, 12}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    const auto l = layoutSliderHUD(OverlayPresentation(QStringLiteral("sun.max.fill"), c.fraction, {}, QStringLiteral("Brilho")),
                                   HUDLabel::icon);
    EXPECT_EQ(l.percent, c.percent);
    EXPECT_EQ(l.spokenValue, QString::number(c.percent) + QStringLiteral(" por cento"));
  }
  // Mute overrides the level: 0.7 is shown as 0, with the name and symbol of silence.
  const auto muted = layoutSliderHUD(OverlayPresentation(OverlayEvent::Volume{0.7, true}), HUDLabel::name);
  EXPECT_TRUE(muted.showsName);
  EXPECT_EQ(muted.name, QStringLiteral("Som mudo"));
  EXPECT_EQ(muted.fraction, 0);
  EXPECT_EQ(muted.symbolName, QStringLiteral("speaker.slash.fill"));
}

TEST(UpdatePromptTexts, MessageFollowsTheDownload) {
  const QString available = QStringLiteral("A versão 2.0 está disponível para baixar e instalar.");
  EXPECT_EQ(UpdatePromptTexts::message(QStringLiteral("2.0"), std::nullopt), available);
  // An older downloaded version does not count; the text changes to ready once the downloaded
  // version equals the offered one.
  EXPECT_EQ(UpdatePromptTexts::message(QStringLiteral("2.0"), QStringLiteral("1.9")), available);
  EXPECT_EQ(UpdatePromptTexts::message(QStringLiteral("2.0"), QStringLiteral("2.0")),
            QStringLiteral("A versão 2.0 está pronta. O Zazur fecha e reabre sozinho em segundos."));
  EXPECT_EQ(UpdateButtonTexts::tooltip(QStringLiteral("2.0")),
            QStringLiteral("Zazur 2.0 disponível: clique para ver as novidades e instalar"));
  EXPECT_EQ(UpdateButtonTexts::accessibilityLabel(QStringLiteral("2.0")), QStringLiteral("Atualizar para a versão 2.0"));
}
