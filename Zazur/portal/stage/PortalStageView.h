#pragma once
// Shows one 3D stage at the size its parent gives it: makes the stage of the
// chosen style, hands it the received picture and the frame input on every
// update, fades itself with the stage opacity of the moment and repaints on
// its own 60-per-second loop while it plays. Each frame is drawn at the
// screen's device pixels on the view's own render thread, away from the GUI
// thread: through OpenGL where a context can be made (the context lives on
// that thread, and each frame's readback overlaps the next), else through the
// software renderer. The view shows the newest finished frame. Between two
// updates each drawn frame steps the stage's particles on by the time passed
// since the last update, so they keep moving at the frame rate. The overlay's
// scene does not pick it; it stands beside the cartoon views.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/PortalStyle.h"
#include "core/portal/stage/PortalStage.h"
#include "core/shell/Clock.h"

#include <QImage>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace zazur {

class StageGLRenderer;

class PortalStageView : public QWidget {
  Q_OBJECT
public:
  struct Coordinator {
    std::unique_ptr<stage::PortalStage> stage;
    std::optional<PortalStyle> style;
  };

  explicit PortalStageView(QWidget* parent = nullptr, Clock& clock = Clock::system());
  ~PortalStageView() override;

  // One update: the style, the frame input and the received picture.
  void update(PortalStyle style, const PortalStageInput& input, const QImage& photo);
  // Stops the render loop and drops the stage.
  void dismantle();

  const Coordinator& coordinator() const { return coordinator_; }
  stage::PortalStage* stage() const { return coordinator_.stage.get(); }
  double opacity() const { return opacity_; }
  bool isPlaying() const { return timer_.isActive(); }
  // The frame as it would be painted now, at the widget's size in device pixels (drawn here and now).
  QImage frame() const;
  // The newest frame drawn by the render loop, and how many arrived.
  const QImage& lastFrame() const { return lastFrame_; }
  int framesDrawn() const { return framesDrawn_; }
  // Whether the render loop draws through OpenGL (false before its first frame
  // and where no context can be made).
  bool drawsOnGpu() const { return gpu_ == Gpu::ready; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void configure();
  void tick();
  void releaseGpu();
  void drawFrame(QSize pixels, double dpr, double particleTime, int generation);

  Clock& clock_;
  Coordinator coordinator_;
  PortalStyle style_ = PortalStyle::rocket;
  PortalStageInput input_;
  double updatedAt_ = 0;  // the clock's uptime at the last update
  std::atomic<int> updates_{0};  // updates so far: a frame runs the particles on only from the newest
  QImage photo_;
  qint64 photoKey_ = -1;
  stage::StageImageRef photoImage_;
  double opacity_ = 0;
  QTimer timer_;
  // The stage is changed here and drawn on the pool: one at a time.
  mutable std::mutex stageLock_;
  std::atomic<bool> drawing_{false};
  bool stale_ = false;  // an update came while a frame was drawn: applied before the next
  QImage lastFrame_;
  int framesDrawn_ = 0;
  // The render thread, with the GL renderer that lives on it.
  QThread renderThread_;
  std::unique_ptr<QObject> renderer_;  // the render thread's receiver of frames
  std::unique_ptr<StageGLRenderer> gl_;
  enum class Gpu { untried, ready, unavailable };
  std::atomic<Gpu> gpu_{Gpu::untried};
  int misses_ = 0;  // GL frames in a row that could not be drawn (render thread)
};

}  // namespace zazur
