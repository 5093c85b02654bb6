#include "Zazur/notch/NotchWindowController.h"

#include "Zazur/notch/NotchRootView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/notch/NotchSizing.h"
#include "core/shell/Log.h"
#include "platform/X11Desktop.h"
#include "platform/X11WindowShape.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace zazur {

namespace {
constexpr double kMinimumExpandedWidth = 376;
constexpr double kExpandedHeightBeyondNotch = 162;
constexpr double kTopOverhang = 2;
constexpr double kDropReachBelow = 20;
}  // namespace

// ---- NotchPanel -------------------------------------------------------------

// Outside the window manager's stacking (override-redirect on X11): no
// manager puts a full-screen window over it, so it stays above one unless the
// settings hide it.
NotchPanel::NotchPanel(platform::NotchWindowing& windowing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_X11NetWmWindowTypeDock);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAcceptDrops(true);
  setWindowTitle(QStringLiteral("Zazur"));
  windowing.setLevel(this, level);
  windowing.setCollectionBehavior(this, collectionBehavior);
  desktop_ = platform::X11Desktop::shared();
  if (desktop_) compositingChanges_ = desktop_->observeCompositing([this](const bool&) { applyShape(); });
}

bool NotchPanel::compositing() const { return desktop_ && desktop_->isCompositing(); }

QRectF NotchPanel::frame(const QRectF& f) {
  return QRectF(f.center().x() - width / 2, f.bottom() - height, width, height);
}

void NotchPanel::shapeTo(const QRegion& region) {
  painted_ = region;
  applyShape();
}

void NotchPanel::applyShape() {
  if (compositing()) {
    clearMask();
  } else {
    // An empty mask would mean no mask at all: a blank pill keeps a single
    // pixel just outside the window, so not even a dot of it shows.
    setMask(painted_.isEmpty() ? QRegion(-1, -1, 1, 1) : painted_);
  }
  applyInputTransparency();
}

void NotchPanel::setIgnoresMouseEvents(bool ignores) {
  if (ignoresMouse_ == ignores) return;
  ignoresMouse_ = ignores;
  applyInputTransparency();
}

void NotchPanel::applyInputTransparency() {
  // Mouse events pass through to the windows beneath while the panel ignores
  // them: an input-transparent window, switched without re-creating it.
  if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowTransparentForInput, ignoresMouse_);
  // Unshaped, the whole rectangle would take the pointer: only the pill does.
  if (!ignoresMouse_ && compositing()) platform::X11WindowShape::setInputRegion(this, painted_);
}

void NotchPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  applyInputTransparency();
}

void NotchPanel::dragEnterEvent(QDragEnterEvent* e) {
  // Reaches the panel while nothing inside takes the drag (the collapsed
  // pill): the drag is reported, and the open notch takes it from there.
  if (onDragEntered && e->mimeData()) onDragEntered(e->mimeData()->formats());
  e->ignore();
}

void NotchPanel::mouseMoveEvent(QMouseEvent* e) {
  if (onPointerMoved) onPointerMoved();
  QWidget::mouseMoveEvent(e);
}

// ---- NotchWindowController --------------------------------------------------

NotchWindowController::NotchWindowController(NotchViewModel& viewModel, SettingsStore& settings, Services services,
                                             NotchPageFactory pages, NotchViewReadings readings, QObject* parent)
    : QObject(parent),
      viewModel_(viewModel),
      settings_(settings),
      services_(std::move(services)),
      pages_(std::move(pages)),
      readings_(std::move(readings)),
      actions_(makeNotchActions(viewModel)),
      scrollMonitor_(services_.eventMonitors),
      dragMonitor_(services_.eventMonitors, *services_.clock) {
  pointerTimer_.setInterval(100);
}

NotchWindowController::~NotchWindowController() {
  qApp->removeEventFilter(this);
  scrollMonitor_.stop();
  dragMonitor_.stop();
  for (auto& [id, entry] : panels_) delete entry.panel;
}

