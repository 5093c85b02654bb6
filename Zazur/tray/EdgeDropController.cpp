/*
 * Drives the edge panel from global mouse events. A press records the drag pasteboard's change
 * count, and a drag that changes it arms the panel as a strip. entered() and exited() then switch
 * between card and strip, and perform() reads the dropped data and hands it to the sender on a
 * later turn of the event loop. finish() shows the outcome and, after a delay, resets everything.
 * isBusy_ holds from perform() until that reset and keeps mouse events and the button watch from
 * hiding the panel. The constructor watches nothing, so update() has to follow a change of
 * isEnabled.
 */
#include "Zazur/tray/EdgeDropController.h"

#include "Zazur/notch/NotchGeometry.h"
#include "Zazur/tray/EdgeDropItems.h"
#include "Zazur/tray/EdgeDropView.h"
#include "core/shell/Paths.h"

#include <QMimeData>
#include <QVariantAnimation>
#include <QWidget>

namespace zazur {

using platform::EventMask;
using State = EdgeDropModel::State;

// The title is the same in idle, armed and ready, so only the subtitle changes when a phone is
// found. A failure puts its message in the title and leaves the subtitle empty.
EdgeDropModel::Card EdgeDropModel::card(const State& state, const QString& phoneName) {
  const QString dropTitle = QStringLiteral("Solte para enviar ao iPhone");
  switch (state.kind) {
    case State::Kind::idle:
    case State::Kind::armed: return {QStringLiteral("iphone.and.arrow.forward"), dropTitle, {}, false};
    case State::Kind::ready: return {QStringLiteral("iphone.and.arrow.forward"), dropTitle, phoneName, false};
    case State::Kind::noPhone:
      return {QStringLiteral("iphone.slash"), QStringLiteral("Abra o Zazur no iPhone"),
              QStringLiteral("O iPhone só recebe com o app aberto e o mesmo código de pareamento deste Mac."), true};
    case State::Kind::sending: return {QStringLiteral("arrow.up.circle"), QStringLiteral("Enviando…"), phoneName, false};
    case State::Kind::sent: return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Enviado"), phoneName, false};
    case State::Kind::failed: return {QStringLiteral("exclamationmark.triangle.fill"), state.message, {}, true};
  }
  return {};
}

EdgeDropController::EdgeDropController(PhoneSender& sender, std::shared_ptr<platform::EventMonitors> monitors,
                                       std::shared_ptr<platform::Screens> screens, platform::NotchWindowing* windowing,
                                       Clock& clock, QObject* parent)
    : QObject(parent),
      sender_(sender),
      platform_(std::move(monitors)),
      screens_(std::move(screens)),
      windowing_(windowing),
      clock_(clock),
      buttonWatch_(clock) {
  // Baseline for mouseDragged(): contents left by an earlier drag must not look like a new one.
  // With a count of 7 here, a drag event that still reads 7 is ignored and one that reads 8 arms
  // the panel.
  dragCount_ = platform_ ? platform_->dragPasteboardChangeCount() : 0;
}

EdgeDropController::~EdgeDropController() {
  *alive_ = false;
  // The timer and the monitors call back into this object, so they go first, while the other
  // members still exist.
  buttonWatch_.stop();
  monitors_.clear();
}

QWidget* EdgeDropController::panel() const { return panel_.get(); }

void EdgeDropController::update() {
  // Old monitors are dropped before new ones are added, so calling this twice does not deliver
  // each event twice.
  monitors_.clear();
  dragArea_.cancel();
  if (!isEnabled || !platform_) {
    disarm();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Wraps a step as an event handler. The weak pointer expires with the controller, so an event
  // that arrives late does not reach a destroyed object.
  auto guarded = [this, alive](void (EdgeDropController::*step)()) {
    return [this, alive, step](const platform::InputEvent&) {
      if (alive.lock()) (this->*step)();
    };
  };
  // Each press renews the baseline, so a later difference belongs to the drag begun with this
  // press.
  auto recordDown = [this, alive](const platform::InputEvent&) {
    if (alive.lock()) dragCount_ = platform_->dragPasteboardChangeCount();
  };
  auto keep = [this](Subscription s) {
    if (s.isActive()) monitors_.push_back(std::move(s));
  };
  keep(platform_->addGlobalMonitor(EventMask::leftMouseDown, recordDown));
  keep(platform_->addGlobalMonitor(EventMask::leftMouseDragged, guarded(&EdgeDropController::mouseDragged)));
  keep(platform_->addGlobalMonitor(EventMask::leftMouseUp, guarded(&EdgeDropController::mouseUp)));
  // Where drags are not seen globally, the screen's last column of points is
  // watched for them (the pointer stops there).
  dragArea_ = platform_->watchDragArea(frame(1));
}

// The strip or card hugs the right edge: on a screen whose right edge is 1512, width 4 gives x =
// 1508 and width 260 gives x = 1252. Vertical extent comes from visibleFrame. Without any screen
// the result has no height.
QRectF EdgeDropController::frame(double width) const {
  const std::vector<platform::Screen> all = screens_ ? screens_->screens() : std::vector<platform::Screen>{};
  const auto chosen = screens_ ? NotchGeometry::screens(*screens_, PillDisplayMode::builtIn)
                               : std::vector<platform::Screen>{};
  const platform::Screen* screen = !chosen.empty() ? &chosen.front() : (!all.empty() ? &all.front() : nullptr);
  if (!screen) return QRectF(0, 0, width, 0);
  return QRectF(screen->frame.right() - width, screen->visibleFrame.y(), width, screen->visibleFrame.height());
}

void EdgeDropController::mouseDragged() {
  if (isArmed_ || isBusy_ || !sender_.browserCode()) return;
  const int count = platform_->dragPasteboardChangeCount();
  if (count == dragCount_) return;  // the mouse moves without a new drag
  // Stored at once, so the remaining moves of this drag cannot arm the panel again after a disarm.
  dragCount_ = count;
  isArmed_ = true;
  if (!panel_) makePanel();
  model_.state = State::armed();
  // Placed without animation before show(), so the panel first appears as a strip at the edge.
  place(stripWidth, false);
  // makePanel() and disarm() both turn this attribute on; it must be off while armed for the panel
  // to take part in the drag.
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  panel_->show();
  panel_->raise();
  std::weak_ptr<bool> alive = alive_;
  // A second way to notice the end of the drag, so that hiding does not depend on the mouse-up
  // event alone: the button state is polled every 0.25 s.
  buttonWatch_.start(buttonWatchInterval, buttonWatchInterval, [this, alive] {
    if (!alive.lock() || isBusy_) return;
    if ((platform_->pressedMouseButtons() & 1u) == 0) disarm();
  });
}

void EdgeDropController::mouseUp() {
  if (!isArmed_ || isBusy_) return;
  std::weak_ptr<bool> alive = alive_;
  // The drop belonging to this release may arrive after the mouse-up. If perform() has set isBusy_
  // by the time the 0.3 s are over, this disarm does nothing.
  delayedDisarm_ = clock_.schedule(mouseUpDelay, [this, alive] {
    if (alive.lock() && !isBusy_) disarm();
  });
}

void EdgeDropController::disarm() {
  buttonWatch_.stop();
  isArmed_ = false;
  model_.state = State::idle();
  if (panel_) {
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    panel_->hide();
  }
}

// The window takes no focus and shows without activating, so the application being dragged from
// stays in front. The view is owned by the panel and the animation by the controller, hence the
// raw pointers.
void EdgeDropController::makePanel() {
  panel_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                  Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
  panel_->setAttribute(Qt::WA_TranslucentBackground);
  panel_->setAttribute(Qt::WA_ShowWithoutActivating);
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel_->setWindowTitle(QStringLiteral("Zazur Edge Drop"));
  view_ = new EdgeDropView(model_, panel_.get());
  view_->controller = this;
  if (windowing_) {
    windowing_->setLevel(panel_.get(), windowLevel);
    windowing_->setCollectionBehavior(panel_.get(), collectionBehavior);
  }
  animation_ = new QVariantAnimation(this);
  // Seconds to milliseconds: 0.2 becomes 200.
  animation_->setDuration(int(widthAnimation * 1000));
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (panel_) panel_->setGeometry(v.toRect());
  });
}

