#include "Zazur/settings/SettingsView.h"

#include "Zazur/launch/SymbolLabel.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/settings/AccessoryStylePreview.h"
#include "Zazur/settings/PaneFormView.h"

#include <QDir>
#include <QImageReader>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zazur {

namespace {

constexpr int paneRole = Qt::UserRole + 1;
constexpr int rowKeyRole = Qt::UserRole + 2;
constexpr int iconSide = 30;
constexpr int sidebarWidth = 240;
// The panes are made ready in slices of about this much of the thread
// (a step begun is finished), this far apart, the first this long after
// the window is shown.
constexpr qint64 preparationSliceNs = 500'000;
// A widget larger than this (in points) is drawn in bands of about it.
constexpr int preparationBandArea = 48'000;
constexpr int preparationGapMs = 2;
// A pane clicked before it is ready is made ready in slices as short, with
// only this pause between them: it shows a few frames after the click.
constexpr int hurriedGapMs = 1;
constexpr int firstPreparationMs = 300;
// What the shared pictures keep once the window is closed: the sidebar and
// a pane at a pixel ratio of 2.
constexpr qsizetype closedPictureBytes = 2'500'000;
constexpr int closedTrimDelayMs = 200;

QString rowKey(const QString& text, const QString& pane, const QFont& font, bool icon) {
  return text + QLatin1Char('/') + pane + QLatin1Char('/') + font.key() + (icon ? QStringLiteral("/icon") : QString());
}

// The sidebar's rows, drawn by the style once per text, icon, state, size,
// colours and pixel ratio onto the window's colour behind them (so that their
// text is blended just as it is on the window), for every window alike; a
// frame copies them. A pane's icon is drawn for the pixel ratio of the frame.
class SidebarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QBrush behind = o.widget ? o.widget->palette().brush(QPalette::Window) : QBrush();
    const qreal ratio = PaintCache::alignedRatio(*painter, o.rect.topLeft());
    const auto paintRow = [&](QPainter* p, qreal rowRatio) {
      iconRatio_ = rowRatio;
      QStyledItemDelegate::paint(p, option, index);
      iconRatio_ = 0;
    };
    if (behind.style() != Qt::SolidPattern || !behind.isOpaque() || ratio <= 0) {
      paintRow(painter, painter->device() ? painter->device()->devicePixelRatioF() : 1);
      return;
    }
    // What the row shows but its state and colours: set as the row is made
    // (a frame asks for it on every row).
    QString fixed = index.data(rowKeyRole).toString();
    if (fixed.isEmpty()) fixed = rowKey(o.text, index.data(paneRole).toString(), o.font, !o.icon.isNull());
    QString key;
    key.reserve(fixed.size() + 96);
    key += QStringLiteral("sidebar/") + fixed + QLatin1Char('/') + QString::number(int(o.state)) + QLatin1Char('/') +
           QString::number(int(o.features)) + QLatin1Char('/') + (o.widget ? o.widget->style()->name() : QString());
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::HighlightedText, QPalette::Highlight, QPalette::Base,
                                     QPalette::WindowText})
      key += QLatin1Char('/') + QString::number(o.palette.color(o.palette.currentColorGroup(), role).rgba(), 36);
    PaintCache::drawShared(
        *painter, o.rect.topLeft(), o.rect.size(), key,
        [&](QPainter& row) {
          row.setRenderHints(painter->renderHints());
          row.translate(-o.rect.topLeft());
          paintRow(&row, ratio);
        },
        behind.color());
  }

  // The list asks for every row's size in every frame; the size follows the
  // text, font, icon and features only.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A pane's row names its text, icon and font in its key (and so the
    // features the style option takes from them).
    QString key = index.data(rowKeyRole).toString();
    if (key.isEmpty()) {
      QStyleOptionViewItem o = option;
      initStyleOption(&o, index);
      key = rowKey(o.text, index.data(paneRole).toString(), o.font, !o.icon.isNull()) + QLatin1Char('/') +
            QString::number(int(o.features));
    }
    key += QLatin1Char('/') + QString::number(option.decorationSize.width()) + QLatin1Char('x') +
           QString::number(option.decorationSize.height());
    static auto& sizes = *new QHash<QString, QSize>;  // kept to the end, past the application
    if (auto it = sizes.constFind(key); it != sizes.constEnd()) return *it;
    if (sizes.size() >= 96) sizes.clear();
    return *sizes.insert(key, QStyledItemDelegate::sizeHint(option, index));
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (iconRatio_ <= 0 || option->icon.isNull()) return;
    if (auto pane = SettingsPanes::fromRawValue(index.data(paneRole).toString()))
      option->icon = QIcon(PaneIcon::pixmap(*pane, iconSide, option->palette, iconRatio_));
  }

 private:
  mutable qreal iconRatio_ = 0;  // while a row is painted
};