void NotchWindowController::show() {
  if (shown_) return;
  shown_ = true;
  QPointer<NotchWindowController> self(this);
  // 1–2: what the views and the model ask of the window layer.
  viewModel_.requestExpand = [self](std::uint32_t id) {
    if (self) self->expandByClick(id);
  };
  viewModel_.requestUpdatePromptOpen = [self] {
    if (self) self->openPendingUpdatePrompt();
  };
  // 3
  applyScreens();
  // 4: capture and full-screen options, from the next change on.
  {
    auto first = std::make_shared<bool>(true);
    combineLatest<bool, bool>(settings_.hideFromScreenCapture, settings_.hideInFullscreen, cancellables_,
                              [self, first](const bool&, const bool&) {
                                if (std::exchange(*first, false)) return;
                                if (self) postToMain(self, [self] { self->applyPanelOptions(); });
                              });
  }
  // 5: the active screen follows the expansion. Evaluated on the next turn
  // with the values then stored: callers set the screen and then expand in
  // one turn, and the screen must survive the moment in between.
  combineLatest<bool, std::optional<std::uint32_t>>(
      viewModel_.isExpanded, viewModel_.activeScreenID, cancellables_,
      [self](const bool&, const std::optional<std::uint32_t>&) {
        if (!self || self->screenCheckPending_) return;
        self->screenCheckPending_ = true;
        postToMain(self, [self] {
          self->screenCheckPending_ = false;
          self->followExpansion();
        });
      });
  // 6: sizes and display mode, after the setting is stored.
  auto reapply = [self](const auto&) {
    if (!self || self->applyPending_) return;
    self->applyPending_ = true;
    postToMain(self, [self] {
      self->applyPending_ = false;
      self->applyScreens();
    });
  };
  cancellables_ += settings_.notchWidthAdjustment.subscribe(skipFirst<double>(reapply));
  cancellables_ += settings_.notchHeightAdjustment.subscribe(skipFirst<double>(reapply));
  cancellables_ += settings_.pillDisplayMode.subscribe(skipFirst<PillDisplayMode>(reapply));
  // 7: screen configuration changes, at once.
  cancellables_ += services_.screens->observeChanges([self] {
    if (self) self->applyScreens();
  });
  // 8: a prompt that waited behind a full-screen window opens on the next Space.
  cancellables_ += services_.windowing->observeActiveSpaceChanges([self] {
    if (self) postToMain(self, [self] { self->openPendingUpdatePrompt(); });
  });
  // A window that goes full screen or comes to the front.
  cancellables_ += services_.windowing->observeFrontWindowChanges([self] {
    if (self) postToMain(self, [self] { self->applyFullScreen(); });
  });
  // 9–10: menus opened from the notch hold it open.
  qApp->installEventFilter(this);
  // 11
  scrollMonitor_.start([self](const platform::InputEvent& e) {
    if (self) self->handleScroll(e);
  });
  // 12: the display's motion reports stand for the global mouse-moved
  // monitor; without them, moves over our own panels and the sampler keep
  // the capture up to date.
  pointerMotion_ = services_.windowing->observePointerMotion([self] {
    if (self) self->pointerMoved();
  });
  if (!pointerMotion_.isActive()) {
    static const bool reported = [] {
      static const Logger log("NotchWindow");
      log.info(QStringLiteral("No global mouse-moved monitor; pointer sampling keeps mouse capture up to date"));
      return true;
    }();
    (void)reported;
  }
  // 13
  dragMonitor_.start([self](QPointF p) {
    if (self) self->fileDragMoved(p);
  },
                     [self] {
                       if (self) self->fileDragEnded();
                     });
  // 14: where the pointer's moves are reported, it is sampled only while it
  // moves (and while the notch is open): a resting pointer costs nothing.
  connect(&pointerTimer_, &QTimer::timeout, this, &NotchWindowController::samplePointer);
  if (pointerMotion_.isActive())
    samplePointer();
  else
    pointerTimer_.start();
  // The views follow the model.
  connect(&viewModel_, &NotchViewModel::changed, this, &NotchWindowController::refreshViews);
  refreshViews();
}

