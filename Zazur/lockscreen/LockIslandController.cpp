/*
 * Keeps one island window ready and fades it in and out over the lock screen. Preparing resolves
 * the display's band, builds the view in a panel and keeps the panel only if it could be placed on
 * the lock-screen space. Showing and hiding then work on that window and the model shared with the
 * view. Display changes and wake run the same placement steps again while the island is shown.
 */
#include "Zazur/lockscreen/LockIslandController.h"

#include "Zazur/lockscreen/LockIslandView.h"
#include "Zazur/lockscreen/LockScreenDisplay.h"
#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"

namespace zazur {

const Logger& LockScreenWindow::logger() {
  static const Logger log("LockScreen");
  return log;
}

// The window is made transparent and deaf to the mouse before it is ordered front, so it neither
// shows nor takes clicks until a later fade-in. On failure the caller still owns it.
bool LockScreenWindow::place(LockPanel& window, platform::LockScreenLayer layer, platform::LockScreenSpace& space,
                             const QString& name) {
  if (!space.isAvailable()) {
    logger().error(QStringLiteral("SkyLight symbols missing; %1 disabled").arg(name));
    return false;
  }
  window.setAlpha(0);
  window.setIgnoresMouseEvents(true);
  window.orderFrontRegardless();
  const bool ok = space.prepare(&window, layer);
  logger().notice(QStringLiteral("%1 prepared on the lock screen: %2").arg(name, ok ? "true" : "false"));
  if (!ok) window.orderOut();
  return ok;
}

LockIslandController::LockIslandController(std::shared_ptr<platform::LockScreenSpace> space, NotchViewModel& viewModel,
                                           Services services)
    : space_(std::move(space)), viewModel_(viewModel), services_(std::move(services)) {
  // prepare() dereferences the clock, so it needs a default; screens and power may stay null.
  if (!services_.clock) services_.clock = &Clock::system();
  // Display changes and wake re-place a shown island.
  const auto handler = [this] { refreshPlacement(); };
  if (services_.screens) systemObservers_.push_back(services_.screens->observeChanges(handler));
  if (services_.power) systemObservers_.push_back(services_.power->observeDidWake(handler));
}

LockIslandController::~LockIslandController() {
  // The observers' handler captures this, so they go first. The window follows while the model its
  // view refers to still exists.
  systemObservers_.clear();
  delete window_.data();
}

LockIslandView* LockIslandController::view() const {
  // The cast holds because prepare() puts a LockIslandView into the panel.
  return window_ ? static_cast<LockIslandView*>(window_->content()) : nullptr;
}

std::optional<QRectF> LockIslandController::bandFrame() const {
  if (!services_.screens) return std::nullopt;
  const auto screen = LockScreenDisplay::screen(viewModel_.settings().lockScreenDisplay(), *services_.screens);
  if (!screen) return std::nullopt;
  return LockScreenLayouts::bandFrame(screen->frame);
}

void LockIslandController::prepare() {
  if (window_) return;
  const auto frame = bandFrame();
  if (!frame) return;
  auto* view = new LockIslandView(viewModel_, model_, *services_.clock);
  view->setReduceMotion(services_.windowing && services_.windowing->reduceMotion());
  auto* panel = new LockPanel(view, services_.screens, services_.windowing);
  panel->setObjectName(QStringLiteral("lockIsland"));
  panel->setFrame(*frame);
  // window_ is set only after success, so a non-null window has been placed.
  if (LockScreenWindow::place(*panel, platform::LockScreenLayer::aboveLoginInterface, *space_,
                              QStringLiteral("Lock island"))) {
    window_ = panel;
  } else {
    delete panel;  // the next prepare() builds a new one
  }
}

void LockIslandController::beginNewLock() {
  startsNewLock_ = true;
  if (!window_) prepare();
}

void LockIslandController::setVisible(bool visible) {
  if (!window_) return;
  if (visible) {
    // Runs even when the island is already visible, so a repeated call places it again without
    // restarting the fade. Without a resolved display the old frame stays.
    space_->reassertSpaces();
    if (const auto frame = bandFrame()) window_->setFrame(*frame);
    window_->orderFrontRegardless();
    if (model_.isVisible) return;
    model_.isVisible = true;
    // Only the first showing of a lock takes lyrics from the setting; later showings keep the
    // model's current choice.
    if (startsNewLock_) {
      startsNewLock_ = false;
      model_.showsLyrics = viewModel_.settings().lyricsOnLockScreen();
    }
    window_->animateAlpha(1, fadeDuration);
    window_->setIgnoresMouseEvents(false);
  } else {
    if (!model_.isVisible) return;
    // Closed on hiding, so the next showing does not start with an open panel.
    model_.isPanelOpen = false;
    model_.isVisible = false;
    window_->animateAlpha(0, fadeDuration);
    window_->setIgnoresMouseEvents(true);
  }
}

void LockIslandController::refreshPlacement() {
  // A hidden island needs nothing here, as setVisible(true) places it afresh.
  if (!model_.isVisible || !window_) return;
  space_->reassertSpaces();
  if (const auto frame = bandFrame()) window_->setFrame(*frame);
}

}  // namespace zazur
