/*
 * Works out where the tray page's parts go and which entries a tile's menu has, as plain data with
 * no painter or widget involved. The view asks for a new layout whenever it paints or handles a
 * mouse or wheel event, so drawing and hit testing use the same frames.
 */
#include "Zazur/tray/TrayPageLayout.h"

namespace zazur {

TrayPageLayout TrayPageLayout::make(const std::vector<TrayItem>& items, TrayOrganization organization,
                                    bool noticeVisible, QSizeF size, double scrollOffset) {
  TrayPageLayout l;
  const double w = size.width();
  l.title = QRectF(0, 0, 60, headerHeight);
  l.showsNotice = noticeVisible;
  if (noticeVisible) l.notice = QRectF(l.title.right() + 8, 0, 130, headerHeight);
  // The buttons are placed from the right edge: at width 300, "Limpar" starts at 256 and the
  // 18-wide sort button at 230.
  l.showsControls = !items.empty();
  if (l.showsControls) {
    l.clearButton = QRectF(w - 44, 0, 44, headerHeight);
    l.sortButton = QRectF(l.clearButton.left() - 8 - headerHeight, 0, headerHeight, headerHeight);
  }
  const QRectF content(0, headerHeight + 6, w, std::max(0.0, size.height() - headerHeight - 6));
  if (items.empty()) {
    l.showsEmptyState = true;
    l.emptyState = content;
    return l;
  }
  // Image, gap and name line: 64 + 3 + 14 = 81. The row is centred below the header, and a page
  // too low for it keeps the row at the content's top.
  const double tileHeight = tileSide + 3 + 14;
  const double top = content.top() + std::max(0.0, (content.height() - tileHeight) / 2);
  double x = -scrollOffset;
  for (const TrayItem& item : Tray::sorted(items, organization)) {
    l.tiles.push_back({item, QRectF(x, top, tileSide, tileSide), QRectF(x, top + tileSide + 3, tileSide, 14)});
    x += tileSide + tileSpacing;
  }
  // The last tile has no spacing after it: three tiles give 3 × 74 − 10 = 212. The empty tray has
  // returned before this, so the width never goes negative.
  l.contentWidth = double(items.size()) * (tileSide + tileSpacing) - tileSpacing;
  return l;
}

std::vector<TrayTileMenuEntry> trayTileMenu(const TrayItem& item) {
  using A = TrayTileMenuEntry::Action;
  std::vector<TrayTileMenuEntry> out = {{A::open, QStringLiteral("Abrir"), {}},
                                        {A::reveal, QStringLiteral("Mostrar no gerenciador de arquivos"), {}}};
  const auto targets = convertible::targets(item.kind, Tray::pathExtension(item.storedName));
  if (!targets.empty()) out.push_back({A::convert, QStringLiteral("Converter para"), targets});
  out.push_back({A::separator, {}, {}});
  out.push_back({A::remove, QStringLiteral("Remover"), {}});
  return out;
}

}  // namespace zazur
