#pragma once
// What the tray page of the open notch shows, decided without drawing: the
// header's parts, the empty state, the tiles in display order with their
// frames, and the entries of a tile's context menu.

#include "core/tray/ConvertibleFormat.h"
#include "core/tray/Tray.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace zazur {

struct TrayPageLayout {
  struct Tile {
    TrayItem item;
    QRectF image;  // 64 × 64
    QRectF name;   // 64 wide, one line
  };
  QRectF title;
  bool showsNotice = false;
  QRectF notice;
  bool showsControls = false;  // the sort menu and "Limpar"
  QRectF sortButton;
  QRectF clearButton;
  bool showsEmptyState = false;
  QRectF emptyState;
  std::vector<Tile> tiles;
  double contentWidth = 0;  // of the tile row, for scrolling

  static constexpr double tileSide = 64;
  static constexpr double tileSpacing = 10;
  static constexpr double headerHeight = 18;

  static TrayPageLayout make(const std::vector<TrayItem>& items, TrayOrganization organization, bool noticeVisible,
                             QSizeF size, double scrollOffset = 0);
};

struct TrayTileMenuEntry {
  enum class Action { open, reveal, convert, remove, separator };
  Action action;
  QString title;
  std::vector<ConvertibleFormat> formats;  // the "Converter para" submenu
};

// "Abrir", "Mostrar no gerenciador de arquivos", "Converter para" (when a target exists), a
// divider, "Remover".
std::vector<TrayTileMenuEntry> trayTileMenu(const TrayItem& item);

inline const QString trayTitle = QStringLiteral("Bandeja");
inline const QString trayFullNotice = QStringLiteral("A bandeja está cheia");
inline const QString trayNotAFileNotice = QStringLiteral("Só arquivos e pastas");
inline const QString trayEmptyText = QStringLiteral("Solte arquivos aqui");
inline const QString trayClearTitle = QStringLiteral("Limpar");
inline const QString traySortTitle = QStringLiteral("Ordenar");

}  // namespace zazur