// A clear picture of `size` points at `ratio` to draw into ahead of a frame
// and drop: what stays are the glyphs and pictures the drawing cached.
QImage scratchPicture(QSize size, qreal ratio) {
  QImage scratch(size * ratio, QImage::Format_ARGB32_Premultiplied);
  scratch.setDevicePixelRatio(ratio);
  scratch.fill(Qt::transparent);
  return scratch;
}

// The sidebar's list, which can draw a row ahead of the click that needs it.
class SidebarList : public QListWidget {
 public:
  using QListWidget::QListWidget;

  // Draws the row in the states a click leaves it in (selected, also with
  // the focus and the pointer on it) and the one it goes back to, into a
  // picture that is dropped: the delegate's shared pictures of the row are
  // then there for the frames of the click and of the next.
  void prepareRow(int row, qreal ratio) {
    const QModelIndex index = model()->index(row, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (!index.isValid() || option.rect.isEmpty()) return;
    option.palette.setCurrentColorGroup(QPalette::Normal);
    QImage scratch = scratchPicture(option.rect.size(), ratio);
    QPainter p(&scratch);
    p.translate(-option.rect.topLeft());
    const QStyle::State base = option.state;
    for (QStyle::State extra : {QStyle::State(QStyle::State_None), QStyle::State(QStyle::State_Selected),
                                QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver}) {
      option.state = base | extra;
      itemDelegate()->paint(&p, option, index);
    }
  }
};

// Whether a widget shows another inside it.
bool hasShownChild(const QWidget& widget) {
  for (const QObject* child : widget.children())
    if (const auto* w = qobject_cast<const QWidget*>(child); w && !w->isWindow() && !w->isHidden()) return true;
  return false;
}

// The first picture the process decodes makes Qt look for its image-format
// plugins (several milliseconds of directory reading and parsing): done on a
// worker ahead of the search field's clear icon, the window's first.
void findImageFormatsAhead() {
  static std::once_flag once;
  std::call_once(once, [] { QThreadPool::globalInstance()->start([] { (void)QImageReader::supportedImageFormats(); }); });
}

bool defaultCameraCheck() {
  return !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty();
}

}  // namespace

// ---- PaneIcon --------------------------------------------------------------

PaneIcon::PaneIcon(SettingsPane pane, double size, QWidget* parent) : QWidget(parent), pane_(pane), size_(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize PaneIcon::sizeHint() const { return {int(std::ceil(size_)), int(std::ceil(size_))}; }

QPixmap PaneIcon::pixmap(SettingsPane pane, double size, const QPalette& palette, qreal ratio) {
  // Drawn once per pane, size, colour and ratio (the sidebar is rebuilt on
  // every keystroke of the search).
  static QHash<QString, QPixmap> cache;
  const QString key = QStringLiteral("%1/%2/%3/%4")
                          .arg(SettingsPanes::rawValue(pane))
                          .arg(size)
                          .arg(palette.color(QPalette::WindowText).rgba())
                          .arg(ratio);
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  QPixmap pm(QSize(int(std::ceil(size * ratio)), int(std::ceil(size * ratio))));
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0.5, 0.5, size - 1, size - 1);
  QPainterPath shape;
  shape.addRoundedRect(box, 0.3 * size, 0.3 * size);
  QColor fill = palette.color(QPalette::WindowText);
  fill.setAlphaF(0.10f);
  p.fillPath(shape, fill);
  QColor separator = palette.color(QPalette::WindowText);
  separator.setAlphaF(0.18f);
  p.setPen(QPen(separator, 1));
  p.drawPath(shape);
  Symbols::Style style;
  style.color = palette.color(QPalette::WindowText);
  style.pointSize = 0.46 * size;
  Symbols::paint(p, QRectF(0, 0, size, size), SettingsPanes::symbol(pane), style);
  p.end();
  cache.insert(key, pm);
  return pm;
}

void PaneIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, pixmap(pane_, size_, palette(), devicePixelRatioF()));
}

// ---- PaneHeader ------------------------------------------------------------

PaneHeader::PaneHeader(SettingsPane pane, QWidget* parent) : QWidget(parent), pane_(pane) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(28, 20, 28, 2);
  row->setSpacing(12);
  auto* holder = new QWidget(this);
  holder->setFixedWidth(38);
  holder_ = new QVBoxLayout(holder);
  holder_->setContentsMargins(0, 0, 0, 0);
  row->addWidget(holder, 0, Qt::AlignVCenter);
  // Drawn from a line shaped once (a label shapes its text in every frame).
  title_ = new FormText(QString(), this);
  QFont f = title_->font();
  f.setPixelSize(30);
  f.setWeight(QFont::Bold);
  title_->setFont(f);
  row->addWidget(title_, 1, Qt::AlignVCenter);
  setAccessibleDescription(QStringLiteral("header"));
  setPane(pane);
}

void PaneHeader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && symbol_) setPane(pane_);
}

void PaneHeader::setPane(SettingsPane pane) {
  pane_ = pane;
  const QColor colour = palette().color(QPalette::WindowText);
  if (symbol_) {
    symbol_->setSymbol(SettingsPanes::symbol(pane), colour);
  } else {
    symbol_ = new SymbolLabel(SettingsPanes::symbol(pane), 22.5, colour, 38);
    holder_->addWidget(symbol_, 0, Qt::AlignCenter);
  }
  title_->setText(SettingsPanes::title(pane));
  setAccessibleName(SettingsPanes::title(pane));
}

// ---- SettingsView ----------------------------------------------------------

SettingsView::SettingsView(SettingsServices services, SettingsNavigation& navigation, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), navigation_(navigation) {
  if (!services_.faceID.isCameraAvailable) services_.faceID.isCameraAvailable = defaultCameraCheck;
  setMinimumSize(minimumContentSize);

  auto* split = new QHBoxLayout(this);
  split->setContentsMargins(0, 0, 0, 0);
  split->setSpacing(0);

  auto* sidebar = new QWidget(this);
  sidebar->setObjectName(QStringLiteral("settingsSidebar"));
  sidebar->setMinimumWidth(230);
  sidebar->setMaximumWidth(280);
  sidebar->setFixedWidth(sidebarWidth);
  auto* side = new QVBoxLayout(sidebar);
  side->setContentsMargins(10, 12, 10, 10);
  side->setSpacing(8);
  search_ = new QLineEdit(sidebar);
  search_->setPlaceholderText(QStringLiteral("Pesquisar"));
  side->addWidget(search_);
  list_ = new SidebarList(sidebar);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setIconSize(QSize(iconSide, iconSide));
  list_->setSpacing(0);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->viewport()->setAutoFillBackground(false);
  list_->setVerticalScrollBar(new FormScrollBar(Qt::Vertical, list_));
  list_->setItemDelegate(new SidebarDelegate(list_));
  colourSidebar();
  side->addWidget(list_, 1);
  split->addWidget(sidebar);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  split->addWidget(line);

  auto* detail = new QWidget(this);
  detail_ = new QVBoxLayout(detail);
  detail_->setContentsMargins(0, 0, 0, 0);
  detail_->setSpacing(0);
  header_ = new PaneHeader(SettingsPane::general, detail);
  detail_->addWidget(header_);
  split->addWidget(detail, 1);

  // The style loads the clear button's icon slowly the first time, and the
  // button shows only once there is text: it comes after the first frame,
  // or with the first letter typed.
  const auto clearButton = [this] {
    if (!search_->isClearButtonEnabled()) search_->setClearButtonEnabled(true);
  };
  findImageFormatsAhead();
  QTimer::singleShot(PaneFormView::completionDelayMs, search_, clearButton);
  connect(search_, &QLineEdit::textChanged, this, [this, clearButton] {
    clearButton();
    rebuildSidebar();
  });
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (updatingList_ || !item) return;
    const QVariant raw = item->data(paneRole);
    if (!raw.isValid()) return;
    if (auto pane = SettingsPanes::fromRawValue(raw.toString())) navigation_.selection = *pane;
  });
  constructing_ = true;
  selection_ = navigation_.selection.subscribe([this](const std::optional<SettingsPane>& selection) {
    showPane(selection.value_or(SettingsPane::general));
  });
  constructing_ = false;
  rebuildSidebar();
}

