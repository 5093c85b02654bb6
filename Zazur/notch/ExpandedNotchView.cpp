/*
 * Hosts one page, card or update prompt at a time inside the open notch and turns mouse and drop
 * events into calls on the supplied actions. setState derives the layout and rebuilds the host
 * only when its identity or the prompt's visibility calls for it; the old widget then stays on as
 * leaving_ until the fade ends. The ticker drives opacity, and placeChildren recomputes geometry
 * on each tick, state and resize. The view never changes the page itself: it asks through an
 * action and waits for the next state.
 */
#include "Zazur/notch/ExpandedNotchView.h"

#include "Zazur/notch/UpdatePromptView.h"
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/WidgetOpacity.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace zazur {

// Returns a reference to the stored maker, which may be empty; rebuildHost checks for that before
// calling it.
const NotchPageFactory::Maker& NotchPageFactory::forPage(ExpandedPage page) const {
  switch (page) {
    case ExpandedPage::player: return player;
    case ExpandedPage::aiUsage: return aiUsage;
    case ExpandedPage::weather: return weather;
    case ExpandedPage::tray: return tray;
  }
  return player;
}

namespace {
constexpr double kDotHeight = 4;
constexpr double kDotSpacing = 5;
constexpr double kDotRowHeight = kDotHeight + 4;  // 2 above and below
}  // namespace

// Only a pointer to the page factory is kept, so the factory must outlive this view. The prompt
// and the button are children of the view and are deleted with it.
ExpandedNotchView::ExpandedNotchView(const NotchPageFactory& pages, NotchActions actions, Clock& clock, QWidget* parent)
    : QWidget(parent), pages_(&pages), actions_(std::move(actions)), ticker_(this, clock, [this](double now) {
        const bool fading = hostFade_.isAnimating(now);
        // The opacity stays below 1 while the fade runs, even if the animated value overshoots,
        // and is set to exactly 1 once it has ended.
        if (hosted_) setWidgetOpacity(hosted_, fading ? std::min(hostFade_.value(now), 0.999) : 1.0);
        // The old host fades out over the new one fading in, then goes.
        if (leaving_) {
          if (fading) setWidgetOpacity(leaving_, std::clamp(1 - hostFade_.value(now), 0.0, 0.999));
          else dropLeavingHost();
        }
        // The update button's size and opacity come from its animation, so the children are placed
        // again on each tick.
        placeChildren();
        update();
        return fading || dotPosition_.isAnimating(now) || buttonAppear_.isAnimating(now);
      }) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAcceptDrops(true);
  prompt_ = new UpdatePromptView(
      [this] {
        // Each action is optional, so it is tested before the call.
        if (actions_.closeUpdatePrompt) actions_.closeUpdatePrompt();
      },
      [this] {
        if (actions_.installUpdate) actions_.installUpdate();
      },
      this);
  prompt_->hide();
  updateButton_ = new UpdateButton(QString(), [this] {
    if (actions_.installUpdate) actions_.installUpdate();
  }, this);
  updateButton_->hide();
}

QRectF ExpandedNotchView::hostRect() const {
  const double top = layout_.topStripHeight;
  return QRectF(ExpandedLayout::sidePadding, top, width() - 2 * ExpandedLayout::sidePadding,
                std::max(0.0, height() - top - ExpandedLayout::bottomPadding));
}

// Finds a dot by adding up the widths before it, as the current dot is wider than the others. For
// three dots with the first one current, the row is 14 + 4 + 4 plus two gaps of 5, or 32; in a
// view 348 wide it starts at 158 and the second dot at 177. An index past the end gives a width of
// zero.
QRectF ExpandedNotchView::dotRect(int index) const {
  double total = 0;
  for (const auto& d : layout_.dots) total += d.width;
  total += kDotSpacing * std::max<int>(0, int(layout_.dots.size()) - 1);
  double x = (width() - total) / 2;
  for (int i = 0; i < index && i < int(layout_.dots.size()); ++i) x += layout_.dots[std::size_t(i)].width + kDotSpacing;
  const double w = index < int(layout_.dots.size()) ? layout_.dots[std::size_t(index)].width : 0;
  // Bottom-centred overlay with 1 of padding at the bottom; the padding of 2
  // above and below belongs to the hit area.
  return QRectF(x, height() - 1 - kDotRowHeight, w, kDotRowHeight);
}