void NotchWindowController::followExpansion() {
  const bool expanded = viewModel_.isExpanded();
  const auto id = viewModel_.activeScreenID();
  if (expanded && !id && primaryScreenID_) {
    viewModel_.activeScreenID = primaryScreenID_;  // comes back through the subscription
    return;
  }
  if (!expanded && id) viewModel_.activeScreenID = std::nullopt;
  // An open notch collapses at the first sample outside it, moving or not.
  if (expanded && shown_ && !pointerTimer_.isActive()) pointerTimer_.start();
  updateMouseCapture(services_.windowing->pointerLocation());
}

void NotchWindowController::pointerMoved() {
  movedSinceSample_ = true;
  if (pointerTimer_.isActive()) return;
  samplePointer();  // at once, then every tenth of a second while it moves
  pointerTimer_.start();
}

void NotchWindowController::refreshViews() {
  const NotchViewState state = makeNotchViewState(viewModel_, readings_, services_.windowing->reduceMotion());
  for (auto& [id, entry] : panels_) entry.root->setState(state);
  // A pill that grows or moves under a resting pointer is noticed at once,
  // as the sampler would.
  if (pointerMotion_.isActive() && !pointerTimer_.isActive()) {
    std::vector<QRectF> rects;
    for (const auto& [id, entry] : panels_) rects.push_back(pillRect(entry));
    if (rects != restingPillRects_) {
      restingPillRects_ = std::move(rects);
      samplePointer();
    }
  }
}

bool NotchWindowController::isVisible(const PanelEntry& entry) const { return entry.panel->isVisible(); }

void NotchWindowController::collapseWithoutScreen() {
  viewModel_.activeScreenID = std::nullopt;
  setExpanded(false);
}

void NotchWindowController::applyScreens() {
  const auto screens = NotchGeometry::screens(*services_.screens, settings_.pillDisplayMode());
  if (screens.empty()) return;
  std::set<std::uint32_t> chosen;
  for (const auto& s : screens)
    if (s.displayID) chosen.insert(*s.displayID);
  for (auto it = panels_.begin(); it != panels_.end();) {
    if (chosen.count(it->first)) {
      ++it;
      continue;
    }
    it->second.panel->hide();
    delete it->second.panel;
    const std::uint32_t id = it->first;
    it = panels_.erase(it);
    if (viewModel_.activeScreenID() == id) collapseWithoutScreen();
  }
  primaryScreenID_ = screens.front().displayID;
  const auto all = services_.screens->screens();
  const QSizeF adjustment(Adjustment::clamped(settings_.notchWidthAdjustment(), Adjustment::notchSize),
                          Adjustment::clamped(settings_.notchHeightAdjustment(), Adjustment::notchSize));
  QPointer<NotchWindowController> self(this);
  for (const auto& screen : screens) {
    if (!screen.displayID) continue;
    const std::uint32_t n = *screen.displayID;
    const NotchGeometry geometry(screen, adjustment, services_.screens->statusBarThickness());
    NotchPanel* panel = nullptr;
    if (auto it = panels_.find(n); it != panels_.end()) {
      panel = it->second.panel;
      delete it->second.root;
      panels_.erase(it);
    } else {
      panel = new NotchPanel(*services_.windowing);
      panel->onPointerMoved = [self] {
        if (self) self->updateMouseCapture(self->services_.windowing->pointerLocation());
      };
      // The pill itself is the notch's drag strip: a drag of another
      // application entering it is reported like one the platform saw.
      panel->onDragEntered = [self](const QStringList& types) {
        if (self && self->services_.eventMonitors) self->services_.eventMonitors->dragEnteredOwnWindow(types);
      };
    }
    const QRectF frame = platform::toQtGlobal(NotchPanel::frame(geometry.screenFrame), all);
    panel->setGeometry(frame.toAlignedRect());
    // Every application builds the root view afresh (its glass starts hidden).
    auto* root = new NotchRootView(NotchScreen{geometry.notchSize, geometry.hasNotch, n}, pages_, actions_,
                                   *services_.clock, panel);
    root->setGeometry(0, 0, int(NotchPanel::width), int(NotchPanel::height));
    root->setMouseTracking(true);
    QObject::connect(root, &NotchRootView::paintedRegionChanged, panel, &NotchPanel::shapeTo);
    root->setState(makeNotchViewState(viewModel_, readings_, services_.windowing->reduceMotion()));
    root->show();
    panel->shapeTo(root->paintedRegion());
    panels_.emplace(n, PanelEntry{panel, geometry, root});
    if (!isSuppressed_ && shouldShow(n)) {
      panel->show();
      panel->raise();
    }
  }
  // Other applications' file drags reach the closed pill through a strip
  // over it (and a little below), up while a drag is under way. Without a
  // compositing manager a strip shows black: it keeps to the black pill.
  dragAreas_.clear();
  if (services_.eventMonitors) {
    for (const auto& [n, entry] : panels_) {
      const QRectF& F = entry.geometry.screenFrame;
      const double w = entry.geometry.notchSize.width() + 2 * viewModel_.collapsedSideWidth();
      const double h = entry.geometry.notchSize.height() + kDropReachBelow;
      dragAreas_.push_back(
          services_.eventMonitors->watchDragArea(QRectF(F.center().x() - w / 2, F.bottom() - h, w, h + kTopOverhang)));
    }
  }
  updateMouseCapture(services_.windowing->pointerLocation());
  applyPanelOptions();
  openPendingUpdatePrompt();
}

