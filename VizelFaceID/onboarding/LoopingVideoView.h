#pragma once
// A short help clip played silently and over and over, holding its last frame
// for a pause between runs. The clip comes from the application's resources
// (":/clips/<name>.mp4") or from a "clips" folder beside the executable.

#include "core/shell/Clock.h"
#include "core/shell/Subscription.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vizel {

// The media player behind the view: one clip, no sound, frames handed to the
// view, and a callback when playback reaches the end (the player then stays
// paused on the last frame).
class LoopingVideoPlayer {
 public:
  virtual ~LoopingVideoPlayer() = default;
  virtual void load(const QUrl& url) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seekToStart() = 0;
  virtual void setMuted(bool muted) = 0;
  virtual bool isMuted() const = 0;
  virtual void setOnFrame(std::function<void(const QImage&)> fn) = 0;
  virtual void setOnEnd(std::function<void()> fn) = 0;
};

// QMediaPlayer with a QVideoSink; the end is reported from the event loop.
std::unique_ptr<LoopingVideoPlayer> makeMediaPlayer();

// The location of the clip `name` (without extension), if it is shipped.
std::optional<QUrl> bundledClipUrl(const QString& name);

class LoopingVideoHostView : public QWidget {
 public:
  using PlayerFactory = std::function<std::unique_ptr<LoopingVideoPlayer>()>;
  using ClipLocator = std::function<std::optional<QUrl>(const QString&)>;

  explicit LoopingVideoHostView(QWidget* parent = nullptr, zazur::Clock& clock = zazur::Clock::system(),
                                PlayerFactory factory = makeMediaPlayer, ClipLocator locator = bundledClipUrl);
  ~LoopingVideoHostView() override;

  void configure(const QString& resourceName, double pauseBetweenLoops);

  std::optional<QString> currentResourceName() const { return currentResourceName_; }
  double pauseBetweenLoops() const { return pauseBetweenLoops_; }
  bool hasPlayer() const { return player_ != nullptr; }
  bool restartPending() const { return restartPending_; }
  const QImage& lastFrame() const { return frame_; }

  // Where a frame of `frameSize` is drawn inside `bounds`: fitted whole, the
  // aspect ratio kept, centred (letterboxed, never cropped).
  static QRectF fittedRect(QSizeF frameSize, QRectF bounds);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void teardown();
  void scheduleRestart();

  zazur::Clock* clock_;
  PlayerFactory factory_;
  ClipLocator locator_;
  std::unique_ptr<LoopingVideoPlayer> player_;
  std::optional<QString> currentResourceName_;
  double pauseBetweenLoops_ = 2;
  zazur::Subscription pendingRestart_;
  bool restartPending_ = false;
  QImage frame_;
};

// The view value the step views hold: a clip name and its pause.
struct LoopingVideoView {
  QString resourceName;
  double pauseBetweenLoops = 2;

  LoopingVideoHostView* make(QWidget* parent = nullptr) const;
  void update(LoopingVideoHostView& view) const { view.configure(resourceName, pauseBetweenLoops); }
};

}  // namespace vizel
