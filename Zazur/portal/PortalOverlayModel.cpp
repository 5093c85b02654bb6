#include "Zazur/portal/PortalOverlayModel.h"

#include "Zazur/portal/PortalPictures.h"

#include <QRandomGenerator>

namespace zazur {

PortalOverlayModel::PortalOverlayModel(QDateTime createdAt) : startedAt(std::move(createdAt)) {}

void PortalOverlayModel::reset(const CatchPortalCard& newCard, const QDateTime& date) {
  card = newCard;
  image.reset();
  cardImage.reset();
  if (newCard.thumb) {
    // One guarded decode serves both: a picture that cannot be read (or is
    // too large) leaves the card without a picture.
    const QImage decoded = PortalThumbnail::decode(*newCard.thumb);
    if (!decoded.isNull()) {
      image = decoded;
      cardImage = decoded;
    }
  }
  along = 0.5;
  cross = 0;
  startedAt = date;
  releasedAt.reset();
  landedAt.reset();
  leftAt.reset();
  failedAt.reset();
  // Any non-zero 64-bit value (a bounded draw over the whole range does not
  // spread in Qt 6.4).
  do seed = QRandomGenerator::system()->generate64();
  while (seed == 0);
  emit changed();
}

}  // namespace zazur
