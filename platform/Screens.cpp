/*
 * Builds screen descriptions, converts rectangles between y-up and y-down coordinates, and keeps
 * an in-memory screen list whose observers are called synchronously from setScreens().
 */
#include "platform/Screens.h"

#include <algorithm>
#include <memory>

namespace zazur::platform {

Screen Screen::builtInNotchDisplay(std::uint32_t displayID) {
  Screen s;
  s.displayID = displayID;
  s.uuid = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
  s.name = QStringLiteral("Tela Retina integrada");
  s.frame = QRectF(0, 0, 1512, 982);
  s.safeAreaTopInset = 38;
  s.visibleFrame = QRectF(0, 0, 1512, 982 - 38);
  // With y up, the strip starts at 982 - 38 = 944. The two areas leave 1512 - 2 × 654 = 204 points
  // between them for the housing.
  s.auxiliaryTopLeftArea = QRectF(0, 982 - 38, 654, 38);
  s.auxiliaryTopRightArea = QRectF(1512 - 654, 982 - 38, 654, 38);
  s.isBuiltIn = true;
  return s;
}

Screen Screen::externalDisplay(std::uint32_t displayID, QRectF frame) {
  Screen s;
  s.displayID = displayID;
  s.uuid = QStringLiteral("EXTERNAL-%1").arg(displayID);
  s.name = QStringLiteral("Monitor externo");
  s.frame = frame;
  // QRectF's bottom() is the largest y, here the upper edge, so this takes 24 points off the top.
  s.visibleFrame = frame.adjusted(0, 0, 0, -24);
  s.backingScaleFactor = 1;
  return s;
}

std::optional<Screen> builtInScreen(const std::vector<Screen>& screens) {
  for (const auto& s : screens)
    if (s.displayID && s.isBuiltIn) return s;
  return std::nullopt;
}

QRectF toQtGlobal(const QRectF& rect, const std::vector<Screen>& screens) {
  const double top = screens.empty() ? 0 : screens.front().frame.bottom();  // max y of the first screen
  // On a 982-point first screen, y 944 with height 38 becomes 982 - (944 + 38) = 0, the top edge.
  return QRectF(rect.x(), top - (rect.y() + rect.height()), rect.width(), rect.height());
}

QRectF fromQtGlobal(const QRectF& rect, const std::vector<Screen>& screens) {
  // The mapping is its own inverse.
  return toQtGlobal(rect, screens);
}

SimulatedScreens::SimulatedScreens() : screens_{Screen::builtInNotchDisplay()} {}

SimulatedScreens::SimulatedScreens(std::vector<Screen> screens, double statusBarThickness)
    : screens_(std::move(screens)), statusBarThickness_(statusBarThickness) {}

Subscription SimulatedScreens::observeChanges(std::function<void()> onChange) {
  auto observer = std::make_shared<Observer>(Observer{std::move(onChange)});
  observers_.push_back(observer);
  std::weak_ptr<Observer> weak = observer;
  // Ending a subscription only marks the observer; setScreens() erases it later. The weak pointer
  // lets the subscription outlive this object.
  return Subscription([weak] {
    if (auto o = weak.lock()) o->active = false;
  });
}

void SimulatedScreens::setScreens(std::vector<Screen> screens) {
  screens_ = std::move(screens);
  // Iterates over a copy because a callback may add observers; those are first called on the next
  // change.
  auto observers = observers_;
  for (auto& o : observers)
    if (o->active) o->fn();
  std::erase_if(observers_, [](const auto& o) { return !o->active; });
}

}  // namespace zazur::platform