void EdgeDropController::place(double width, bool animated) {
  targetWidth_ = width;
  if (!panel_) return;
  const auto all = screens_ ? screens_->screens() : std::vector<platform::Screen>{};
  // frame() counts y upwards, so the rectangle is converted to Qt's coordinates first.
  // toAlignedRect() rounds outwards, so a fractional size never loses a pixel.
  const QRect target = platform::toQtGlobal(frame(width), all).toAlignedRect();
  // A running animation would overwrite the new geometry with its next step.
  animation_->stop();
  if (!animated || !panel_->isVisible()) {
    panel_->setGeometry(target);
    return;
  }
  // Starting from the present geometry lets a reversal continue smoothly: leaving at 130 points
  // shrinks from 130 to 4, not from 260.
  animation_->setStartValue(panel_->geometry());
  animation_->setEndValue(target);
  animation_->start();
}

void EdgeDropController::open(bool wide) {
  if (panel_) place(wide ? cardWidth : stripWidth, true);
}

// The card opens with or without a phone, so the user sees why a drop is refused; only the
// returned action differs.
Qt::DropAction EdgeDropController::entered() {
  if (isBusy_) return Qt::IgnoreAction;
  const auto phone = sender_.phone();
  model_.phoneName = phone ? phone->name : QStringLiteral("iPhone");
  model_.state = phone ? State::ready() : State::noPhone();
  open(true);
  if (haptics && windowing_) windowing_->performAlignmentHaptic();
  return phone ? Qt::CopyAction : Qt::IgnoreAction;
}