void NotchWindowController::applyPanelOptions() {
  auto& w = *services_.windowing;
  for (auto& [id, entry] : panels_) {
    w.setSharingType(entry.panel, settings_.hideFromScreenCapture() ? platform::NotchWindowing::SharingType::none
                                                                    : platform::NotchWindowing::SharingType::readOnly);
    std::uint32_t bits = w.collectionBehavior(entry.panel);
    if (settings_.hideInFullscreen()) bits &= ~platform::NotchWindowing::fullScreenAuxiliary;
    else bits |= platform::NotchWindowing::fullScreenAuxiliary;
    w.setCollectionBehavior(entry.panel, bits);
  }
  applyFullScreen();
}

bool NotchWindowController::shouldShow(std::uint32_t displayID) const {
  return !hiddenForFullScreen_.count(displayID);
}

void NotchWindowController::applyFullScreen() {
  const bool hides = settings_.hideInFullscreen();
  for (auto& [n, entry] : panels_) {
    const bool covered = services_.windowing->isFullScreenAppInFront(n);
    const bool hide = hides && covered;
    if (hide == (hiddenForFullScreen_.count(n) > 0)) {
      // Shown over a full-screen window: above it, also after the window
      // manager stacked that window on top.
      if (covered && !hide && !isSuppressed_ && isVisible(entry)) entry.panel->raise();
      continue;
    }
    if (hide) {
      hiddenForFullScreen_.insert(n);
      if (viewModel_.isExpanded() && viewModel_.activeScreenID() == n) setExpanded(false);
      entry.panel->hide();
    } else {
      hiddenForFullScreen_.erase(n);
      if (!isSuppressed_) {
        entry.panel->show();
        entry.panel->raise();
      }
    }
  }
  updateMouseCapture(services_.windowing->pointerLocation());
}

