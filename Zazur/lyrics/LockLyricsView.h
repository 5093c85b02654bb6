#pragma once
// The lyrics column over the lock screen: rows around the active line, which
// sits at 30 % of the height; the other lines fade, shrink and blur with
// their distance; a new active line moves every row with a spring, the rows
// below following one after another. The active line fills word by word
// when timings are known and karaoke is allowed; a click on a timed line
// seeks there. Callers create it only when a timeline exists.

#include "Zazur/lyrics/LockLyricsLayout.h"
#include "Zazur/notch/design/Motion.h"
#include "core/lyrics/LyricsTimeline.h"
#include "core/nowplaying/NowPlaying.h"
#include "core/shell/Clock.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace zazur {

class LockLyricsView : public QWidget {
 public:
  struct Options {
    double offset = 0;       // the user's sync offset, seconds
    double fontSize = 22;
    bool karaoke = true;
    bool reduceMotion = false;
    std::function<void(double seconds)> seek;
    // The text colour the caller picks: white, or black over a bright
    // wallpaper.
    QColor ink = Qt::white;
  };

  LockLyricsView(LyricsTimeline timeline, NowPlaying nowPlaying, Options options, Clock& clock,
                 QWidget* parent = nullptr);

  void setNowPlaying(const NowPlaying& nowPlaying);
  void setTimeline(const LyricsTimeline& timeline);
  void setOptions(const Options& options);

  // The frame at the clock's time; updates the row motion.
  LockLyricsLayout::Frame currentFrame() const;
  bool isTicking() const { return ticker_.isActive(); }
  QString accessibilityValue() const;
  // The measured height of a line row at the view's width.
  double lineHeight(std::size_t row) const;
  // The row under a point, when it is a line row in the window.
  std::optional<std::size_t> rowAt(const QPointF& point);

  static const Motion& scrollSpring();
  static const Motion& highlightSpring();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  struct RowMotion {
    AnimatedScalar top;
    AnimatedScalar highlight;  // 0 → 1 as the row becomes the active one
    AnimatedScalar appearance{0};
  };
  void updateTicker();
  // Lays the rows out anew when the size changed since the last frame.
  void ensureLayout();
  void advance();
  void paintLine(QPainter& painter, std::size_t row, double top, const LockLyricsLayout::Frame& frame, double now);
  // A line laid out and drawn once in the ink at the view's width: sharp, and
  // blurred at the levels the rows use (quarter points of the blur radius).
  struct LineImages {
    QString text;
    double width = 0, fontSize = 0;
    qreal dpr = 1;
    QColor ink;
    QImage sharp;                   // at the device pixel ratio
    std::map<int, QImage> blurred;  // by blur level, at half resolution
    QPointF origin;                 // where the images' top left sits in the row
  };
  const QImage& lineImage(std::size_t row, double blur, QPointF& origin, double& pixelRatio);
  mutable std::map<std::size_t, LineImages> lineImages_;
  qreal paintRatio_ = 1;  // the device pixels per point of the frame being painted
  // The layers edge rows are faded through, kept per size: a fresh buffer
  // every frame costs its allocation and first touch.
  std::map<std::pair<int, int>, QImage> fadeLayers_;
  // While nothing moves, every row but a karaoke line is drawn once into
  // this image and reused; the karaoke line is drawn live over it.
  struct RestingFrame {
    QImage image;
    std::size_t first = 0, end = 0, anchor = 0;
    std::optional<std::size_t> active, hovered;
    bool hovering = false;
    bool operator==(const RestingFrame& o) const {
      return first == o.first && end == o.end && anchor == o.anchor && active == o.active && hovered == o.hovered &&
             hovering == o.hovering;
    }
  };
  RestingFrame resting_;
  bool isKaraokeRow(std::size_t row, const LockLyricsLayout::Frame& frame) const;
  int restingFrameBuilds_ = 0;

 public:
  // How often the resting frame was drawn anew (for tests).
  int restingFrameBuilds() const { return restingFrameBuilds_; }
  void paintDots(QPainter& painter, std::size_t row, double top, const LockLyricsLayout::Frame& frame, double now);

  LyricsTimeline timeline_;
  NowPlaying nowPlaying_;
  Options options_;
  Clock& clock_;
  QTimer ticker_;
  mutable std::map<std::size_t, double> rowHeights_;
  std::map<std::size_t, RowMotion> motion_;
  std::optional<std::size_t> lastAnchor_;
  std::optional<std::optional<std::size_t>> lastActive_;
  QSize laidOutSize_;
  bool isHovering_ = false;
  std::optional<std::size_t> hoveredRow_;
};

}  // namespace zazur
