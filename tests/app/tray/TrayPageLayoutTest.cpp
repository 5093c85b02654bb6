/*
 * Checks the tray page's layout and tile menu as plain values, without a widget.
 * TrayPageLayout::make turns items, sort order, notice flag, size and scroll offset into
 * rectangles and visibility flags, and trayTileMenu turns one item into menu entries.
 */
#include "Zazur/tray/TrayPageLayout.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {
TrayItem item(const QString& name, TrayItemKind kind, std::int64_t bytes = 1) {
  return TrayItem{QUuid::createUuid(), name, name, bytes, QDateTime::currentDateTimeUtc(), kind};
}
// Separators appear as a dash, so the comparison also covers where they stand.
QStringList titles(const std::vector<TrayTileMenuEntry>& menu) {
  QStringList out;
  for (const auto& e : menu) out << (e.action == TrayTileMenuEntry::Action::separator ? "—" : e.title);
  return out;
}
}  // namespace

TEST(TrayPageLayout, EmptyTrayShowsTitleAndEmptyStateOnly) {
  const auto l = TrayPageLayout::make({}, TrayOrganization::recent, true, {348, 110});
  EXPECT_TRUE(l.showsEmptyState);
  EXPECT_FALSE(l.showsControls);
  EXPECT_TRUE(l.showsNotice);
  EXPECT_GT(l.notice.left(), l.title.right());
  EXPECT_TRUE(l.tiles.empty());
}

TEST(TrayPageLayout, TilesFollowTheChosenOrderAndScroll) {
  // Given smallest first, so the expected order can only come from sorting by size, largest first.
  const std::vector<TrayItem> items = {item("small", TrayItemKind::other, 1), item("big", TrayItemKind::other, 9)};
  const auto l = TrayPageLayout::make(items, TrayOrganization::size, false, {348, 110}, 20);
  EXPECT_TRUE(l.showsControls);
  EXPECT_FALSE(l.showsEmptyState);
  ASSERT_EQ(l.tiles.size(), 2u);
  EXPECT_EQ(l.tiles[0].item.displayName, "big");
  // The scroll offset of 20 moves the first tile to -20. The content width ignores it: two tiles
  // of 64 and a gap of 10 make 138.
  EXPECT_EQ(l.tiles[0].image, QRectF(-20, l.tiles[0].image.top(), 64, 64));
  EXPECT_EQ(l.tiles[1].image.left() - l.tiles[0].image.right(), 10);
  EXPECT_EQ(l.contentWidth, 138);
  EXPECT_LT(l.sortButton.right(), l.clearButton.left());
}

TEST(TrayPageLayout, ContextMenuOffersConversionsOnlyForImagesAndMovies) {
  EXPECT_EQ(titles(trayTileMenu(item("Photos", TrayItemKind::folder))),
            (QStringList{"Abrir", "Mostrar no gerenciador de arquivos", "—", "Remover"}));
  const auto image = trayTileMenu(item("a.png", TrayItemKind::image));
  EXPECT_EQ(titles(image), (QStringList{"Abrir", "Mostrar no gerenciador de arquivos", "Converter para", "—", "Remover"}));
  // A PNG is offered JPEG and HEIC but not its own format. The movie below likewise gets only MP4,
  // and its upper-case extension makes no difference.
  EXPECT_EQ(image[2].formats, (std::vector<ConvertibleFormat>{ConvertibleFormat::jpeg, ConvertibleFormat::heic}));
  EXPECT_EQ(trayTileMenu(item("c.MOV", TrayItemKind::movie))[2].formats, std::vector<ConvertibleFormat>{ConvertibleFormat::mp4});
}
