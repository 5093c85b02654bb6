/*
 * Draws the tray page and turns mouse, wheel and menu input into actions on the store and the view
 * model. It keeps no list of its own: painting and input handlers build a layout from the store's
 * current items and the scroll offset, and changes in the store or view model only ask for a
 * repaint. Thumbnails are requested by painting, decoded on a worker and kept by item id. Apart
 * from that decoding, everything runs on the main thread. The store is held weakly, so handlers
 * cope with its having gone.
 */
#include "Zazur/tray/TrayPageView.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchViewState.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/notch/design/TextCache.h"
#include "platform/phonelink/ReceivedItemActions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>
#include <QToolTip>

namespace zazur {

namespace {
// The symbol stands in while an image is still being decoded, and stays when no thumbnail or theme
// icon could be had.
QString fallbackSymbol(TrayItemKind kind) {
  switch (kind) {
    case TrayItemKind::image: return QStringLiteral("photo.fill");
    case TrayItemKind::movie: return QStringLiteral("film.fill");
    case TrayItemKind::folder: return QStringLiteral("folder.fill");
    case TrayItemKind::other: return QStringLiteral("doc.fill");
  }
  return QStringLiteral("doc.fill");
}
}  // namespace

// An empty opener falls back to the desktop's default application, which is how addTrayPage() uses
// it. The subscriptions ignore the values they receive, because painting reads the current state
// again.
TrayPageView::TrayPageView(NotchViewModel& viewModel, TrayStore& store, Opener open, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), store_(&store), open_(std::move(open)) {
  if (!open_) open_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  reveal_ = [](const QString& path) { platform::DesktopReceivedItemActions().revealFile(path); };
  // Without tracking, move events come only while a button is held, and the sort button's tooltip
  // would not appear on a plain hover.
  setMouseTracking(true);
  subscriptions_ += store.items.subscribe(onMain<std::vector<TrayItem>>(this, [this](const std::vector<TrayItem>&) { update(); }));
  subscriptions_ += viewModel.isTrayFullNoticeVisible.subscribe(onMain<bool>(this, [this](const bool&) { update(); }));
  subscriptions_ += viewModel.trayNotice.subscribe(onMain<TrayDrop>(this, [this](const TrayDrop&) { update(); }));
  connect(&viewModel, &NotchViewModel::changed, this, qOverload<>(&QWidget::update));
}

TrayPageView::~TrayPageView() = default;

// Computed anew on each call, so it reflects the items, sorting and size of that moment. With the
// store gone it gives the empty state.
TrayPageLayout TrayPageView::layout() const {
  const std::vector<TrayItem> items = store_ ? store_->items() : std::vector<TrayItem>{};
  return TrayPageLayout::make(items, viewModel_.trayOrganization(), viewModel_.isTrayFullNoticeVisible(), size(),
                              scroll_);
}

void TrayPageView::revealItem(const TrayItem& item) {
  if (store_ && reveal_) reveal_(store_->fileOf(item));
}

QImage trayFileIcon(const QString& path, int side) {
  // Where the desktop theme has no such icon (or there is no theme: a bare
  // session, the tests) the stock one serves.
  static const bool themeReady = [] {
    // The search paths are extended once per process, before the first icon lookup. Adwaita
    // becomes the theme when none is set, or only the fallback when the desktop has a theme
    // without one.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
      if (!paths.contains(dir)) paths << dir;
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("Adwaita"));
    else if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    return true;
  }();
  Q_UNUSED(themeReady);
  static const QMimeDatabase mimes;
  const QFileInfo info(path);
  const QMimeType type = info.isDir() ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                      : mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
  // Tried from the most specific to the most general: a file's own type icon, then its generic
  // icon, then a plain document. A folder tries "folder" first.
  QStringList names{type.iconName(), type.genericIconName()};
  if (info.isDir()) names.prepend(QStringLiteral("folder"));
  else names << QStringLiteral("text-x-generic");  // a plain document when the type has none
  for (const QString& name : names) {
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) return icon.pixmap(side, side).toImage();
  }
  return {};
}