void ExpandedNotchView::setState(const NotchViewState& state, QSizeF notchSize) {
  // Read before the layout is replaced, to tell a change of page further down.
  const ExpandedPage oldPage = layout_.page;
  state_ = state;
  notchSize_ = notchSize;
  layout_ = layoutExpandedNotch(state, notchSize);
  // When the identity is the same and the prompt's visibility already matches, the hosted widget
  // is kept, so whatever state it holds survives the update.
  if (layout_.identity != hostedIdentity_ || (layout_.host == ExpandedHost::updatePrompt) != prompt_->isVisible()) {
    rebuildHost();
  }
  if (layout_.host == ExpandedHost::updatePrompt)
    prompt_->setVersion(*state.updatePromptVersion, state.readyUpdateVersion);
  // The version is set before placeChildren asks for the size hint. A button on its way out is
  // left alone and keeps its last text.
  if (layout_.showsUpdateButton) updateButton_->setVersion(*state.availableUpdate);
  // Compared with the last wish, not with the button's visibility, so repeated states don't
  // restart the animation.
  if (layout_.showsUpdateButton != buttonWanted_) {
    // It enters and leaves scaled from 0.9 about its centre, fading.
    buttonWanted_ = layout_.showsUpdateButton;
    buttonAppear_.animateTo(buttonWanted_ ? 1 : 0, Design::contentFade(), ticker_.now());
    ticker_.kick();
  }
  if (oldPage != layout_.page) {
    dotPosition_.jumpTo(0);
    dotPosition_.animateTo(1, Design::contentFade(), ticker_.now());
    ticker_.kick();
  }
  placeChildren();
  update();
}

// Swaps the hosted widget for the one the layout names, fading from old to new except for the very
// first host.
void ExpandedNotchView::rebuildHost() {
  // An identity starting with this control character marks that nothing has been hosted yet. It
  // must be read before the next line replaces it.
  const bool hadHost = !hostedIdentity_.startsWith(QLatin1Char('\x01'));
  hostedIdentity_ = layout_.identity;
  // At most one widget fades out at a time. A second change during a fade removes the older widget
  // at once.
  dropLeavingHost();
  if (hosted_) {
    if (hadHost) {
      leaving_ = hosted_;
      // The old host remains visible during the fade but must no longer take clicks or drops meant
      // for the new one.
      leaving_->setAttribute(Qt::WA_TransparentForMouseEvents);
      leaving_->setAcceptDrops(false);
    } else {
      hosted_->deleteLater();
    }
  }
  hosted_ = nullptr;
  // The prompt is a lasting child that is only shown or hidden. hosted_ stays null meanwhile, so
  // the next rebuild can't take the prompt for a page and delete it.
  prompt_->setVisible(layout_.host == ExpandedHost::updatePrompt);
  if (layout_.host == ExpandedHost::updatePrompt) {
    hosted_ = nullptr;
  } else {
    const NotchPageFactory::Maker& make =
        layout_.host == ExpandedHost::accessoryCard ? pages_->accessoryCard : pages_->forPage(layout_.page);
    // An unbuilt page is an empty page of the right size.
    QWidget* view = make ? make(this) : nullptr;
    // Covers both an unset maker and one that returns null, so hosted_ is valid for every host but
    // the prompt.
    if (!view) {
      view = new QWidget(this);
      view->setAttribute(Qt::WA_TranslucentBackground);
      view->setAccessibleName(layout_.host == ExpandedHost::page ? pageName(layout_.page) : QString());
    }
    view->setObjectName(layout_.identity);
    hosted_ = view;
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    hosted_->show();
  }
  if (hadHost) {
    hostFade_.jumpTo(0);
    hostFade_.animateTo(1, Design::contentFade(), ticker_.now());
    ticker_.kick();
  }
}

// Hides the widget at once but leaves its deletion to the event loop, since this can run while one
// of its own events is still being handled. Calling it with nothing leaving does nothing.
void ExpandedNotchView::dropLeavingHost() {
  if (!leaving_) return;
  leaving_->hide();
  leaving_->deleteLater();
  leaving_ = nullptr;
}

void ExpandedNotchView::finishAnimations() {
  // Each animation jumps to its own target, so an update button on its way out ends hidden and one
  // on its way in ends shown.
  for (AnimatedScalar* a : {&hostFade_, &dotPosition_, &buttonAppear_}) a->jumpTo(a->target());
  dropLeavingHost();
  // Removes a graphics effect still on the host without waiting for a tick to restore full
  // opacity.
  if (hosted_) hosted_->setGraphicsEffect(nullptr);
  placeChildren();
  update();
}

