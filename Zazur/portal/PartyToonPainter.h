#pragma once
// The confetti style's party: the card flies into a piñata under a string of
// bulbs, streamers sweep across, two hits burst it in a flash of confetti and
// the picture falls out and settles.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/Toon.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <vector>

namespace zazur {

struct PartyToonPainter {
  PortalStageInput input;
  const QImage* photo = nullptr;
  QSizeF size;

  void paint(QPainter& painter) const;
  static const std::vector<std::uint32_t>& confettiColors();
  // What confetti piece i is: a curl, a star or a chip.
  enum class Piece { curl, star, chip };
  static Piece piece(int i) { return i % 3 == 0 ? Piece::curl : (i % 5 == 1 ? Piece::star : Piece::chip); }
  static constexpr int pieces = 72;

 private:
  QPointF entry() const;
  void drawBackdrop(QPainter& painter, const ToonClock& c) const;
  void drawPinata(QPainter& painter, const ToonClock& c, double down) const;
  void drawStreamers(QPainter& painter, const ToonClock& c) const;
  void drawConfetti(QPainter& painter, const ToonClock& c) const;
};

}  // namespace zazur