// Asks for an item's picture at most once per view. The id is marked before the outcome is known,
// so a repaint during decoding starts no second job and an unreadable image is not tried again at
// each frame. Both sets are touched on the main thread only.
void TrayPageView::loadThumbnail(const TrayItem& item) {
  if (!store_ || requested_.contains(item.id)) return;
  const QString path = store_->fileOf(item);
  if (item.kind != TrayItemKind::image) {
    // The file type's icon, looked up once (by name, without reading the file).
    requested_.insert(item.id);
    const QImage icon = trayFileIcon(path, 128);
    if (!icon.isNull()) thumbnails_.insert(item.id, icon);
    return;
  }
  requested_.insert(item.id);
  // The worker carries the weak pointer along but does not look at it. It is tested in the queued
  // call on the main thread, so a page closed during decoding just drops the image.
  QPointer<TrayPageView> self = this;
  const QUuid id = item.id;
  QThreadPool::globalInstance()->start([self, path, id] {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Setting the size before reading lets the decoder deliver a small image: 4000 × 3000 becomes
    // 128 × 96. The size is the one before the orientation is applied, which does no harm as the
    // bounding box is square. When the format cannot tell its size, the image is read in full.
    const QSize s = reader.size();
    if (s.isValid()) reader.setScaledSize(s.scaled(128, 128, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    QMetaObject::invokeMethod(qApp, [self, id, image] {
      if (!self || image.isNull()) return;
      self->thumbnails_.insert(id, image);
      self->update();
    }, Qt::QueuedConnection);
  });
}

// The page's texts, shaped once (a frame of the open notch only draws them).
static TextCache& trayTexts() {
  static auto& cache = *new TextCache;  // kept to the end, past the application
  return cache;
}

// Draws from a single layout, so the header and the tiles agree with each other within a frame. An
// empty tray ends after the hint.
void TrayPageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  TextCache& texts = trayTexts();
  const TrayPageLayout l = layout();
  texts.draw(p, l.title, Qt::AlignLeft | Qt::AlignVCenter, trayTitle, Design::font(12, Design::Weight::semibold),
             Design::white());
  if (l.showsNotice)
    texts.draw(p, l.notice, Qt::AlignLeft | Qt::AlignVCenter,
               viewModel_.trayNotice() == TrayDrop::notAFile ? trayNotAFileNotice : trayFullNotice, Design::font(11),
               Design::systemOrange());
  const QColor secondary = Design::white(0.55);
  if (l.showsControls) {
    Symbols::paint(p, l.sortButton, QStringLiteral("arrow.up.arrow.down"), {secondary, 11});
    texts.draw(p, l.clearButton, Qt::AlignRight | Qt::AlignVCenter, trayClearTitle,
               Design::font(11, Design::Weight::medium), secondary);
  }
  if (l.showsEmptyState) {
    // The symbol sits 10 above the centre and the text starts 4 above the symbol's uncentred lower
    // edge, which leaves a gap of 6 between them.
    const QPointF c = l.emptyState.center();
    const double side = Symbols::side(26);
    Symbols::paint(p, QRectF(c.x() - side / 2, c.y() - side / 2 - 10, side, side), QStringLiteral("tray.and.arrow.down"),
                   {secondary, 26});
    texts.draw(p, QRectF(l.emptyState.left(), c.y() + side / 2 - 4, l.emptyState.width(), 18), Qt::AlignCenter,
               trayEmptyText, Design::font(12), secondary);
    return;
  }
  const QFont nameFont = Design::font(10);
  for (const auto& tile : l.tiles) {
    // Tiles scrolled out of sight are skipped before loadThumbnail(), so their pictures are loaded
    // only once they come into view.
    if (tile.image.right() < 0 || tile.image.left() > width()) continue;
    loadThumbnail(tile.item);
    const auto thumb = thumbnails_.constFind(tile.item.id);
    if (thumb != thumbnails_.constEnd()) {
      // Fits the picture into the tile without distortion and centres it: 128 × 96 is drawn as 64
      // × 48, with 8 free above and below. The stored picture has twice the tile's side, which
      // leaves detail for dense screens.
      const QSizeF s = QSizeF(thumb->size()).scaled(tile.image.size(), Qt::KeepAspectRatio);
      const QRectF r(tile.image.center().x() - s.width() / 2, tile.image.center().y() - s.height() / 2, s.width(), s.height());
      p.drawImage(r, *thumb);
    } else {
      Symbols::paint(p, tile.image.adjusted(12, 12, -12, -12), fallbackSymbol(tile.item.kind), {Design::white(0.8), 30});
    }
    texts.draw(p, tile.name, Qt::AlignHCenter | Qt::AlignTop,
               texts.elided(tile.item.displayName, nameFont, Qt::ElideMiddle, 64), nameFont, Design::white());
  }
}

// The hit area is the image and the name together, including the 3 pixels between them. The
// spacing between two tiles belongs to neither. The result points into the layout passed in.
const TrayPageLayout::Tile* TrayPageView::tileAt(QPointF pt, const TrayPageLayout& l) const {
  for (const auto& t : l.tiles)
    if (t.image.united(t.name).contains(pt)) return &t;
  return nullptr;
}

// Blocks in the menu's own event loop until it closes, which is why the menu can live on the
// stack. The entry in use is ticked.
void TrayPageView::showSortMenu(QPoint at) {
  QMenu menu(this);
  menu.setTitle(traySortTitle);
  for (TrayOrganization o : allCases<TrayOrganization>()) {
    QAction* a = menu.addAction(Tray::label(o));
    a->setCheckable(true);
    a->setChecked(o == viewModel_.trayOrganization());
    connect(a, &QAction::triggered, this, [this, o] {
      viewModel_.setTrayOrganization(o);
      update();
    });
  }
  menu.exec(at);
}

// Header buttons act on the press itself, while a press on a tile is only remembered, because it
// may become a drag. The former press is forgotten first, so a press elsewhere cannot leave an old
// tile ready to be dragged.
void TrayPageView::mousePressEvent(QMouseEvent* e) {
  const TrayPageLayout l = layout();
  pressed_.reset();
  if (e->button() == Qt::LeftButton) {
    if (l.showsControls && l.sortButton.contains(e->position())) {
      showSortMenu(mapToGlobal(l.sortButton.bottomLeft().toPoint()));
      return;
    }
    if (l.showsControls && l.clearButton.contains(e->position())) {
      if (store_) store_->clear();
      return;
    }
    if (const auto* t = tileAt(e->position(), l)) {
      pressed_ = t->item;
      pressAt_ = e->position();
      return;
    }
  }
  // Not ours: a drag that starts beside the tiles turns the page.
  e->ignore();
}

void TrayPageView::mouseMoveEvent(QMouseEvent* e) {
  const TrayPageLayout l = layout();
  if (l.showsControls && l.sortButton.contains(e->position())) QToolTip::showText(e->globalPosition().toPoint(), traySortTitle, this);
  if (!pressed_ || !store_ || !(e->buttons() & Qt::LeftButton)) return;
  // Small movements stay a click, so an unsteady double click does not turn into a drag.
  if ((e->position() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  // Drag the stored file out into any application.
  auto* drag = new QDrag(this);
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(store_->fileOf(*pressed_))});
  drag->setMimeData(data);
  // Cleared before exec(), which runs an event loop of its own: a further move event in there must
  // not start a second drag.
  pressed_.reset();
  // Only copying is offered, so the receiving application is not invited to move the file out of
  // the tray.
  drag->exec(Qt::CopyAction);
}

void TrayPageView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!store_) return;
  if (const auto* t = tileAt(e->position(), layout())) open_(QUrl::fromLocalFile(store_->fileOf(t->item)));
}