SettingsView::~SettingsView() {
  selection_.cancel();
  for (auto& [pane, view] : panes_) delete view;
  panes_.clear();
  paneView_ = nullptr;
}

QString SettingsView::query() const { return search_->text(); }
void SettingsView::setQuery(const QString& query) { search_->setText(query); }

void SettingsView::select(SettingsPane pane) { navigation_.selection = pane; }

void SettingsView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || !list_) return;
  colourSidebar();
  rebuildSidebar();
}

// The list's own colours, from the view's text colour (the rest it inherits).
void SettingsView::colourSidebar() {
  const QColor text = palette().color(QPalette::WindowText);
  QPalette colours = list_->palette();
  colours.setColor(QPalette::Base, Qt::transparent);
  QColor selected = text;
  selected.setAlphaF(0.14f);
  colours.setColor(QPalette::Highlight, selected);
  colours.setColor(QPalette::HighlightedText, text);
  list_->setPalette(colours);
}

void SettingsView::rebuildSidebar() {
  updatingList_ = true;
  list_->clear();
  const auto groups = SettingsPanes::filteredGroups(search_->text(), services_.faceID.isCameraAvailable());
  bool any = false;
  for (const auto& group : groups) {
    if (group.panes.empty()) continue;
    any = true;
    if (group.title) {
      auto* header = new QListWidgetItem(*group.title, list_);
      header->setFlags(Qt::NoItemFlags);
      QFont f = header->font();
      f.setWeight(QFont::DemiBold);
      f.setPointSizeF(f.pointSizeF() * 0.9);
      header->setFont(f);
    } else if (list_->count() > 0) {
      (new QListWidgetItem(list_))->setFlags(Qt::NoItemFlags);
    }
    for (SettingsPane pane : group.panes) {
      auto* item = new QListWidgetItem(QIcon(PaneIcon::pixmap(pane, iconSide, palette(), devicePixelRatioF())),
                                       SettingsPanes::title(pane), list_);
      item->setData(paneRole, SettingsPanes::rawValue(pane));
      QFont f = item->font();
      f.setPixelSize(14);
      f.setWeight(QFont::Medium);
      item->setFont(f);
      item->setData(rowKeyRole, rowKey(item->text(), SettingsPanes::rawValue(pane), f, true));
      if (navigation_.selection() == pane) list_->setCurrentItem(item);
    }
  }
  if (!any) {
    auto* none = new QListWidgetItem(QStringLiteral("Nenhum resultado"), list_);
    none->setFlags(Qt::NoItemFlags);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.5f);
    none->setForeground(c);
  }
  updatingList_ = false;
}

QStringList SettingsView::sidebarRows() const {
  QStringList rows;
  for (int i = 0; i < list_->count(); ++i) rows << list_->item(i)->text();
  return rows;
}

void SettingsView::showPane(SettingsPane pane, bool now) {
  if (pending_ ? pane == *pending_ && !now : paneView_ && pane == shown_) return;
  if (paneView_ && pane == shown_) {
    // Back to the pane still in view before the one clicked was ready.
    pending_.reset();
    highlightShownPane();
    return;
  }
  // While the window is open, a pane not yet made ready is made so first,
  // in short slices: the sidebar shows the click at once, the pane in view
  // stays until the new one can show in a frame of its own.
  if (!now && !constructing_ && paneView_ && isVisible() && preparation_ && !isReady(pane)) {
    pending_ = pane;
    highlightShownPane();
    hurry(pane);
    return;
  }
  pending_.reset();
  shown_ = pane;
  header_->setPane(pane);
  // The first pane waits for the window to be shown: its widgets are built
  // once, in the window's palette.
  if (!constructing_) buildShownPane();
  highlightShownPane();
}

