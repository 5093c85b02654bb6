#pragma once
// The accessory card inside the expanded notch: beside (glyph left, texts and
// ring gauges right) or spotlight (a large glyph over the title and a grid of
// battery bars). The content comes ready-made; the card decides only how it
// looks.

#include "Zazur/system/AccessoryViews.h"
#include "core/overlay/AccessoryCard.h"
#include "core/overlay/OverlayKind.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace zazur {

// What one card draws, by layout.
struct AccessoryCardSections {
  enum class Layout { beside, spotlight };
  Layout layout = Layout::beside;
  double glyphSize = 62;
  std::optional<ListeningMode> badge;  // the mode badge on the glyph
  double badgeDiameter = 0;            // 0.38 × glyph
  QPointF badgeOffset;                 // (0.04, 0.08) × glyph from its bottom-trailing corner
  double titleSize = 13;
  std::optional<double> modeLabelSize;  // the mode's icon and title, when there is a mode
  bool showsSubtitle = false;
  std::vector<BatteryRing> rings;  // beside: gauges (only without a mode)
  std::vector<BatteryRing> bars;   // spotlight: bars (only without a mode)

  // Spotlight for the spotlight style; every other style (compact included,
  // which never reaches a card) the beside layout.
  static AccessoryCardSections make(const AccessoryCardContent& content, AccessoryAlertStyle style);
};

class AccessoryCardView : public QWidget {
 public:
  AccessoryCardView(AccessoryCardContent content, AccessoryAlertStyle style, std::optional<double> frozenAt,
                    Clock& clock = Clock::system(), QWidget* parent = nullptr);

  void setReduceMotion(bool reduceMotion);
  const AccessoryCardSections& sections() const { return sections_; }
  HeadphoneGlyph* glyph() const { return glyph_; }
  // The glyph's frame in the card, for the current size.
  QRectF glyphRect() const;
  // The mode badge's frame, empty without a mode.
  QRectF badgeRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void paintBeside(QPainter& p);
  void paintSpotlight(QPainter& p);
  double modeLabelWidth(ListeningMode mode, double size) const;
  void paintModeLabel(QPainter& p, const QPointF& topLeft, ListeningMode mode, double size) const;

  AccessoryCardContent content_;
  AccessoryCardSections sections_;
  HeadphoneGlyph* glyph_;
  ModeBadge* badge_ = nullptr;
};

}  // namespace zazur
