/*
 * Catches media key presses with an event tap, carries out the volume or brightness change itself
 * and reports the new level for the overlay. The tap lives on a detached thread of its own; each
 * event passes from there through the handler into handle(), where returning the event lets it
 * continue to the system and returning nothing swallows it. That thread reaches the interceptor
 * only through the shared Target, whose lock and pointer keep it from using a destroyed object.
 * Results go back to the main thread through post().
 */
#include "Zazur/system/MediaKeyInterceptor.h"

#include "core/shell/MainThread.h"

#include <QPointer>

#include <pthread.h>

#include <thread>

namespace zazur {

using platform::QuartzEvent;

// The tap's thread: creates the tap, serves it from its own run loop until
// stopped, then takes it down. A thread is never restarted.
class EventTapThread : public std::enable_shared_from_this<EventTapThread> {
 public:
  using Handler = std::function<std::optional<QuartzEvent>(const QuartzEvent&)>;

  EventTapThread(std::shared_ptr<platform::EventTaps> taps, std::uint64_t mask, Handler handler,
                 std::function<void(EventTapThread*)> onFailure)
      : taps_(std::move(taps)), mask_(mask), handler_(std::move(handler)), onFailure_(std::move(onFailure)) {}

  void start() {
    auto self = shared_from_this();  // the thread keeps its object alive while it runs
    std::thread([self] {
      // The platform limits thread names to 16 bytes including the terminator, hence the cut to
      // 15.
      pthread_setname_np(pthread_self(), MediaKeyInterceptor::threadName.left(15).toLatin1().constData());
      self->run();
    }).detach();
  }

  // Callable from any thread.
  void stop() {
    std::shared_ptr<platform::RunLoop> loop;
    {
      // The flag and the loop pointer change under one lock, so a stop can't be lost. If it comes
      // before run() publishes its loop, run() sees the flag; if it comes after, the loop is found
      // here and told to stop.
      std::lock_guard lock(stateLock_);
      isCancelled_ = true;
      loop = runLoop_;
    }
    if (!loop) return;  // run() sees the flag and never runs its loop
    std::weak_ptr<platform::RunLoop> weak = loop;
    loop->perform([weak] {
      if (auto l = weak.lock()) l->stop();
    });
    // A sleeping run loop doesn't pick up performed work until something wakes it.
    loop->wakeUp();
  }

 private:
  static const Logger& logger() {
    static const Logger log("MediaKey");
    return log;
  }

  void run() {
    auto loop = platform::RunLoop::current();
    // The tap is owned by this object, so a strong reference in its callback would form a cycle
    // and keep both alive.
    std::weak_ptr<EventTapThread> weak = weak_from_this();
    tap_ = taps_->createTap(mask_, [weak](std::uint32_t type, const QuartzEvent& event) -> std::optional<QuartzEvent> {
      auto self = weak.lock();
      if (!self) return event;
      return self->receive(type, event);
    });
    // The failure callback gets this pointer merely to identify which thread failed.
    if (!loop || !tap_) {
      logger().error(QStringLiteral("Could not create the media key event tap"));
      onFailure_(this);
      return;
    }
    tap_->addToRunLoop(loop);
    bool cancelled = false;
    {
      std::lock_guard lock(stateLock_);
      cancelled = isCancelled_;
      if (!cancelled) runLoop_ = loop;
    }
    if (!cancelled) {
      tap_->setEnabled(true);
      logger().notice(QStringLiteral("Media key tap active; system HUD replaced"));
      loop->run();
    }
    // Reached after the loop ends and also when the stop came before it ran, so the tap is taken
    // down on its own thread in both cases.
    tap_->setEnabled(false);
    tap_->invalidate();
    tap_->removeFromRunLoop();
  }

  // Notices that the tap was disabled arrive through the same callback as key events. They must be
  // dealt with here, because without enabling the tap again no further presses would come in.
  std::optional<QuartzEvent> receive(std::uint32_t type, const QuartzEvent& event) {
    if (type == platform::kEventTapDisabledByTimeout || type == platform::kEventTapDisabledByUserInput) {
      logger().error(QStringLiteral("Media key tap disabled by %1; enabling it again")
                         .arg(type == platform::kEventTapDisabledByTimeout ? QStringLiteral("timeout")
                                                                           : QStringLiteral("user input")));
      if (tap_) tap_->setEnabled(true);
      return event;
    }
    return handler_(event);
  }

