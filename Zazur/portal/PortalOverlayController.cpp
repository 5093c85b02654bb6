/*
 * Turns portal events into dates on a shared model, from which the view works out every animation
 * frame by itself. Each event first moves the phase machine, a begin also sets up a new
 * presentation, and update() then writes what the new phase means into the model. Landing and
 * leaving each schedule one delayed hide, timed to outlast their closing animation. That hide
 * clears the card, which marks the controller as idle for the next begin.
 */
#include "Zazur/portal/PortalOverlayController.h"

#include "core/portal/PortalStyleAttributes.h"

#include "Zazur/portal/PortalOverlayView.h"
#include "core/shell/Log.h"

namespace zazur {

namespace {
const Logger& log() {
  static const Logger logger("portal");
  return logger;
}
double seconds(const QDateTime& from, const QDateTime& to) { return double(from.msecsTo(to)) / 1000.0; }
// NaN needs its own test because std::max and std::min would not reliably turn it into a number.
double ramp(double v) {
  if (std::isnan(v)) return 0;
  return std::min(std::max(v, 0.0), 1.0);
}
}  // namespace

// env_ is declared before model_ and backdrop_, so both can read it while they are built.
PortalOverlayController::PortalOverlayController(Environment environment)
    : env_(std::move(environment)), model_(env_.clock.now()) {}

// Defined here because the header only forward-declares PortalOverlayView, and unique_ptr needs
// the full type to delete it.
PortalOverlayController::~PortalOverlayController() = default;

// Depends on nothing but its arguments, so any date can be drawn. Each date becomes a 0 to 1
// progress: a release 0.18 s ago gives arrive = 0.18 / 0.45 = 0.4. A landedAt still in the future
// gives a negative time, which ramp holds at 0.
PortalMoment PortalOverlayController::moment(const PortalOverlayModel& m, const QDateTime& d) {
  PortalMoment moment;
  moment.cross = m.cross;
  moment.arrive = m.releasedAt ? ramp(seconds(*m.releasedAt, d) / 0.45) : 0;
  moment.land = m.landedAt ? ramp(seconds(*m.landedAt, d) / (m.reduceMotion ? 0.6 : 0.8)) : 0;
  moment.leave = m.leftAt ? ramp(seconds(*m.leftAt, d) / 0.35) : 0;
  moment.time = seconds(m.startedAt, d);
  if (m.releasedAt) moment.sinceRelease = seconds(*m.releasedAt, d);
  return moment;
}

void PortalOverlayController::handle(const CatchPortalEvent& event) {
  const double t = env_.clock.uptime();
  // Copied before apply() changes it, so update() can tell a new phase from a repeated one.
  const auto old = state.phase();
  state.apply(event, t);
  if (const auto* begin = event.as<CatchPortalEvent::Begin>()) start(begin->card);
  update(old, t);
}

std::optional<platform::Screen> PortalOverlayController::screen() const {
  if (!env_.screens) return std::nullopt;
  const auto list = env_.screens->screens();
  for (const auto& s : list)
    if (s.safeAreaTopInset > 0) return s;
  if (!list.empty()) return list.front();
  return std::nullopt;
}

bool PortalOverlayController::fullScreenAppInFront(const platform::Screen& screen) const {
  return env_.windowing && screen.displayID && env_.windowing->isFullScreenAppInFront(*screen.displayID);
}

void PortalOverlayController::start(const CatchPortalCard& card) {
  // A hide left over from the previous presentation would otherwise close this one midway.
  hideWork_.cancel();
  hideDelay_.reset();
  const auto target = screen();
  const QDateTime now = env_.clock.now();
  // Read before reset() stores the new card; afterwards it would always be true.
  const bool busy = model_.card.has_value();
  std::optional<double> sinceLastScene;
  bool fullScreen = false;
  if (shortensRepeats) {
    if (lastFullScene_) sinceLastScene = seconds(*lastFullScene_, now);
    fullScreen = PortalStagePlan::isStage(style) && target && fullScreenAppInFront(*target);
  }
  model_.style = PortalStagePlan::style(style, busy, sinceLastScene, fullScreen);
  model_.reset(card, now);
  model_.brief = PortalStagePlan::isBrief(style, model_.style);
  if (env_.showsPanel && !view_) view_ = std::make_unique<PortalOverlayView>(model_, env_.clock, env_.windowing.get());
  if (target) {
    const QRectF frame = target->frame, visible = target->visibleFrame;
    model_.size = frame.size();
    // y up: the top of a frame is its largest y.
    model_.topInset = std::max(frame.bottom() - visible.bottom(), target->safeAreaTopInset);
    model_.bottomInset = visible.top() - frame.top();
    model_.reduceMotion = env_.windowing && env_.windowing->reduceMotion();
    if (view_) view_->setGlobalGeometry(platform::toQtGlobal(frame, env_.screens->screens()));
    // Effects that draw over the user's own desktop read it first.
    if (!isEdgeToon(model_.style) && (model_.style == PortalStyle::rainbow || shaderIndex(model_.style)) && showsEffect)
      backdrop_.prepare(model_, *target, env_.screens->screens(), view_ ? qint64(view_->internalWinId()) : 0,
                        readableFolder);
  }
  model_.notify();
  if (view_) view_->present();
  shown_ = true;
  scheduleWatchdog();
}

// Once a second while shown: a drag that has approached for too long is
// given up. hide() ends the ticking.
void PortalOverlayController::scheduleWatchdog() {
  QPointer<PortalOverlayController> self(this);
  watchdog_ = env_.clock.schedule(1.0, [self] {
    if (!self) return;
    const auto old = self->state.phase();
    const double t = self->env_.clock.uptime();
    const bool expired = self->state.expire(t);
    // Rearmed before update(), which may call hide() and cancel it. The other way round, the
    // ticking would go on after the hide.
    self->scheduleWatchdog();
    if (expired) self->update(old, t);
  });
}

void PortalOverlayController::update(const PortalOverlayState::Phase& old, double) {
  const auto& phase = state.phase();
  if (const auto* approaching = std::get_if<PortalOverlayState::Approaching>(&phase)) {
    model_.along = approaching->along;
    model_.cross = approaching->cross;
    model_.notify();
    return;
  }
  if (isPhase<PortalOverlayState::Arriving>(phase)) {
    // Only the first arriving event sets the date; later ones would restart the arrival.
    if (!model_.releasedAt) {
      model_.releasedAt = env_.clock.now();
      model_.notify();
    }
    return;
  }
  if (isPhase<PortalOverlayState::Landed>(phase)) {
    if (model_.landedAt) return;
    const QDateTime now = env_.clock.now();
    const QDateTime released = model_.releasedAt.value_or(now);
    model_.releasedAt = released;
    const bool fullScene = showsEffect && PortalStagePlan::isStage(model_.style) && !model_.reduceMotion;
    const double elapsed = seconds(released, now);
    // The hold counts from the release, not from now. With reduced motion and 0.4 s elapsed it is
    // 1.6, so landedAt lies 1.2 s ahead and the hide comes after 1.2 + 0.6 + 0.1 = 1.9 s.
    double hold = fullScene ? std::max(PortalStagePlan::sceneDuration, elapsed) : std::max(0.0, elapsed);
    if (model_.reduceMotion) hold = std::max(1.6, hold);
    const QDateTime landedAt = released.addMSecs(qint64(hold * 1000.0 + 0.5));
    model_.landedAt = landedAt;
    if (fullScene) lastFullScene_ = landedAt;
    model_.notify();
    hide(seconds(now, landedAt) + (model_.reduceMotion ? 0.6 : 0.8) + 0.1);
    const qint64 count = state.card() ? state.card()->count : 1;
    announce(count < 2 ? QStringLiteral("Recebido do ") + state.deviceName()
                       : QString::number(count) + QStringLiteral(" itens recebidos do ") + state.deviceName());
    return;
  }
  if (isPhase<PortalOverlayState::Gone>(phase)) {
    if (model_.leftAt || isPhase<PortalOverlayState::Gone>(old)) return;
    const QDateTime now = env_.clock.now();
    model_.leftAt = now;
    if (state.failedAfterRelease()) {
      model_.failedAt = now;
      model_.notify();
      // The failure note has faded out after 1.45 + 0.35 = 1.8 s; the window stays 0.1 s longer.
      hide(1.9);
      announce(QStringLiteral("Não foi possível receber do ") + state.deviceName());
    } else {
      model_.notify();
      // The 0.35 s leave ramp plus 0.1 s.
      hide(0.45);
    }
  }
}

// Replaces any pending hide, so the latest delay counts.
void PortalOverlayController::hide(double delay) {
  watchdog_.cancel();
  hideWork_.cancel();
  hideDelay_ = delay;
  QPointer<PortalOverlayController> self(this);
  hideWork_ = env_.clock.schedule(delay, [self] {
    if (!self) return;
    self->hideDelay_.reset();
    self->orderOut();
  });
}

void PortalOverlayController::orderOut() {
  if (view_) view_->dismiss();
  shown_ = false;
  // Without a card the view's next tick stops, and start() no longer sees a busy portal.
  model_.card.reset();
  model_.notify();
}

void PortalOverlayController::announce(const QString& text) {
  if (env_.announce)
    env_.announce(text);
  else
    log().info(QStringLiteral("Announcement: ") + text);
}

}  // namespace zazur