void SettingsView::showPending() {
  if (pending_) showPane(*pending_, true);
}

void SettingsView::buildShownPane() {
  if (paneView_) paneView_->hide();
  // Each pane is built once while the window lives; coming back shows it
  // again (it reads its model anew as it appears).
  if (auto it = panes_.find(shown_); it != panes_.end()) {
    paneView_ = it->second;
    // Made ahead of its first visit, outside the layout until now.
    if (detail_->indexOf(paneView_) < 0) detail_->addWidget(paneView_, 1);
  } else {
    paneView_ = makePane(shown_);
    panes_.emplace(shown_, paneView_);
    detail_->addWidget(paneView_, 1);
  }
  paneView_->show();
}

// Keeps the sidebar's highlight on the pane selected.
void SettingsView::highlightShownPane() {
  updatingList_ = true;
  const QString selected = SettingsPanes::rawValue(shownPane());
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(paneRole).toString() == selected) list_->setCurrentRow(i);
  updatingList_ = false;
}

QWidget* SettingsView::paneView() {
  showPending();
  if (!paneView_) buildShownPane();
  return paneView_;
}

// What the window does ahead of the first visit to each pane, worked off
// a slice at a time: which panes are left, in their order, and how far the
// first of them is.
struct SettingsView::Preparation {
  enum class Step { make, build, measure, chrome, draw };
  struct Pane {
    SettingsPane pane;
    Step step = Step::make;
    std::vector<QPointer<QWidget>> widgets;  // the pane's, to measure or to draw
    std::size_t next = 0;
    int band = 0;  // of the widget drawn now
  };
  QTimer timer;
  std::vector<Pane> queue;  // the first is the one worked on
  bool started = false, done = false;
  // The ratio the window's frames are painted at (its screen's until the
  // first frame says otherwise).
  qreal ratio = 0;
};

bool SettingsView::isReady(SettingsPane pane) const {
  const auto built = panes_.find(pane);
  if (built == panes_.end()) return false;
  if (built->second == paneView_ || detail_->indexOf(built->second) >= 0 || !preparation_) return true;
  const auto& queue = preparation_->queue;
  return std::none_of(queue.begin(), queue.end(), [pane](const Preparation::Pane& p) { return p.pane == pane; });
}

bool SettingsView::event(QEvent* event) {
  // Polished as it is first shown (or drawn), before its layout runs.
  if (event->type() == QEvent::Polish && !paneView_) buildShownPane();
  // Closed before a pane clicked was ready: it shows as the window opens.
  if (event->type() == QEvent::Show) showPending();
  if (event->type() == QEvent::Show && !isPrepared()) {
    if (!preparation_) {
      preparation_ = std::make_unique<Preparation>();
      preparation_->timer.setSingleShot(true);
      connect(&preparation_->timer, &QTimer::timeout, this, [this] { prepareSlice(); });
      // Those of the sidebar, the ones whose first visit costs most first
      // (their previews and pictures), then in the sidebar's order.
      std::vector<SettingsPane> order;
      for (const auto& group : SettingsPanes::filteredGroups(QString(), services_.faceID.isCameraAvailable()))
        order.insert(order.end(), group.panes.begin(), group.panes.end());
      constexpr std::array costliest{SettingsPane::accessories, SettingsPane::iPhone, SettingsPane::equalizer,
                                     SettingsPane::sensory, SettingsPane::lockScreen};
      const auto rank = [&](SettingsPane pane) { return std::find(costliest.begin(), costliest.end(), pane); };
      std::stable_sort(order.begin(), order.end(), [&](SettingsPane a, SettingsPane b) { return rank(a) < rank(b); });
      for (SettingsPane pane : order) preparation_->queue.push_back({pane});
    }
    // After the window's first frames, and the rest of its first pane.
    preparation_->timer.start(firstPreparationMs);
  }
  // Closed: the panes made ready but never shown are let go (the window
  // stays for the process, hidden) and made again the next time it opens,
  // and the shared pictures keep about what one frame of it draws.
  if (event->type() == QEvent::Hide && preparation_) {
    releasePrepared();
    PaintCache::trimShared(closedPictureBytes);
#if defined(__GLIBC__)
    // The allocator keeps what was freed for the process's next requests:
    // given back once the panes let go are gone.
    QTimer::singleShot(closedTrimDelayMs, [] { malloc_trim(0); });
#endif
  }
  return QWidget::event(event);
}

