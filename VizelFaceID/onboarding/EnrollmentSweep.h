#pragma once
// The direction sweep of the enrolment: a wave of 42 soft blue streaks that
// crosses the whole screen the way the head is to turn, in a click-through
// window over the preferred screen.

#include "VizelFaceID/onboarding/EnrollmentPose.h"

#include "core/shell/Clock.h"
#include "core/shell/Subscription.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vizel {

class OnboardingController;

enum class EnrollmentSweepDirection { left, right, up, down, topLeft, topRight, bottomLeft, bottomRight };
std::optional<EnrollmentSweepDirection> sweepDirectionFor(EnrollmentPose pose);
QPointF unitVector(EnrollmentSweepDirection direction);  // x right, y down

struct StreakShape {
  int id = 0;
  double thickness = 0, lengthFactor = 0, blurScale = 0, peakOpacity = 0, duration = 0, delay = 0, lateral = 0,
         bow = 0, fadeOutAt = 1;
  bool hasHighlight = false, isVivid = false;
};

struct SweepGeometry {
  QPointF start, end, control;
  QSizeF canvasSize;
  double length = 0;
  double rotationDrift = 0;

  SweepGeometry(const StreakShape& shape, EnrollmentSweepDirection direction, QSizeF canvas);
  QPointF position(double progress) const;
  double angle(double progress) const;  // radians
  static double opacity(double t, double peak, double fadeOutAt);
};

// One streak's layers, composited and blurred (across the streak as well as
// along it) at `scale` pixels a point: the streaks are so soft that a
// eighth of the resolution loses nothing. The blur is given room for its
// whole reach, `extent` points wide and high about the streak's centre; the
// image keeps only the part of it that holds light, plus a clear pixel all
// round, and lies over `rect` (points, about the streak's centre).
struct StreakPicture {
  static constexpr double defaultScale = 0.125;
  QImage image;
  // The same pixels with rows and columns swapped: a streak turned nearer
  // upright than flat is laid from this, along its rows.
  QImage transposed;
  QRectF rect;
  QSizeF extent;
  double scale = defaultScale;
};
StreakPicture streakPicture(const StreakShape& shape, double length);

// The 42 streaks' pictures for one canvas (they depend only on its shorter
// side), made on the worker threads from the moment they are asked for and
// shared by every sweep on a canvas of that size while any holds them.
class SweepPictures {
 public:
  static std::shared_ptr<SweepPictures> forCanvas(QSizeF canvas);
  ~SweepPictures();
  // The picture of streak `id`; made here, or waited for, when the workers
  // have not finished it yet.
  const StreakPicture& picture(int id);
  bool isReady() const;
  double shorterSide() const;

  struct Build;

 private:
  explicit SweepPictures(std::shared_ptr<Build> build) : build_(std::move(build)) {}
  std::shared_ptr<Build> build_;
};

namespace EnrollmentDirectionSweepShapes {
const std::array<StreakShape, 42>& shapes();
}

// Plays one sweep from the moment it is made; time comes from `clock`.
class EnrollmentDirectionSweep : public QWidget {
 public:
  EnrollmentDirectionSweep(EnrollmentSweepDirection direction, zazur::Clock& clock, QWidget* parent = nullptr);
  EnrollmentSweepDirection direction() const { return direction_; }
  // Seconds since the sweep began (snapshots freeze it).
  void setElapsed(double seconds);
  static double streakProgress(const StreakShape& shape, double elapsed);
  // The part of the widget that the streaks light `elapsed` seconds into
  // the sweep, from the frame composed for that moment (kept for its
  // paint); each frame repaints only that and what the last one lit.
  QRegion coverAt(double elapsed) const;
  // Whether what the sweep paints is clear before each paint, as in a
  // translucent window's backing store with nothing else in the window: the
  // frame is then written into the pixels instead of blended over them.
  void setPaintsOverClear(bool on) { paintsOverClear_ = on; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  EnrollmentSweepDirection direction_;
  zazur::Clock& clock_;
  struct Placed {
    int id;
    QPointF position;
    double degrees, opacity;
  };
  std::vector<Placed> placedAt(double elapsed) const;
  SweepPictures& pictures() const;
  // The frame of `elapsed` and the part of the widget it lights, made once.
  void compose(double elapsed) const;

  double startedAt_;
  double elapsed_ = 0;  // of the frame on screen
  bool paintsOverClear_ = false;
  QRegion lastCover_;
  zazur::Subscription frames_;
  mutable std::shared_ptr<SweepPictures> pictures_;
  mutable QImage frame_;
  mutable double composedAt_ = -1;
  mutable QSize composedFor_;
  mutable QRegion composedCover_;
};

// Where the sweep is shown: one click-through window over a screen. The
// window factory is injected so tests can stand in for the desktop.
class EnrollmentSweepWindowController {
 public:
  // Makes the full-screen click-through window for a content widget, or
  // nothing when there is no preferred screen.
  using WindowFactory = std::function<QWidget*(QWidget* content)>;
  EnrollmentSweepWindowController(zazur::Clock& clock, WindowFactory factory);
  ~EnrollmentSweepWindowController();

  void present(OnboardingController& controller);
  void presentOnce(EnrollmentSweepDirection direction);
  void dismiss();

  bool isShowing() const { return window_ != nullptr; }
  bool isPresentedForEnrollment() const { return presented_; }
  std::optional<EnrollmentSweepDirection> playingDirection() const;

  // A frameless, transparent window on top of everything that lets every
  // click through, covering `screenGeometry` (Qt global coordinates).
  static WindowFactory desktopWindows(std::function<std::optional<QRect>()> screenGeometry);

 private:
  bool openWindow();  // false without a preferred screen
  void tearDownWindow();
  void scheduleSweep(std::optional<EnrollmentSweepDirection> direction, bool canPlay);
  void play(EnrollmentSweepDirection direction);  // in the open window, now
  void onControllerChange();

  zazur::Clock& clock_;
  WindowFactory factory_;
  QPointer<QWidget> window_;
  QPointer<QWidget> canvas_;
  QPointer<OnboardingController> controller_;
  bool presented_ = false;
  bool lastCanPlay_ = false;
  std::optional<EnrollmentSweepDirection> lastDirection_;
  QPointer<EnrollmentDirectionSweep> playing_;
  std::shared_ptr<SweepPictures> pictures_;  // made as soon as the window opens
  zazur::Subscription dismissTask_, playTask_;
  QMetaObject::Connection changes_;
};

}  // namespace vizel
