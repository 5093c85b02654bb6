#pragma once
// The decisions of the expanded notch's page host: which view fills it (the
// update prompt, else an accessory card, else the current page), the page
// dots, the update button, page drags and file drops.

#include "Zazur/notch/NotchViewState.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace zazur {

enum class ExpandedHost { updatePrompt, accessoryCard, page };

struct PageDot {
  ExpandedPage page = ExpandedPage::player;
  bool isCurrent = false;
  double width = 4;     // 14 for the current page
  double opacity = 0.24;  // 0.85 for the current page
  QString label;
};

struct ExpandedLayout {
  static constexpr double sidePadding = 16;
  static constexpr double bottomPadding = 8;
  static constexpr double dragMinimum = 30;

  ExpandedHost host = ExpandedHost::page;
  ExpandedPage page = ExpandedPage::player;
  // A change of identity cross-fades the host.
  QString identity;
  double topStripHeight = 24;  // kept clear of the camera housing
  bool showsDots = false;
  std::vector<PageDot> dots;
  bool showsUpdateButton = false;
  double updateButtonMaxWidth = 0;
  bool acceptsDrops = false;
  bool dragsChangePage = false;
};

ExpandedLayout layoutExpandedNotch(const NotchViewState& state, QSizeF notchSize);

// The accessibility name of a page.
QString pageName(ExpandedPage page);
// The page's case name ("player", "aiUsage", "weather", "tray"): the host's
// identity for a page.
QString pageCaseName(ExpandedPage page);
std::optional<ExpandedPage> pageFromCaseName(const QString& name);

// Whether a finished drag of `translation` (at least the minimum movement)
// moves to the next page: mostly horizontal, in either direction.
bool dragMovesToNextPage(const ExpandedLayout& layout, QPointF translation);

// Whether a drop of files is taken: the tray is on and no update prompt shows.
bool acceptsFileDrop(const NotchViewState& state);

}  // namespace zazur
