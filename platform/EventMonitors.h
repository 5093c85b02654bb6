#pragma once
// Global and local event monitors (mouse-down, mouse-dragged and scroll-wheel
// events of other applications and of our own windows), the pointer's
// location and buttons, and the drag pasteboard's change count and types.
// Handlers run on the main thread. The simulated implementation lets tests
// press, drag and scroll; its local scroll monitor also sees the wheel events
// of the application's own Qt windows.

#include "core/shell/Subscription.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zazur::platform {

class WheelPhases;

struct InputEvent {
  enum class Type { leftMouseDown, leftMouseUp, leftMouseDragged, scrollWheel };
  // Gesture phases (bit flags as the platform reports them).
  enum Phase : std::uint32_t {
    phaseNone = 0,
    phaseBegan = 1,
    phaseStationary = 2,
    phaseChanged = 4,
    phaseEnded = 8,
    phaseCancelled = 16,
    phaseMayBegin = 32
  };
  Type type = Type::scrollWheel;
  QPointF location;  // screen points, y up
  double scrollingDeltaX = 0;
  double scrollingDeltaY = 0;
  bool hasPreciseScrollingDeltas = false;
  bool isDirectionInvertedFromDevice = false;  // natural scrolling
  std::uint32_t phase = phaseNone;
  std::uint32_t momentumPhase = phaseNone;
  bool operator==(const InputEvent&) const = default;
};

enum class EventMask : std::uint32_t { leftMouseDown = 1, leftMouseDragged = 2, scrollWheel = 4, leftMouseUp = 8 };

class EventMonitors {
 public:
  virtual ~EventMonitors() = default;
  static inline const QString fileURLType = QStringLiteral("public.file-url");
  // Events of other applications; an inactive token when refused.
  [[nodiscard]] virtual Subscription addGlobalMonitor(EventMask mask, std::function<void(const InputEvent&)> handler) = 0;
  // Events of this application's windows; the handler returns the event to
  // deliver (or nothing to drop it).
  [[nodiscard]] virtual Subscription addLocalMonitor(
      EventMask mask, std::function<std::optional<InputEvent>(const InputEvent&)> handler) = 0;
  virtual QPointF mouseLocation() const = 0;
  virtual std::uint32_t pressedMouseButtons() const = 0;  // bit 0: left
  virtual int dragPasteboardChangeCount() const = 0;
  virtual QStringList dragPasteboardTypes() const = 0;
  // Asks that drags of other applications reaching this screen area (points,
  // y up) be noticed where the platform cannot see them globally; the token
  // ends the request. Nothing to do where drags are seen everywhere.
  [[nodiscard]] virtual Subscription watchDragArea(const QRectF& area) {
    (void)area;
    return {};
  }
  // A drag of another application entered one of this application's
  // windows (its MIME types); reported like one seen at a watched area.
  virtual void dragEnteredOwnWindow(const QStringList& mimeTypes) { (void)mimeTypes; }
};

class SimulatedEventMonitors final : public QObject, public EventMonitors {
 public:
  SimulatedEventMonitors();
  ~SimulatedEventMonitors() override;

  Subscription addGlobalMonitor(EventMask mask, std::function<void(const InputEvent&)> handler) override;
  Subscription addLocalMonitor(EventMask mask,
                               std::function<std::optional<InputEvent>(const InputEvent&)> handler) override;
  QPointF mouseLocation() const override { return location_; }
  std::uint32_t pressedMouseButtons() const override { return buttons_; }
  int dragPasteboardChangeCount() const override { return changeCount_; }
  QStringList dragPasteboardTypes() const override { return types_; }

  // In another application: press, drag (a drag session may put items on the
  // drag pasteboard), move and release the left button.
  void mouseDown(QPointF at);
  void writeDragPasteboard(QStringList types);  // bumps the change count
  void drag(QPointF to);
  void moveTo(QPointF to) { location_ = to; }
  // The release is delivered to the monitors unless `observed` is false
  // (a mouse-up the platform did not report).
  void mouseUp(bool observed = true);
  // A scroll in another application, or in one of ours (through the local
  // monitors; returns what reached our window).
  void scrollElsewhere(const InputEvent& event);
  std::optional<InputEvent> scrollInOwnWindow(const InputEvent& event);

  void setRefusesMonitors(bool refuses) { refuses_ = refuses; }
  int monitorCount() const { return int(global_.size() + local_.size()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Global {
    EventMask mask;
    std::function<void(const InputEvent&)> fn;
  };
  struct Local {
    EventMask mask;
    std::function<std::optional<InputEvent>(const InputEvent&)> fn;
  };
  void deliverGlobal(const InputEvent& e);
  std::optional<InputEvent> deliverLocal(const InputEvent& e);
  void updateFilter();

  // Phases for the own windows' wheel clicks, which have none.
  std::unique_ptr<WheelPhases> wheelPhases_;
  std::map<int, Global> global_;
  std::map<int, Local> local_;
  int next_ = 0;
  QPointF location_;
  std::uint32_t buttons_ = 0;
  int changeCount_ = 0;
  QStringList types_;
  bool refuses_ = false;
  bool filtering_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
