/*
 * Decides what the open notch shows and accepts, as values computed afresh from the view state.
 * layoutExpandedNotch picks the host first, and the dots, the update button and page drags then
 * depend on whether that host is a page. The remaining functions translate pages to and from names
 * and judge a finished drag or a file drop.
 */
#include "Zazur/notch/ExpandedNotchLayout.h"

#include <algorithm>
#include <cmath>

namespace zazur {

QString pageName(ExpandedPage page) {
  switch (page) {
    case ExpandedPage::player: return QStringLiteral("Player");
    case ExpandedPage::aiUsage: return QStringLiteral("Consumo de IA");
    case ExpandedPage::weather: return QStringLiteral("Clima");
    case ExpandedPage::tray: return QStringLiteral("Bandeja de arquivos");
  }
  return {};
}

QString pageCaseName(ExpandedPage page) {
  switch (page) {
    case ExpandedPage::player: return QStringLiteral("player");
    case ExpandedPage::aiUsage: return QStringLiteral("aiUsage");
    case ExpandedPage::weather: return QStringLiteral("weather");
    case ExpandedPage::tray: return QStringLiteral("tray");
  }
  return {};
}

// Searches through pageCaseName instead of keeping a second table, so the two directions can't
// disagree. A page is found only if allExpandedPages lists it; an unknown name gives nothing.
std::optional<ExpandedPage> pageFromCaseName(const QString& name) {
  for (ExpandedPage p : allExpandedPages)
    if (pageCaseName(p) == name) return p;
  return std::nullopt;
}

bool acceptsFileDrop(const NotchViewState& s) { return s.fileTrayEnabled && !s.updatePromptVersion; }

ExpandedLayout layoutExpandedNotch(const NotchViewState& s, QSizeF notchSize) {
  ExpandedLayout l;
  const double w = notchSize.width(), h = notchSize.height();
  // A notch 32 high reserves 30, and one 20 high still reserves 24.
  l.topStripHeight = std::max(h - 2, 24.0);
  l.page = s.page;
  if (s.updatePromptVersion) {
    l.host = ExpandedHost::updatePrompt;
    l.identity = QString();
  } else if (s.accessoryCard) {
    l.host = ExpandedHost::accessoryCard;
    // Title and subtitle are part of the identity, so a card for another accessory counts as a new
    // host.
    l.identity = QStringLiteral("card-") + s.accessoryCard->title + QLatin1Char('-') + s.accessoryCard->subtitle;
  } else {
    l.host = ExpandedHost::page;
    l.identity = pageCaseName(s.page);
  }
  const bool plain = l.host == ExpandedHost::page;
  l.showsDots = plain && s.availablePages.size() > 1;
  if (l.showsDots) {
    for (ExpandedPage p : s.availablePages) {
      PageDot d;
      d.page = p;
      d.isCurrent = p == s.page;
      d.width = d.isCurrent ? 14 : 4;
      d.opacity = d.isCurrent ? 0.85 : 0.24;
      d.label = pageName(p);
      l.dots.push_back(d);
    }
  }
  l.showsUpdateButton = plain && s.availableUpdate.has_value();
  // The size function may be unset, and 348 then serves as the pill's width.
  const double W = s.expandedPillSize ? s.expandedPillSize(h).width() : 348;
  // The room on one side of the housing less margins of 10 and 5: a pill of 348 around a notch of
  // 200 leaves 74 - 15 = 59. A housing too wide for that gives 0, not a negative width.
  l.updateButtonMaxWidth = std::max(0.0, (W - w) * 0.5 - 10 - 5);
  l.acceptsDrops = acceptsFileDrop(s);
  l.dragsChangePage = plain;
  return l;
}

bool dragMovesToNextPage(const ExpandedLayout& l, QPointF t) {
  if (!l.dragsChangePage) return false;
  // The comparison is strict, so an exact diagonal doesn't change the page, while (40, -10) and
  // (-40, 10) both do.
  return std::abs(t.x()) > std::abs(t.y());
}

}  // namespace zazur
