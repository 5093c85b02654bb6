#pragma once
// The displays of the machine as the notch sees them: frames in points, y up,
// origin at the bottom-left of the first screen; the top safe-area inset and
// the two menu-bar areas beside a camera housing.

#include "core/shell/Subscription.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zazur::platform {

struct Screen {
  std::optional<std::uint32_t> displayID;  // none when the screen reports no number
  QString uuid;
  QString name;
  QRectF frame;         // global points, y up
  QRectF visibleFrame;  // without menu bar and Dock
  double safeAreaTopInset = 0;
  std::optional<QRectF> auxiliaryTopLeftArea;
  std::optional<QRectF> auxiliaryTopRightArea;
  bool isBuiltIn = false;
  double backingScaleFactor = 2;

  bool operator==(const Screen&) const = default;

  // A built-in 14-inch display with a camera housing (1512 × 982 points, top
  // inset 38, menu-bar areas of 654 points on each side).
  static Screen builtInNotchDisplay(std::uint32_t displayID = 1);
  // An external display without a notch with the given frame (y up).
  static Screen externalDisplay(std::uint32_t displayID, QRectF frame);
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The screen list in system order; the first carries the menu bar.
  virtual std::vector<Screen> screens() const = 0;
  // The thickness of the system status bar (points).
  virtual double statusBarThickness() const = 0;
  // Called on the main thread after the screen configuration changed.
  [[nodiscard]] virtual Subscription observeChanges(std::function<void()> onChange) = 0;
};

// The first built-in screen that has a display number; none without one.
std::optional<Screen> builtInScreen(const std::vector<Screen>& screens);

// Converts a rectangle in global points (y up, origin at the bottom-left of
// the first screen) into Qt's global coordinates (y down, origin at the
// top-left of the first screen).
QRectF toQtGlobal(const QRectF& rect, const std::vector<Screen>& screens);
QRectF fromQtGlobal(const QRectF& rect, const std::vector<Screen>& screens);

// A screen list kept in memory: by default one built-in notch display. Tests
// and the application on this machine set any list they need.
class SimulatedScreens final : public Screens {
 public:
  SimulatedScreens();
  explicit SimulatedScreens(std::vector<Screen> screens, double statusBarThickness = 24);

  std::vector<Screen> screens() const override { return screens_; }
  double statusBarThickness() const override { return statusBarThickness_; }
  Subscription observeChanges(std::function<void()> onChange) override;

  // Replaces the list and tells every observer.
  void setScreens(std::vector<Screen> screens);

 private:
  struct Observer {
    std::function<void()> fn;
    bool active = true;
  };
  std::vector<Screen> screens_;
  double statusBarThickness_ = 24;
  std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace zazur::platform
