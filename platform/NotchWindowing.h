#pragma once
// What the notch panels ask of the window system beyond a frameless,
// always-on-top, non-activating window: their level and collection
// behaviour, leaving them out of screen captures, haptic feedback, the
// reduce-motion setting, whether a full-screen window of the frontmost
// application covers a display, active-Space changes and the pointer.
//
// X11 and Qt have no window levels, Spaces, capture exclusion or haptics:
// the simulated implementation records what is asked (tests read it back),
// logs once that the effect does not exist here and does nothing else.

#include "core/shell/Subscription.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace zazur::platform {

class NotchWindowing {
 public:
  enum class SharingType { none, readOnly };
  // Collection behaviour bits.
  static constexpr std::uint32_t canJoinAllSpaces = 1, stationary = 16, ignoresCycle = 64, fullScreenAuxiliary = 256;
  static constexpr int statusBarLevel = 25;

  virtual ~NotchWindowing() = default;
  virtual void setLevel(QWidget* panel, int level) = 0;
  virtual void setCollectionBehavior(QWidget* panel, std::uint32_t behavior) = 0;
  virtual std::uint32_t collectionBehavior(const QWidget* panel) const = 0;
  virtual void setSharingType(QWidget* panel, SharingType type) = 0;
  virtual void performAlignmentHaptic() = 0;
  virtual bool reduceMotion() const = 0;
  // Whether a full-screen window of the frontmost application covers the
  // display; false when the window list or the frontmost application is
  // unavailable.
  virtual bool isFullScreenAppInFront(std::uint32_t displayID) const = 0;
  [[nodiscard]] virtual Subscription observeActiveSpaceChanges(std::function<void()> onChange) = 0;
  // The pointer in global points, y up.
  virtual QPointF pointerLocation() const = 0;
  // Told on the main thread when the pointer moved anywhere; an inactive
  // token where the display server does not say (the pointer is then
  // sampled all the time).
  [[nodiscard]] virtual Subscription observePointerMotion(std::function<void()>) { return Subscription(); }
  // Told on the main thread when another window comes to the front or the
  // front one enters or leaves full screen; inactive where nobody says.
  [[nodiscard]] virtual Subscription observeFrontWindowChanges(std::function<void()>) { return Subscription(); }
  // Whether windows with per-pixel alpha are blended over what lies under
  // them (a compositing manager runs); where not, a translucent window shows
  // black wherever it is clear.
  virtual bool composites() const { return true; }
};

class X11Desktop;

class SimulatedNotchWindowing final : public NotchWindowing {
 public:
  // `pointer` reads the pointer (y up); by default the real cursor of this
  // display, converted by `toPoints`.
  explicit SimulatedNotchWindowing(std::function<QPointF()> pointer = {});

  void setLevel(QWidget* panel, int level) override;
  void setCollectionBehavior(QWidget* panel, std::uint32_t behavior) override;
  std::uint32_t collectionBehavior(const QWidget* panel) const override;
  void setSharingType(QWidget* panel, SharingType type) override;
  void performAlignmentHaptic() override;
  bool reduceMotion() const override { return reduceMotion_; }
  bool isFullScreenAppInFront(std::uint32_t displayID) const override;
  Subscription observeActiveSpaceChanges(std::function<void()> onChange) override;
  QPointF pointerLocation() const override;
  Subscription observePointerMotion(std::function<void()> onMotion) override;
  Subscription observeFrontWindowChanges(std::function<void()> onChange) override;
  bool composites() const override;

  // The X display's pointer motion and full-screen windows, where there is one.
  void useDesktop(std::shared_ptr<X11Desktop> desktop) { desktop_ = std::move(desktop); }

  // Driving and reading back.
  // Motion reports as an X display with XInput 2 gives them.
  void setReportsMotion(bool reports) { reportsMotion_ = reports; }
  // Moves the pointer and, when motion is reported, tells the observers.
  void movePointer(QPointF pointer);
  void setReduceMotion(bool on) { reduceMotion_ = on; }
  // A display without a compositing manager (when no X display answers).
  void setComposites(bool on) { composites_ = on; }
  // Also tells the front-window observers.
  void setFullScreenAppInFront(std::uint32_t displayID, bool covers);
  void switchSpace();
  void setPointer(std::optional<QPointF> pointer) { pointerOverride_ = pointer; }
  int level(const QWidget* panel) const { return levels_.value(panel, 0); }
  std::optional<SharingType> sharingType(const QWidget* panel) const;
  int hapticCount() const { return haptics_; }

 private:
  std::function<QPointF()> pointer_;
  std::optional<QPointF> pointerOverride_;
  QHash<const QWidget*, int> levels_;
  QHash<const QWidget*, std::uint32_t> behaviors_;
  QHash<const QWidget*, SharingType> sharing_;
  QSet<std::uint32_t> fullScreen_;
  bool reduceMotion_ = false;
  std::optional<bool> composites_;
  int haptics_ = 0;
  struct Observer {
    std::function<void()> fn;
    bool active = true;
  };
  std::vector<std::shared_ptr<Observer>> spaceObservers_;
  std::vector<std::shared_ptr<Observer>> motionObservers_;
  std::vector<std::shared_ptr<Observer>> frontObservers_;
  bool reportsMotion_ = false;
  std::shared_ptr<X11Desktop> desktop_;
};

}  // namespace zazur::platform