void NotchWindowController::setExpanded(bool expanded) {
  if (expanded) {
    if (settings_.hapticsEnabled()) services_.windowing->performAlignmentHaptic();
    // Above windows shown since, also where no window manager keeps it on top.
    for (auto& [id, entry] : panels_)
      if (isVisible(entry)) entry.panel->raise();
  } else {
    viewModel_.isAirPlayPopoverOpen = false;
    if (viewModel_.isMenuOpen()) viewModel_.setMenuOpen(false);
    viewModel_.cancelAutoCollapse();
  }
  // The views choose the spring or, with reduce motion, the fade.
  viewModel_.isExpanded = expanded;
  if (!viewModel_.isExpanded()) viewModel_.notchDidCollapse();
}

void NotchWindowController::setSuppressed(bool suppressed) {
  if (suppressed == isSuppressed_) return;
  isSuppressed_ = suppressed;
  if (suppressed) setExpanded(false);
  for (auto& [id, entry] : panels_) {
    if (suppressed) {
      entry.panel->hide();
    } else if (shouldShow(id)) {
      entry.panel->show();
      entry.panel->raise();
    }
  }
  openPendingUpdatePrompt();
  updateMouseCapture(services_.windowing->pointerLocation());
}

void NotchWindowController::openPendingUpdatePrompt() {
  if (!viewModel_.updatePromptVersion() || viewModel_.isExpanded() || isSuppressed_ || !primaryScreenID_) return;
  if (services_.windowing->isFullScreenAppInFront(*primaryScreenID_)) return;
  viewModel_.activeScreenID = primaryScreenID_;
  setExpanded(true);
}

// ---- Pointer, hover and click --------------------------------------------

