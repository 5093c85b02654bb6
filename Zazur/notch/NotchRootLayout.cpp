/*
 * Derives the root view's layout from the view state and one screen, without keeping anything
 * between calls. Expansion is settled first, since the surface, content, cap and visibility depend
 * on it; the expanded content wins over a slider, and the slider over the collapsed content.
 */
#include "Zazur/notch/NotchRootLayout.h"

#include "core/notch/NotchSizing.h"

#include <algorithm>

namespace zazur {

double NotchRootLayout::blackCapHeight(double p) const { return NotchCap::height(notchHeight, p, capCoversBelow); }

NotchRootLayout layoutNotchRoot(const NotchViewState& s, const NotchScreen& screen) {
  NotchRootLayout l;
  const double w = screen.notchSize.width(), h = screen.notchSize.height();
  l.notchHeight = h;
  // Without an active screen the expansion applies to every screen.
  l.isExpanded = s.isExpanded && (!s.activeScreenID || *s.activeScreenID == screen.screenID);
  if (s.hudStyle == HUDStyle::notch && s.activeOverlay &&
      (s.activeOverlay->is<OverlayEvent::Volume>() || s.activeOverlay->is<OverlayEvent::Brightness>()))
    l.sliderOverlay = s.activeOverlay;
  // An update prompt or accessory card takes the player's place.
  l.isShowingExpandedPlayer =
      l.isExpanded && s.page == ExpandedPage::player && !s.updatePromptVersion && !s.accessoryCard;
  if (l.isExpanded)
    l.isLiquidSurface = l.isShowingExpandedPlayer ? s.playerStyle != PlayerStyle::classic : s.liquidGlassNotch;
  else
    l.isLiquidSurface = l.sliderOverlay.has_value();

  if (l.isExpanded) {
    l.content = NotchContent::expanded;
    l.pillSize = s.expandedPillSize ? s.expandedPillSize(h) : QSizeF(348, h + 122);
    l.cornerRadius = 24;
  } else if (l.sliderOverlay) {
    l.content = NotchContent::slider;
    // A 200 × 32 notch gives 328 × 72; below a width of 192 the minimum of 320 applies.
    l.pillSize = QSizeF(std::max(w + 128, 320.0), h + 40);
    l.cornerRadius = s.roundBottomCorners ? 18 : 5;
  } else {
    l.content = NotchContent::collapsed;
    l.pillSize = QSizeF(w + 2 * s.collapsedSideWidth, h);
    l.cornerRadius = s.roundBottomCorners ? 10 : 5;
  }
  l.capCoversBelow = l.isShowingExpandedPlayer &&
                     (s.playerStyle == PlayerStyle::classic || s.playerStyle == PlayerStyle::glass);
  // Hidden only when closed, without a housing and without collapsed content.
  l.morphOpacity = screen.hasNotch || l.isExpanded || s.hasCollapsedContent ? 1 : 0;
  return l;
}

}  // namespace zazur