void SettingsView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!preparation_) return;
  QPainter p(this);
  preparation_->ratio = PaintCache::ratioFor(p, *this);
}

void SettingsView::prepareSidebarRow(SettingsPane pane, qreal ratio) {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(paneRole).toString() == SettingsPanes::rawValue(pane))
      static_cast<SidebarList*>(list_)->prepareRow(i, ratio);
}

void SettingsView::releasePrepared() {
  preparation_.reset();
  for (auto it = panes_.begin(); it != panes_.end();) {
    if (it->second == paneView_ || detail_->indexOf(it->second) >= 0) {
      ++it;
      continue;
    }
    delete it->second;
    it = panes_.erase(it);
  }
}

bool SettingsView::isPrepared() const { return preparation_ && preparation_->done; }

qreal SettingsView::preparationRatio() const {
  return preparation_ && preparation_->ratio > 0 ? preparation_->ratio : devicePixelRatioF();
}

// A pane clicked before it was ready goes to the front of the work, which
// then runs with only short pauses until it is ready.
void SettingsView::hurry(SettingsPane pane) {
  auto& queue = preparation_->queue;
  const auto it = std::find_if(queue.begin(), queue.end(), [pane](const Preparation::Pane& p) { return p.pane == pane; });
  if (it == queue.end())
    queue.insert(queue.begin(), {pane});  // not in the sidebar's list
  else
    std::rotate(queue.begin(), it, it + 1);
  preparation_->done = false;
  if (!preparation_->timer.isActive() || preparation_->timer.remainingTime() > hurriedGapMs)
    preparation_->timer.start(hurriedGapMs);
}

// A few steps, as many as fit the slice, then the next slice after a pause
// that leaves the frames and the input their turn.
void SettingsView::prepareSlice() {
  if (!isVisible()) return;
  if (pending_ && isReady(*pending_)) {
    // Made ready by the last slice: shown in a turn of its own, its frame.
    showPending();
    preparation_->timer.start(preparationGapMs);
    return;
  }
  if (isPrepared()) return;
  // The shown pane's own rows come first, unless another is waited for.
  if (auto* form = dynamic_cast<PaneFormView*>(paneView_); form && !form->isComplete() && !pending_) {
    preparation_->timer.start(preparationGapMs);
    return;
  }
  QElapsedTimer slice;
  slice.start();
  if (!preparation_->started) {
    // The shown pane's row as it looks once another is chosen.
    preparation_->started = true;
    prepareSidebarRow(shown_, preparationRatio());
  }
  do {
    const bool more = prepareStep();
    if (!more) {
      preparation_->done = true;
      preparation_->queue.shrink_to_fit();
    }
    if (pending_ && isReady(*pending_)) break;
    if (!more) return;
  } while (slice.nsecsElapsed() < preparationSliceNs);
  preparation_->timer.start(pending_ ? hurriedGapMs : preparationGapMs);
}

