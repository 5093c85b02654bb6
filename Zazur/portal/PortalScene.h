#pragma once
// One frame of the portal: the effect layer of the shown style and the
// flying card, as a pure function of the frame's clock and geometry.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/PortalMoment.h"
#include "core/portal/PortalStyle.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <optional>

namespace zazur {

struct PortalScene {
  QSizeF size;
  PortalStyle style = PortalStyle::portal;
  bool showsEffect = true;
  std::optional<QImage> image;  // the card's picture for the plain card
  double aspect = 1;
  double along = 0.5;
  PortalMoment moment;
  std::uint64_t seed = 1;
  std::optional<QImage> wallpaper;
  QList<QRectF> windows;
  bool reduceMotion = false;
  QRectF picture{0, 0, 1, 1};
  bool lensOffscreen = false;
  std::optional<QImage> cardImage;  // the picture handed to the cartoons
  bool includesStage = true;
  bool brief = false;
  double topInset = 0;
  double bottomInset = 0;

  // What a frame draws, for tests: which layers and the plain card's opacity.
  enum class Layers { cardOnly, edgeCartoon, stage };
  Layers layers() const;
  PortalStageInput cartoonInput() const;
  PortalCardPlacement placement() const;
  // The picture the edge cartoon receives: the card image, else the document
  // picture when the card brought none at all, else none.
  const QImage* edgePicture() const;
  // The opacity of the scene's own card in the stage slot.
  double stageCardOpacity() const;

  void paint(QPainter& painter) const;
  // Where `paint` can draw, in the scene's points: the stage styles' whole
  // screen, the edge cartoon's arc, trail and card, or the card alone.
  QRectF bounds() const;

  // The plain card at a placement (the caller's painter in screen points).
  static void paintCard(QPainter& painter, const PortalCardPlacement& placement, const std::optional<QImage>& image,
                        double opacity);
};

}  // namespace zazur
