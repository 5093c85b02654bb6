/*
 * Measures the notch of a screen and picks the screens that get a panel. The constructor derives a
 * detected size, then lets NotchSizing apply the user's adjustment. screens() reduces each screen
 * to a descriptor, has PillScreens choose ids by mode, and maps those ids back to full screens.
 */
#include "Zazur/notch/NotchGeometry.h"

namespace zazur {

NotchGeometry::NotchGeometry(const platform::Screen& screen, QSizeF adjustment, double statusBarThickness)
    : screenFrame(screen.frame) {
  const double left = screen.auxiliaryTopLeftArea ? screen.auxiliaryTopLeftArea->width() : 0;
  const double right = screen.auxiliaryTopRightArea ? screen.auxiliaryTopRightArea->width() : 0;
  QSizeF detected;
  // All three values are needed, as the width is what the side areas leave over: 1512 − 656 − 656
  // = 200.
  if (screen.safeAreaTopInset > 0 && left > 0 && right > 0) {
    detected = QSizeF(screen.frame.width() - left - right, screen.safeAreaTopInset);
    hasNotch = true;
  } else {
    detected = QSizeF(NotchSizing::fallbackWidth, statusBarThickness);
    hasNotch = false;
  }
  notchSize = NotchSizing::drawnSize(detected, hasNotch, adjustment);
}

ScreenDescriptor NotchGeometry::describe(const platform::Screen& screen, bool isFirst) {
  return {screen.displayID.value_or(0), screen.safeAreaTopInset > 0, isFirst};
}

std::vector<platform::Screen> NotchGeometry::screens(const platform::Screens& source, PillDisplayMode mode) {
  const auto list = source.screens();
  std::vector<ScreenDescriptor> descriptors;
  for (std::size_t i = 0; i < list.size(); ++i) descriptors.push_back(describe(list[i], i == 0));
  std::vector<platform::Screen> out;
  for (std::uint32_t id : PillScreens::select(descriptors, mode))
    for (const auto& s : list)
      if (s.displayID.value_or(0) == id) {
        // Follows the order of the chosen ids; the first screen with a matching id is taken.
        out.push_back(s);
        break;
      }
  return out;
}

}  // namespace zazur
