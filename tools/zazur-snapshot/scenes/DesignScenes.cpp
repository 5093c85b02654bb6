// Scenes of the design kit: glass presets, progress capsules, symbols.

#include "SceneRegistry.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Glass.h"
#include "Zazur/notch/design/ProgressCapsule.h"
#include "Zazur/notch/design/ReadableCardBackground.h"
#include "Zazur/notch/design/Symbols.h"

#include <QPainter>

namespace {

using namespace zazur;

// Paints a sheet of the design kit in a single paintEvent, from top to bottom: glass styles,
// progress bars beside the readable card and black cap, then the symbol grid. Nothing is kept
// between paints; the one painter carries its pen and font from section to section, so each
// heading sets its font again. Positions are fixed numbers for a 720 by 520 widget.
class DesignSheet : public QWidget {
 public:
  DesignSheet() { resize(720, 520); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    p.setFont(Design::font(13, Design::Weight::semibold));
    p.drawText(QPointF(20, 28), QStringLiteral("Vidro"));
    struct Named {
      const char* label;
      const GlassStyle* style;
      bool squareTop;
    } styles[] = {{"notchPill", &GlassStyle::notchPill(), true},
                  {"edgeHUD", &GlassStyle::edgeHUD(), false},
                  {"lockPill", &GlassStyle::lockPill(), false},
                  {"lockIsland", &GlassStyle::lockIsland(), false}};
    double x = 20;
    for (const auto& s : styles) {
      const QRectF r(x, 40, 150, 80);
      paintGlassSurface(p, r, GlassConfiguration::make(*s.style, 22, s.squareTop));
      // A square-topped surface is rounded at the bottom only, so the border has to follow the
      // same flag as the surface under it.
      paintGlassBorder(p, r, 22, s.squareTop ? Corners::bottom : Corners::all, *s.style, 1.0);
      p.setPen(Qt::white);
      p.setFont(Design::font(11));
      p.drawText(r, Qt::AlignCenter, QString::fromLatin1(s.label));
      // 150 wide plus a gap of 20: the four samples start at 20, 190, 360 and 530, and the last
      // ends at 680.
      x += 170;
    }
    p.setFont(Design::font(13, Design::Weight::semibold));
    p.drawText(QPointF(20, 150), QStringLiteral("Barras"));
    double y = 165;
    for (double f : {0.0, 0.25, 0.5, 1.0}) {
      ProgressCapsule{f, Design::white(), 6, Design::white()}.paint(p, QRectF(20, y, 300, 10));
      p.setFont(Design::font(11));
      p.drawText(QPointF(330, y + 9), ProgressCapsule{f}.accessibilityValue());
      y += 20;
    }
    ReadableCardBackground{14, 0.08}.paint(p, QRectF(460, 150, 240, 90));
    p.drawText(QRectF(460, 150, 240, 90), Qt::AlignCenter, QStringLiteral("Cartão legível"));
    NotchBlackCap::paint(p, QRectF(460, 250, 240, 40));

    p.setFont(Design::font(13, Design::Weight::semibold));
    p.drawText(QPointF(20, 300), QStringLiteral("Símbolos"));
    const QStringList names = Symbols::registeredNames();
    const int perRow = 18;
    for (int i = 0; i < names.size(); ++i) {
      // Symbol 20 falls in column 2 of row 1, at x = 20 + 2 * 38 = 96 and y = 312 + 38 = 350. Five
      // rows, or 90 symbols, fit the height of 520; more would be cut off at the bottom.
      const QRectF box(20 + (i % perRow) * 38, 312 + (i / perRow) * 38, 32, 32);
      Symbols::Style style;
      style.pointSize = 15;
      style.multicolor = true;
      Symbols::paint(p, box, names[i], style);
    }
  }
};

const snapshot::SceneRegistration designKit{
    "design.kit", "Glass presets, progress capsules, the readable card, the black cap and every symbol", {},
    [](snapshot::SceneContext&) -> std::unique_ptr<QWidget> { return std::make_unique<DesignSheet>(); }};

}  // namespace