void ExpandedNotchView::placeChildren() {
  const QRect host = hostRect().toAlignedRect();
  if (hosted_) hosted_->setGeometry(host);
  if (leaving_) leaving_->setGeometry(host);
  prompt_->setGeometry(host);
  // Halfway through, the button is drawn at opacity 0.5 and scale 0.95. At 0 it is hidden, so it
  // can't be clicked.
  const double appear = std::clamp(buttonAppear_.value(ticker_.now()), 0.0, 1.0);
  updateButton_->setVisible(appear > 0);
  if (appear > 0) {
    const QSize hint = updateButton_->sizeHint();
    // The button may be squeezed below its natural width to stay clear of the housing: a hint of
    // 90 with a maximum of 59 gives 59.
    const double w = std::min<double>(hint.width(), layout_.updateButtonMaxWidth);
    const double scale = 0.9 + 0.1 * appear;
    const QRectF full(width() - 10 - w, 6, w, hint.height());
    const QRectF scaled(full.center().x() - w * scale / 2, full.center().y() - full.height() * scale / 2, w * scale,
                        full.height() * scale);
    updateButton_->setGeometry(scaled.toAlignedRect());
    setWidgetOpacity(updateButton_, appear);
    // Hosts created later are stacked above older children, so the button is raised again.
    updateButton_->raise();
  }
}

void ExpandedNotchView::resizeEvent(QResizeEvent*) { placeChildren(); }

void ExpandedNotchView::paintEvent(QPaintEvent*) {
  // The dots are painted by this widget, beneath its children. They span from 7 to 3 above the
  // bottom edge, inside the bottom padding of 8 that the host leaves free.
  if (!layout_.showsDots) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < int(layout_.dots.size()); ++i) {
    const PageDot& d = layout_.dots[std::size_t(i)];
    const QRectF r = dotRect(i);
    const QRectF capsuleRect(r.left(), r.center().y() - kDotHeight / 2, r.width(), kDotHeight);
    p.fillPath(capsule(capsuleRect), Design::white(d.opacity));
  }
}

// Dots are tested before the host. A press on one asks for its page if that is still available and
// returns, so it can't also begin a drag.
void ExpandedNotchView::mousePressEvent(QMouseEvent* e) {
  for (int i = 0; layout_.showsDots && i < int(layout_.dots.size()); ++i) {
    if (dotRect(i).contains(e->position())) {
      const ExpandedPage page = layout_.dots[std::size_t(i)].page;
      const auto& pages = state_.availablePages;
      if (std::find(pages.begin(), pages.end(), page) != pages.end() && actions_.setPage) actions_.setPage(page);
      return;
    }
  }
  if (hostRect().contains(e->position())) {
    pressAt_ = e->position();
    dragging_ = false;
  }
}

void ExpandedNotchView::mouseMoveEvent(QMouseEvent* e) {
  if (!pressAt_) return;
  const QPointF d = e->position() - *pressAt_;
  // The flag stays set once the pointer has been 30 away, even if it comes back. Movement counts
  // in any direction: (18, 24) is exactly 30 and starts a drag, though a mostly vertical one won't
  // change the page.
  if (std::hypot(d.x(), d.y()) >= ExpandedLayout::dragMinimum) dragging_ = true;
}

void ExpandedNotchView::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressAt_) return;
  const QPointF d = e->position() - *pressAt_;
  // The press is cleared before the action runs, so a state change made by the action finds no
  // gesture in progress.
  pressAt_.reset();
  if (dragging_ || std::hypot(d.x(), d.y()) >= ExpandedLayout::dragMinimum) {
    if (dragMovesToNextPage(layout_, d) && actions_.movePage) actions_.movePage(1);
  }
  dragging_ = false;
}

// Only the presence of URLs is checked here; whether they are local files is decided at the drop.
void ExpandedNotchView::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls() && acceptsFileDrop(state_)) e->acceptProposedAction();
  else e->ignore();
}

// Tested again on each move, as the tray or the update prompt may change while the files hover.
void ExpandedNotchView::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasUrls() && acceptsFileDrop(state_)) e->acceptProposedAction();
  else e->ignore();
}

void ExpandedNotchView::dropEvent(QDropEvent* e) {
  if (!acceptsFileDrop(state_)) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  // Web addresses and other non-local URLs are left out. If nothing remains, the action isn't
  // called, although the drop has been accepted.
  QList<QUrl> files;
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) files << url;
  // The tray may have been turned off meanwhile; a drop without files changes nothing.
  if (state_.fileTrayEnabled && !files.isEmpty() && actions_.dropFiles) actions_.dropFiles(files);
}

}  // namespace zazur
