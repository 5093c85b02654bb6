#pragma once
// The tray page of the open notch: the header with the title, the tray-full
// notice, the sort menu and "Limpar", and the tiles of the tray's items (or
// the empty state). A tile opens on a double click, drags its file out and
// has a context menu to open, reveal, convert and remove it.

#include "Zazur/tray/TrayPageLayout.h"
#include "Zazur/tray/TrayStore.h"
#include "core/shell/Subscription.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace zazur {

class NotchViewModel;
struct NotchPageFactory;

class TrayPageView : public QWidget {
 public:
  // Opens a file or folder with its default application.
  using Opener = std::function<void(const QUrl&)>;
  // Shows a file selected in the file manager.
  using Revealer = std::function<void(const QString& path)>;
  TrayPageView(NotchViewModel& viewModel, TrayStore& store, Opener open = {}, QWidget* parent = nullptr);
  ~TrayPageView() override;

  TrayPageLayout layout() const;
  // The desktop's file manager by default.
  void setRevealer(Revealer reveal) { reveal_ = std::move(reveal); }
  // "Mostrar no gerenciador de arquivos": the item's file, selected.
  void revealItem(const TrayItem& item);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void wheelEvent(QWheelEvent*) override;

 private:
  const TrayPageLayout::Tile* tileAt(QPointF p, const TrayPageLayout& l) const;
  void loadThumbnail(const TrayItem& item);
  void showSortMenu(QPoint at);

  NotchViewModel& viewModel_;
  QPointer<TrayStore> store_;
  Opener open_;
  Revealer reveal_;
  SubscriptionBag subscriptions_;
  QHash<QUuid, QImage> thumbnails_;
  QSet<QUuid> requested_;
  double scroll_ = 0;
  QPointF pressAt_;
  std::optional<TrayItem> pressed_;
};

// The icon the desktop's icon theme has for a file's type (a folder's, a
// PDF's…), `side` pixels square; null when the theme has none.
QImage trayFileIcon(const QString& path, int side);

// Plugs the tray page into the notch's pages.
void addTrayPage(NotchPageFactory& pages, NotchViewModel& viewModel, TrayStore& store);

}  // namespace zazur
