// Scenes of the brand artwork: the mark, the lockup and the menu-bar image.

#include "SceneRegistry.h"

#include "Zazur/notch/design/Brand.h"

#include <QIcon>
#include <QPainter>

namespace {

using namespace zazur;
using snapshot::SceneContext;

// Registers three brand artwork scenes while the program's static objects are initialised. Each
// scene function sets the backdrop to none and hands paintedScene a canvas size and a painter
// callback, which fills its own background first and then draws through Brand. The scenes share no
// state, and only the mark reads an option.
const snapshot::SceneRegistration brandMark{
    "brand.mark", "The mark with its gradient", {"tint=#rrggbb (one flat colour)"},
    [](SceneContext& ctx) {
      ctx.backdrop = QStringLiteral("none");
      const QString tint = ctx.options.string(QStringLiteral("tint"));
      return snapshot::paintedScene({640, 360}, [tint](QPainter& p) {
        p.fillRect(QRectF(0, 0, 640, 360), QColor(0xF2, 0xF2, 0xF2));
        // The mark keeps a margin of 16: 640 - 2 * 16 = 608 wide and 360 - 2 * 16 = 328 high.
        // Without a tint, nullopt leaves the gradient in place.
        Brand::paintMark(p, QRectF(16, 16, 608, 328),
                         tint.isEmpty() ? std::nullopt : std::optional<QColor>(QColor(tint)));
      });
    }};

const snapshot::SceneRegistration brandLockup{
    "brand.lockup", "The lockup of mark and wordmark, on white and on black", {},
    [](SceneContext& ctx) {
      ctx.backdrop = QStringLiteral("none");
      return snapshot::paintedScene({960, 420}, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 960, 210), Qt::white);
        Brand::paintLockup(p, QRectF(30, 20, 900, 170), Qt::black, std::nullopt);
        p.fillRect(QRectF(0, 210, 960, 210), Qt::black);
        Brand::paintLockup(p, QRectF(30, 230, 900, 170), Qt::white, QColor(Qt::white));
      });
    }};

const snapshot::SceneRegistration brandMenuBar{
    "brand.menubar", "The menu-bar template image at 11, 22 and 44 points", {},
    [](SceneContext& ctx) {
      ctx.backdrop = QStringLiteral("none");
      return snapshot::paintedScene({200, 60}, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 200, 60), QColor(0xE8, 0xE8, 0xE8));
        // One icon built for 11 points fills all three rectangles, so the 22 and 44 sizes show
        // that same icon enlarged.
        const QIcon icon = Brand::menuBarImage(11);
        icon.paint(&p, QRect(QPoint(20, 24), Brand::menuBarImageSize(11)));
        icon.paint(&p, QRect(QPoint(60, 10), Brand::menuBarImageSize(22)));
        icon.paint(&p, QRect(QPoint(120, 4), Brand::menuBarImageSize(44)));
      });
    }};

}  // namespace