bool NotchWindowController::contains(const QRectF& r, QPointF p) {
  return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

QRectF NotchWindowController::pillRect(const PanelEntry& entry) const {
  const double w = entry.geometry.notchSize.width(), h = entry.geometry.notchSize.height();
  const QRectF& F = entry.geometry.screenFrame;
  const double c = w + 2 * viewModel_.collapsedSideWidth();
  QSizeF card(0, 0);
  if (viewModel_.accessoryCard()) card = viewModel_.expandedPillSize(h);
  double W = c, H = h;
  if (viewModel_.isExpanded()) {
    W = std::max({kMinimumExpandedWidth, c, card.width()});
    H = std::max(h + kExpandedHeightBeyondNotch, card.height());
  }
  return QRectF(F.center().x() - W / 2, F.bottom() - H, W, H + kTopOverhang);
}

bool NotchWindowController::isPointerOnPill() const {
  const QPointF p = services_.windowing->pointerLocation();
  if (viewModel_.isExpanded()) {
    const auto id = viewModel_.activeScreenID();
    if (!id) return false;
    const auto it = panels_.find(*id);
    return it != panels_.end() && isVisible(it->second) && contains(pillRect(it->second), p);
  }
  return std::any_of(panels_.begin(), panels_.end(),
                     [&](const auto& e) { return isVisible(e.second) && contains(pillRect(e.second), p); });
}

void NotchWindowController::updateMouseCapture(QPointF p) {
  const bool expanded = viewModel_.isExpanded();
  for (auto& [n, entry] : panels_) {
    const bool onPill = isVisible(entry) && contains(pillRect(entry), p);
    bool capture = false;
    if (expanded) {
      capture = onPill && viewModel_.activeScreenID() == n;
    } else {
      const bool blank = !entry.geometry.hasNotch && !viewModel_.notchOverlay() && !viewModel_.showsMusic() &&
                         viewModel_.activeIdleContent() == IdlePillContent::nothing;
      capture = onPill && !blank && !settings_.expandOnHover();
    }
    entry.panel->setIgnoresMouseEvents(!capture);
  }
}

void NotchWindowController::samplePointer() {
  // A pointer that rested since the last sample, over a closed notch: this
  // is the last sample until it moves again.
  if (pointerMotion_.isActive() && !movedSinceSample_ && !viewModel_.isExpanded()) pointerTimer_.stop();
  movedSinceSample_ = false;
  const QPointF p = services_.windowing->pointerLocation();
  updateMouseCapture(p);
  if (viewModel_.isExpanded()) {
    const auto id = viewModel_.activeScreenID();
    if (!id) return;
    const auto it = panels_.find(*id);
    if (it == panels_.end() || !isVisible(it->second)) return;
    if (contains(pillRect(it->second), p)) {
      viewModel_.cancelAutoCollapse();
      return;
    }
    if (!viewModel_.shouldHoldExpansion()) setExpanded(false);
    return;
  }
  if (!settings_.expandOnHover()) return;
  for (auto& [n, entry] : panels_) {
    if (isVisible(entry) && contains(pillRect(entry), p)) {
      viewModel_.activeScreenID = n;
      setExpanded(true);
      return;
    }
  }
}

void NotchWindowController::expandByClick(std::uint32_t displayID) {
  if (viewModel_.isExpanded()) return;
  viewModel_.activeScreenID = displayID;
  setExpanded(true);
}

// ---- Scroll swipes -------------------------------------------------------

void NotchWindowController::handleScroll(const platform::InputEvent& event) {
  if (!settings_.swipeGesturesEnabled()) return;
  if (viewModel_.isExpanded() && viewModel_.page() == ExpandedPage::tray && viewModel_.tray() &&
      !viewModel_.tray()->isEmpty())
    return;
  // Oriented so that positive x means the fingers move right and positive y
  // up, with natural scrolling on or off.
  const bool natural = event.isDirectionInvertedFromDevice;
  const double dx = natural ? event.scrollingDeltaX : -event.scrollingDeltaX;
  const double dy = natural ? -event.scrollingDeltaY : event.scrollingDeltaY;
  const auto direction = swipeRecognizer_.feed(dx, dy, scrollPhase(event));
  if (!direction) return;
  if (!isPointerOnPill()) return;
  if (const auto action = NotchSwipeMapping::action(*direction, viewModel_.isExpanded(), viewModel_.showsMusic()))
    perform(*action);
}

void NotchWindowController::perform(NotchSwipeAction action) {
  if (settings_.hapticsEnabled()) services_.windowing->performAlignmentHaptic();
  switch (action) {
    case NotchSwipeAction::nextPage: viewModel_.movePage(1); break;
    case NotchSwipeAction::previousPage: viewModel_.movePage(-1); break;
    case NotchSwipeAction::nextTrack: viewModel_.send(PlayerCommand(PlayerCommand::Kind::next)); break;
    case NotchSwipeAction::previousTrack: viewModel_.send(PlayerCommand(PlayerCommand::Kind::previous)); break;
  }
}

// ---- File drags ------------------------------------------------------------

void NotchWindowController::fileDragMoved(QPointF p) {
  if (!settings_.fileTrayEnabled()) return;
  if (viewModel_.updatePromptVersion()) return;
  for (auto& [n, entry] : panels_) {
    if (!isVisible(entry)) continue;
    QRectF r = pillRect(entry);
    if (!viewModel_.isExpanded()) r.adjust(0, -kDropReachBelow, 0, 0);
    if (!contains(r, p)) continue;
    if (!(viewModel_.isExpanded() && viewModel_.page() == ExpandedPage::tray)) {
      if (!viewModel_.isExpanded()) {
        viewModel_.activeScreenID = n;
        isOpenForFileDrag_ = true;
      }
      viewModel_.openTray();
    }
    return;
  }
}

void NotchWindowController::fileDragEnded() {
  if (!isOpenForFileDrag_) return;
  isOpenForFileDrag_ = false;
  if (viewModel_.isExpanded() && !isPointerOnPill()) setExpanded(false);
}

// ---- Menus -----------------------------------------------------------------

bool NotchWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (qobject_cast<QMenu*>(watched)) {
    if (event->type() == QEvent::Show && viewModel_.isExpanded()) viewModel_.setMenuOpen(true);
    else if (event->type() == QEvent::Hide && viewModel_.isMenuOpen()) viewModel_.setMenuOpen(false);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zazur
