// Scenes of the accessory alerts: the card in its two layouts, and a sheet
// of the small views (glyph frames, badges, gauges, bars).

#include "SceneRegistry.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/system/AccessoryCardView.h"
#include "core/overlay/AccessoryCard.h"

#include <QPainter>

namespace {

using namespace zazur;

// A card on the black of the expanded notch.
class CardOnNotch : public QWidget {
 public:
  // Ownership passes from the unique_ptr to Qt's parent-child tree: after setParent() this widget
  // deletes the card, and card_ is only a plain pointer to it. The card must already have its
  // final size, because this widget takes that size plus 16, leaving a margin of 8 on every side.
  explicit CardOnNotch(std::unique_ptr<AccessoryCardView> card) : card_(card.release()) {
    card_->setParent(this);
    resize(card_->size() + QSize(16, 16));
    card_->move(8, 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
  }

 private:
  AccessoryCardView* card_;
};

// Builds the card's content by making an overlay event from the options and passing it through
// AccessoryCardContent::make(), so the scene shows what such an event would produce. If make()
// gives nothing, a default content is used.
AccessoryCardContent sampleContent(const snapshot::SceneOptions& o) {
  const QString kind = o.string(QStringLiteral("content"), QStringLiteral("airpods"));
  OverlayEvent event;
  if (kind == QLatin1String("mode")) {
    // A number that listeningMode() gives no mode for falls back to noise cancellation.
    const auto mode = listeningMode(int(o.number(QStringLiteral("mode"), 2))).value_or(ListeningMode::noiseCancellation);
    event = OverlayEvent::ListeningMode{mode, QStringLiteral("AirPods Pro de Ana")};
  } else if (kind == QLatin1String("mouse")) {
    event = OverlayEvent::Peripheral{PeripheralBattery{QStringLiteral("Magic Mouse"), PeripheralKind::mouse,
                                                       int(o.number(QStringLiteral("level"), 12)),
                                                       PeripheralBattery::Reason::low}};
  } else {
    // Also reached for an unknown "content" value, not just for "airpods". The defaults of 82, 27
    // and 9 put a high, a lower and a very low level on one card.
    AirPodsBattery b;
    b.deviceName = QStringLiteral("AirPods Pro de Ana");
    b.left = int(o.number(QStringLiteral("left"), 82));
    b.right = int(o.number(QStringLiteral("right"), 27));
    b.caseLevel = int(o.number(QStringLiteral("case"), 9));
    b.model = HeadphoneModel::airPodsPro;
    event = OverlayEvent::AirPods{b};
  }
  return AccessoryCardContent::make(event).value_or(AccessoryCardContent());
}

std::unique_ptr<QWidget> card(snapshot::SceneContext& ctx, AccessoryAlertStyle style) {
  // The glyph time is always passed, so the picture does not depend on when it is taken: 0.8
  // unless "frozen" is given, and 0 if "frozen" is not a number.
  auto c = std::make_unique<AccessoryCardView>(sampleContent(ctx.options), style,
                                               ctx.options.has(QStringLiteral("frozen"))
                                                   ? std::optional<double>(ctx.options.number(QStringLiteral("frozen"), 0))
                                                   : std::optional<double>(0.8),
                                               ctx.clock);
  // Sized before wrapping, since CardOnNotch measures the card in its constructor.
  c->resize(c->sizeHint());
  return std::make_unique<CardOnNotch>(std::move(c));
}

// Defined above the registrations because they copy it during static initialisation, which runs
// from top to bottom within a file.
const QStringList kCardOptions{QStringLiteral("content=airpods|mode|mouse"),
                               QStringLiteral("mode=1…4 (listening mode of content=mode)"),
                               QStringLiteral("left=, right=, case= (AirPods levels)"),
                               QStringLiteral("frozen=seconds (glyph time, default 0.8: full sway)")};

const snapshot::SceneRegistration besideCard{
    "accessory.beside", "Accessory card, beside layout", kCardOptions,
    [](snapshot::SceneContext& ctx) { return card(ctx, AccessoryAlertStyle::beside); }};

const snapshot::SceneRegistration spotlightCard{
    "accessory.spotlight", "Accessory card, spotlight layout", kCardOptions,
    [](snapshot::SceneContext& ctx) { return card(ctx, AccessoryAlertStyle::spotlight); }};

const snapshot::SceneRegistration compactCard{
    "accessory.compact", "Accessory card asked for the compact style (drawn as beside)", kCardOptions,
    [](snapshot::SceneContext& ctx) { return card(ctx, AccessoryAlertStyle::compact); }};

const snapshot::SceneRegistration accessorySheet{
    "accessory.parts", "Headphone glyph frames, mode badges, ring gauges and battery bars", {},
    [](snapshot::SceneContext&) {
      return snapshot::paintedScene(QSize(640, 300), [](QPainter& p) {
        p.fillRect(QRect(0, 0, 640, 300), Qt::black);
        double x = 16;
        // Six frames of 80 units, 100 apart, run from x = 16 to 596 and so fit the sheet's width
        // of 640. Each caption gives the glyph time of the frame above it.
        for (double t : {0.0, 0.4, 0.8, 1.2, 2.0, 2.4}) {
          paintHeadphoneGlyph(p, QRectF(x, 16, 80, 80), QStringLiteral("airpodspro"), t);
          p.setPen(Design::white(0.6));
          p.setFont(Design::font(10));
          p.drawText(QRectF(x, 98, 80, 14), Qt::AlignCenter, QStringLiteral("t = %1").arg(t));
          x += 100;
        }
        x = 16;
        for (ListeningMode m : allListeningModes) {
          paintModeBadge(p, QRectF(x, 130, 38, 38), m);
          x += 56;
        }
        // The rings share the row with the mode badges, so they start at a fixed x to the right of
        // them instead of going on from the last badge.
        x = 260;
        // The pairs 30 and 29, and 15 and 14, put neighbouring levels side by side, so a change in
        // drawing between them can be seen.
        for (int level : {100, 30, 29, 15, 14, 0}) {
          paintBatteryRing(p, QPointF(x, 126), BatteryRing{QStringLiteral("N%1").arg(level), level}, 34, 4, true, true);
          x += 56;
        }
        double y = 210;
        // Bars 18 units apart put the last one at y = 264, inside the sheet's height of 300. Their
        // label is empty, as only the level differs here.
        for (int level : {100, 50, 20, 0}) {
          paintBatteryBar(p, QRectF(16, y, 150, 6), BatteryRing{QString(), level});
          y += 18;
        }
      });
    }};

}  // namespace