// One step of the first pane left: made (empty), its rows built one by
// one, its widgets measured one by one (the texts shaped, the fonts loaded),
// then placed where the shown pane is and drawn a widget at a time into a
// picture that is dropped (the glyphs, the shared pictures and the previews
// stay cached for the frames). False once no pane is left.
bool SettingsView::prepareStep() {
  auto& queue = preparation_->queue;
  using Step = Preparation::Step;
  const auto nextPane = [&queue] { queue.erase(queue.begin()); };
  while (!queue.empty()) {
    const auto built = panes_.find(queue.front().pane);
    if (queue.front().step == Step::make ? built == panes_.end()
                                         : built != panes_.end() && detail_->indexOf(built->second) < 0)
      break;
    // Built by a visit, or visited while it was being made ready.
    nextPane();
  }
  if (queue.empty()) return false;
  Preparation::Pane& prep = queue.front();
  const SettingsPane pane = prep.pane;
  const qreal ratio = preparationRatio();
  switch (prep.step) {
    case Step::make: {
      panes_.emplace(pane, makePane(pane, true));
      prep.step = Step::build;
      return true;
    }
    case Step::build: {
      QWidget* view = panes_.at(pane);
      if (auto* form = dynamic_cast<PaneFormView*>(view); form && form->buildAhead()) return true;
      for (QWidget* w : view->findChildren<QWidget*>()) prep.widgets.emplace_back(w);
      prep.next = 0;
      prep.step = Step::measure;
      return true;
    }
    case Step::measure: {
      QWidget* view = panes_.at(pane);
      if (prep.next < prep.widgets.size()) {
        QWidget* w = prep.widgets[prep.next];
        // A preview loads what it draws with, in parts.
        if (auto* preview = dynamic_cast<AccessoryStylePreview*>(w); preview && preview->prepare()) return true;
        ++prep.next;
        if (w && w->isVisibleTo(view)) {
          w->ensurePolished();
          (void)w->sizeHint();
          (void)w->minimumSizeHint();
        }
        return true;
      }
      // Where the layout will put it as it is shown.
      const QRect place = paneView_ && paneView_ != view ? paneView_->geometry() : QRect();
      if (place.isEmpty()) {
        nextPane();
        return true;
      }
      view->setGeometry(place);
      prep.step = Step::chrome;
      return true;
    }
    case Step::chrome: {
      // What the window around the pane shows for it: its sidebar row
      // selected, its header.
      prepareSidebarRow(pane, ratio);
      PaneHeader header(pane);
      header.setAttribute(Qt::WA_DontShowOnScreen);
      header.setPalette(header_->palette());
      header.setFont(header_->font());
      header.setPane(pane);
      header.resize(header_->size());
      QImage scratch = scratchPicture(header.size(), ratio);
      QPainter painter(&scratch);
      header.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
      prep.next = 0;
      prep.step = Step::draw;
      return true;
    }
    case Step::draw: {
      QWidget* view = panes_.at(pane);
      const auto draw = [&](const QRect& area) {
        QImage scratch = scratchPicture(area.size(), ratio);
        QPainter painter(&scratch);
        view->render(&painter, QPoint(), QRegion(area), QWidget::DrawChildren);
      };
      if (prep.next == 0) {
        // The first drawing lays the pane out.
        draw(QRect(0, 0, 1, 1));
        prep.next = 1;
        prep.band = 0;
        return true;
      }
      // Then each widget on its first screen that has none of its own (its
      // parents' backgrounds with it), a large one a band at a time.
      while (prep.next <= prep.widgets.size()) {
        QWidget* w = prep.widgets[prep.next - 1];
        const QRect area = w && w->isVisibleTo(view) && !hasShownChild(*w)
                               ? QRect(w->mapTo(view, QPoint(0, 0)), w->size()) & view->rect()
                               : QRect();
        const int bandHeight = std::max(8, preparationBandArea / std::max(1, area.width()));
        const QRect band = area.isEmpty() ? QRect()
                                          : QRect(area.x(), area.y() + prep.band * bandHeight, area.width(), bandHeight) & area;
        if (band.isEmpty()) {
          ++prep.next;
          prep.band = 0;
          continue;
        }
        draw(band);
        ++prep.band;
        return true;
      }
      nextPane();
      return true;
    }
  }
  return true;
}

QWidget* SettingsView::makePane(SettingsPane pane, bool ahead) {
  QWidget* parent = detail_->parentWidget();
  if (pane == SettingsPane::aiUsage) {
    // The hosted pane, with the margins and scrolling of the other panes.
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBar(new FormScrollBar(Qt::Vertical, area));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(28, 10, 28, 24);
    if (services_.aiUsagePane)
      if (QWidget* hosted = services_.aiUsagePane(holder)) column->addWidget(hosted);
    column->addStretch(1);
    area->setWidget(holder);
    if (ahead) area->hide();
    return area;
  }
  // The pane fills the detail column under the header: its first frame
  // needs the rows that reach down to the window's bottom.
  const QSize area = parent->testAttribute(Qt::WA_Resized)
                         ? QSize(parent->width(), parent->height() - header_->height())
                         : QSize(width() - sidebarWidth, height() - header_->sizeHint().height());
  auto* form = new PaneFormView(makePaneModel(pane, services_), parent, area, ahead);
  form->hide();
  return form;
}

}  // namespace zazur