void TrayPageView::contextMenuEvent(QContextMenuEvent* e) {
  if (!store_) return;
  const TrayPageLayout l = layout();
  const auto* t = tileAt(e->pos(), l);
  if (!t) return;
  // The actions capture their own copies of the item and its path, so each acts on the tile that
  // was clicked even if the tray changes while the menu is open.
  const TrayItem item = t->item;
  const QString path = store_->fileOf(item);
  QMenu menu(this);
  for (const TrayTileMenuEntry& entry : trayTileMenu(item)) {
    using A = TrayTileMenuEntry::Action;
    switch (entry.action) {
      case A::open: connect(menu.addAction(entry.title), &QAction::triggered, this, [this, path] { open_(QUrl::fromLocalFile(path)); }); break;
      case A::reveal:
        connect(menu.addAction(entry.title), &QAction::triggered, this,
                [this, item] { revealItem(item); });
        break;
      case A::convert: {
        QMenu* sub = menu.addMenu(entry.title);
        // The view model takes the item and the format as text. TrayStore has an overload of
        // convert() that looks both up again, so an item removed meanwhile is simply not found.
        for (ConvertibleFormat f : entry.formats)
          connect(sub->addAction(convertible::label(f)), &QAction::triggered, this,
                  [this, item, f] { viewModel_.convertTrayItem(trayIdentifierText(item.id), rawValue(f)); });
        break;
      }
      case A::separator: menu.addSeparator(); break;
      case A::remove: {
        // The store could go while the menu is open, so this action tests a weak pointer of its
        // own when it runs.
        QPointer<TrayStore> store = store_;
        connect(menu.addAction(entry.title), &QAction::triggered, this, [store, item] {
          if (store) store->remove(item);
        });
        break;
      }
    }
  }
  menu.exec(e->globalPos());
}

// A horizontal turn wins over a vertical one, so an ordinary wheel scrolls the row as well. One
// usual notch of 120 moves it 60 pixels. Ten tiles are 730 wide, so on a page 300 wide the offset
// stays within 0 and 430; a row that fits cannot move.
void TrayPageView::wheelEvent(QWheelEvent* e) {
  const TrayPageLayout l = layout();
  const double delta = e->angleDelta().x() != 0 ? e->angleDelta().x() : e->angleDelta().y();
  scroll_ = std::clamp(scroll_ - delta / 2, 0.0, std::max(0.0, l.contentWidth - width()));
  update();
}

// The factory function is called later, whenever a page is wanted. It gives null once the store
// has gone, but holds the view model by a plain pointer, so the view model must outlive it.
void addTrayPage(NotchPageFactory& pages, NotchViewModel& viewModel, TrayStore& store) {
  NotchViewModel* vm = &viewModel;
  QPointer<TrayStore> tray = &store;
  pages.tray = [vm, tray](QWidget* parent) -> QWidget* {
    if (!tray) return nullptr;
    return new TrayPageView(*vm, *tray, {}, parent);
  };
}

}  // namespace zazur
