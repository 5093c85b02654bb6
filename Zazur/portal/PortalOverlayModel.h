#pragma once
// The observable state of one portal presentation: the card, the shown
// style, the dates of release, landing, leaving and failure, and the screen
// facts the scene needs. Main thread only; `changed` follows every write.

#include "core/phonelink/CatchWire.h"
#include "core/portal/PortalStyle.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace zazur {

class PortalOverlayModel : public QObject {
  Q_OBJECT

 public:
  explicit PortalOverlayModel(QDateTime createdAt = QDateTime::currentDateTimeUtc());

  std::optional<CatchPortalCard> card;
  std::optional<QImage> image;      // the card picture for the plain card
  std::optional<QImage> cardImage;  // the same picture for the cartoons
  QSizeF size{1440, 900};
  double along = 0.5;
  double cross = 0;
  PortalStyle style = PortalStyle::portal;
  bool showsEffect = true;
  QDateTime startedAt;
  std::optional<QDateTime> releasedAt, landedAt, leftAt, failedAt;
  bool brief = false;
  double topInset = 0;
  double bottomInset = 0;
  std::uint64_t seed = 1;
  std::optional<QImage> wallpaper;
  QList<QRectF> windows;
  bool reduceMotion = false;
  QRectF picture{0, 0, 1, 1};

  // Prepares a new presentation of `card` that starts at `date`.
  void reset(const CatchPortalCard& card, const QDateTime& date);
  // Tells the view that fields were written.
  void notify() { emit changed(); }

 signals:
  void changed();
};

}  // namespace zazur