  std::shared_ptr<platform::EventTaps> taps_;
  std::uint64_t mask_;
  Handler handler_;
  std::function<void(EventTapThread*)> onFailure_;
  // Guards runLoop_ and isCancelled_, which stop() uses from other threads. tap_ is used only by
  // run() and receive().
  std::mutex stateLock_;
  std::shared_ptr<platform::RunLoop> runLoop_;
  bool isCancelled_ = false;
  std::shared_ptr<platform::EventTapPort> tap_;
};

MediaKeyInterceptor::MediaKeyInterceptor(std::shared_ptr<platform::EventTaps> taps,
                                         std::unique_ptr<VolumeControl> volume, DisplayBrightness& brightness,
                                         std::function<bool()> isHUDHidden, std::function<bool()> isTrusted)
    : taps_(std::move(taps)),
      volume_(std::move(volume)),
      brightness_(brightness),
      isHUDHidden_(std::move(isHUDHidden)),
      isTrusted_(std::move(isTrusted)) {
  target_->interceptor = this;
}

// stop() does not wait for the detached thread, so an event may still arrive afterwards. Once the
// pointer is cleared under the lock, the handler returns such events unchanged.
MediaKeyInterceptor::~MediaKeyInterceptor() {
  stop();
  std::lock_guard lock(target_->lock);  // waits for a press being handled
  target_->interceptor = nullptr;
}

void MediaKeyInterceptor::setTakenOverHUDs(OverlayKindSet kinds) {
  std::lock_guard lock(takenOverLock_);
  takenOverHUDs_ = std::move(kinds);
}

// Returns a copy, because the tap's thread reads the set while another thread may replace it.
OverlayKindSet MediaKeyInterceptor::takenOverHUDs() const {
  std::lock_guard lock(takenOverLock_);
  return takenOverHUDs_;
}

// Builds a sample key event and checks that MediaKeyPress decodes it as sound up, key down, with
// Option and without Shift. The answer is kept in an optional, so a false result is remembered too
// and the probe runs only once.
bool MediaKeyInterceptor::decodesLikeAppKit() {
  if (!decodesLikeAppKit_) {
    const auto event = taps_->makeSystemDefinedEvent(MediaKeyPress::optionFlag, MediaKeyPress::auxiliaryKeySubtype,
                                                      0x0A00, -1);
    std::optional<MediaKeyPress> press;
    if (event)
      press = MediaKeyPress::fromEvent(int(event->type), event->integerValueField(QuartzEvent::subtypeField),
                                       event->flags, event->integerValueField(QuartzEvent::data1Field));
    decodesLikeAppKit_ = press && press->key == MediaKey::soundUp && press->isKeyDown && press->isOptionDown &&
                         !press->isShiftDown;
  }
  return *decodesLikeAppKit_;
}

void MediaKeyInterceptor::start(Callback onEvent) {
  onEvent_ = std::move(onEvent);
  // A second start() replaces the callback but keeps the running tap.
  if (tapThread_) return;
  if (isTrusted_ && !isTrusted_()) {
    logger_.notice(QStringLiteral("Accessibility permission missing; system HUD stays"));
    return;
  }
  if (!decodesLikeAppKit()) {
    logger_.error(QStringLiteral("Media key events no longer decode like AppKit; system HUD stays"));
    return;
  }
  std::weak_ptr<Target> target = target_;
  QPointer<MediaKeyInterceptor> self = this;
  auto thread = std::make_shared<EventTapThread>(
      taps_, eventMask,
      [target](const QuartzEvent& event) -> std::optional<QuartzEvent> {
        auto t = target.lock();
        if (!t) return event;
        // Held for the whole of handle(), which is what makes the destructor wait for a press in
        // progress.
        std::lock_guard lock(t->lock);
        if (!t->interceptor) return event;
        return t->interceptor->handle(event);
      },
      [self](EventTapThread* failed) {
        postToMain(self, [self, failed] {
          // By the time this runs, stop() and start() may have put a newer thread in place; the
          // comparison keeps a late failure from dropping that one. The pointer is compared, not
          // dereferenced.
          if (self && self->tapThread_.get() == failed) self->tapThread_.reset();
        });
      });
  tapThread_ = thread;
  thread->start();
}

// Letting go of the object is fine while its thread still runs, since the thread holds its own
// reference. A later start() creates a new one.
void MediaKeyInterceptor::stop() {
  if (tapThread_) tapThread_->stop();
  tapThread_.reset();
}

// Brightness counts as adjustable only if it can be set and read, a built-in display exists and
// its current level is readable right now.
bool MediaKeyInterceptor::canAdjust(MediaKey key) const {
  if (isBrightness(key))
    return brightness_.hasSetter() && brightness_.hasGetter() && brightness_.builtInDisplay() &&
           brightness_.current().has_value();
  return volume_ && volume_->canAdjust();
}

std::optional<QuartzEvent> MediaKeyInterceptor::handle(const QuartzEvent& event) {
  const auto press =
      MediaKeyPress::fromEvent(int(event.type), event.integerValueField(QuartzEvent::subtypeField), event.flags,
                               event.integerValueField(QuartzEvent::data1Field));
  if (!press) return event;
  // One snapshot serves the whole decision, so a change of the set in the middle of a press can't
  // give mixed answers.
  const auto takenOver = takenOverHUDs();
  MediaKeyContext context;
  context.isHUDHidden = isHUDHidden_ && isHUDHidden_();
  context.isHUDEnabled = [&takenOver](MediaKey key) { return takenOver.contains(overlayKind(key)); };
  context.canAdjust = [this](MediaKey key) { return canAdjust(key); };
  const auto action =
      MediaKeyPolicy::action(MediaKeyPress{press->key, press->isKeyDown, press->isOptionDown, press->isShiftDown},
                             context);
  if (action.as<MediaKeyAction::PassThrough>()) return event;
  if (action.as<MediaKeyAction::Consume>()) return std::nullopt;
  if (const auto* b = action.as<MediaKeyAction::AdjustBrightness>()) {
    const auto level = brightness_.adjust(b->delta);
    // When the change fails, the event is handed on so that the press still reaches the system
    // instead of vanishing; the volume branch below does the same.
    if (!level) return event;
    post(OverlayEvent::Brightness{double(*level)});
    return std::nullopt;
  }
  std::optional<VolumeControl::Result> result;
  if (const auto* v = action.as<MediaKeyAction::AdjustVolume>())
    result = volume_->adjust(v->delta);
  else if (action.as<MediaKeyAction::ToggleMute>())
    result = volume_->toggleMute();
  if (!result) return event;
  post(OverlayEvent::Volume{double(result->level), result->isMuted});
  return std::nullopt;
}

// handle() runs on the tap's thread with the Target lock held. Posting lets the callback run later
// on the main thread, outside that lock, and onEvent_ is read there.
void MediaKeyInterceptor::post(OverlayEvent event) {
  QPointer<MediaKeyInterceptor> self = this;
  postToMain(this, [self, event = std::move(event)] {
    if (self && self->onEvent_) self->onEvent_(event);
  });
}

}  // namespace zazur
