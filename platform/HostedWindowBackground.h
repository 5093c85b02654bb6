#pragma once
// A window that hosts other windows inside itself and shows a picture under
// them (the simulated lock screen and its wallpaper). A hosted window that
// covers itself with opaque pixels while it fades (a backdrop at part of its
// alpha) takes the picture from here and blends over it in the same pass:
// the host does not paint beneath an opaque window, so without it the fade
// would fall on whatever the frame held before.

#include <QImage>

class QWidget;

namespace zazur::platform {

class HostedWindowBackground {
 public:
  virtual ~HostedWindowBackground() = default;
  // The picture lying straight under `hosted` (one of the windows it hosts),
  // at `ratio` device pixels a point with its top left at the host's; null
  // when something else lies between them or there is no picture.
  virtual const QImage* pictureUnder(const QWidget& hosted, qreal ratio) = 0;
};

}  // namespace zazur::platform