Qt::DropAction EdgeDropController::updated() const {
  return model_.state().kind == State::Kind::ready ? Qt::CopyAction : Qt::IgnoreAction;
}

void EdgeDropController::exited() {
  if (isBusy_) return;
  // isArmed_ stays true, so the strip remains and the same drag can enter again.
  model_.state = State::armed();
  open(false);
}

// Made at the first drop and reused for later ones. QTemporaryDir deletes the folder with its
// contents when the controller is destroyed.
QString EdgeDropController::stagingRoot() {
  if (!staging_) {
    // The staging folder is made private (0700) inside the runtime or the
    // temporary folder; the shared folder itself keeps its mode.
    staging_ = std::make_unique<QTemporaryDir>(Paths::privateTempRoot() + QStringLiteral("/zazur-edgedrop-XXXXXX"));
  }
  return staging_->isValid() ? staging_->path() : QString();
}

// True means only that the drop was taken; success or failure arrives later through finish().
bool EdgeDropController::perform(const QMimeData& data) {
  if (!sender_.phone()) return false;
  isBusy_ = true;
  model_.state = State::sending();
  // Read now: the drag's data lives only for the drop.
  auto items = EdgeDropItems::read(data, stagingRoot());
  std::weak_ptr<bool> alive = alive_;
  auto fail = [this](const QString& description, EdgeDropItems::Failure failure) {
    log_.error(QStringLiteral("Send failed: %1").arg(description));
    finish(State::failed(EdgeDropItems::message(failure)));
  };
  // Queued, so the drop event is answered before the sender starts. Read errors take this path too
  // and are shown the same way as send errors.
  QMetaObject::invokeMethod(
      this,
      [this, alive, items = std::move(items), fail] {
        if (!alive.lock()) return;
        if (!items) {
          fail(EdgeDropItems::message(items.error()), items.error());
          return;
        }
        if (items->isEmpty()) {
          fail(EdgeDropItems::message(EdgeDropItems::Failure::nothing), EdgeDropItems::Failure::nothing);
          return;
        }
        const int count = int(items->size());
        sender_.send(*items, [this, alive, count, fail](const PhoneSender::Result& result) {
          if (!alive.lock()) return;
          if (!result) {
            // The sender's own description goes to the log, while the card shows the general
            // message for Failure::other.
            fail(result.error().description(), EdgeDropItems::Failure::other);
            return;
          }
          finish(State::sent(count));
          if (onSent) onSent(count);
        });
      },
      Qt::QueuedConnection);
  return true;
}

void EdgeDropController::finish(const State& state) {
  model_.state = state;
  std::weak_ptr<bool> alive = alive_;
  // The card stays for 1.2 s after a success and 2.5 s after a failure, which leaves time to read
  // the message. New drags are ignored until then because isBusy_ is still set.
  delayedReset_ = clock_.schedule(state.kind == State::Kind::sent ? sentDelay : failedDelay, [this, alive] {
    if (!alive.lock()) return;
    isBusy_ = false;
    open(false);
    disarm();
  });
}

}  // namespace zazur
