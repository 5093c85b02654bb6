#pragma once
// The measured notch of one screen, and the screens of a display mode.
// Points, y up, origin at the bottom-left of the first screen.

#include "core/notch/NotchSizing.h"
#include "platform/Screens.h"

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace zazur {

struct NotchGeometry {
  QSizeF notchSize;  // as drawn, after the user's adjustment; at least 1 × 1
  bool hasNotch = false;
  QRectF screenFrame;

  // Measures `screen` with the user's width and height adjustments (already
  // clamped by the caller). Without a camera housing the notch is drawn
  // 190 points wide and as high as the status bar.
  NotchGeometry(const platform::Screen& screen, QSizeF adjustment, double statusBarThickness);

  // The screens that get a panel for `mode`, in panel order; possibly none.
  static std::vector<platform::Screen> screens(const platform::Screens& screens, PillDisplayMode mode);
  // What the selection rule knows of a screen; `isFirst`: first in the list.
  static ScreenDescriptor describe(const platform::Screen& screen, bool isFirst);

  bool operator==(const NotchGeometry&) const = default;
};

}  // namespace zazur
