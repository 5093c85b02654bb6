// The face-unlock overlay at the notch: closed (armed), scanning, success and
// failure, with a housing or as a pill, in the original or minimal style.

#include "SceneRegistry.h"

#include "VizelFaceID/unlock/NotchOverlayController.h"
#include "VizelFaceID/unlock/NotchOverlayView.h"

#include "core/shell/Clock.h"
#include "platform/UserDefaults.h"

#include <QPainter>

namespace {

using namespace vizel;

class FixedWindow final : public OverlayWindow {
 public:
  explicit FixedWindow(NotchGeometry g) : geometry_(g) {}
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  bool isVisible() const override { return visible_; }
  void setInteractive(bool, bool) override {}
  NotchGeometry currentGeometry() const override { return geometry_; }

 private:
  NotchGeometry geometry_;
  bool visible_ = false;
};

// The overlay over a strip of lock-screen wallpaper.
class FaceUnlockScene final : public QWidget {
 public:
  explicit FaceUnlockScene(zazur::snapshot::SceneContext& ctx) : settings_(defaults_) {
    const auto& o = ctx.options;
    const bool pill = o.flag(QStringLiteral("pill"));
    const QString style = o.string(QStringLiteral("style"), QStringLiteral("original"));
    settings_.setUnlockAnimationStyle(style == QLatin1String("minimal") ? UnlockAnimationStyle::minimal
                                                                         : UnlockAnimationStyle::original);
    const NotchGeometry geometry = pill ? NotchGeometry::fallback() : NotchGeometry{QSizeF(200, 32), true};
    controller_ = std::make_unique<NotchOverlayController>(settings_, clock_, std::make_shared<FixedWindow>(geometry));
    controller_->arm([] {});
    clock_.advance(0);
    const QString phase = o.string(QStringLiteral("phase"), QStringLiteral("scanning"));
    if (phase != QLatin1String("closed")) controller_->beginScanning();
    if (phase == QLatin1String("success")) controller_->finish(true);
    if (phase == QLatin1String("failure")) controller_->finish(false);
    view_ = new NotchOverlayView(*controller_, clock_, this);
    view_->setFrozenProgress(o.number(QStringLiteral("progress"), phase == QLatin1String("scanning") ? 0.3 : 1.0));
    view_->setHovering(o.flag(QStringLiteral("hover")));
    resize(view_->size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(38, 52, 96));
    g.setColorAt(1, QColor(150, 90, 110));
    p.fillRect(rect(), g);
  }

 private:
  // Its own clock: the shown state holds still whatever the tool's clock does.
  zazur::ManualClock clock_;
  zazur::platform::InMemoryUserDefaults defaults_;
  VizelSettings settings_;
  std::unique_ptr<NotchOverlayController> controller_;
  NotchOverlayView* view_ = nullptr;
};

const zazur::snapshot::SceneRegistration faceUnlockOverlay{
    "faceunlock.overlay",
    "The face-unlock panel at the notch over the lock screen",
    {"phase=closed|scanning|success|failure", "pill=1", "style=original|minimal", "progress=0..1", "hover=1"},
    [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<FaceUnlockScene>(ctx);
    }};

}  // namespace
