/*
 * Plays one clip at a time in a widget: the host view asks its locator for the clip's address, has
 * its factory make a player, and paints whatever frame the player last handed it. When playback
 * ends, the view waits on the injected clock, then seeks to the start and plays again. Player
 * callbacks and the delayed restart reach the view through a QPointer, so one that arrives after
 * the view is gone does nothing. Changing the clip tears the old player down before a new one is
 * made.
 */
#include "VizelFaceID/onboarding/LoopingVideoView.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

namespace vizel {

namespace {

class MediaPlayer final : public LoopingVideoPlayer {
 public:
  // Wires the outputs before any source is loaded. Both handlers use sink_ as their context
  // object, so a call still queued when the sink is destroyed is dropped with it.
  MediaPlayer() {
    player_.setAudioOutput(&audio_);
    player_.setVideoSink(&sink_);
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
      // Invalid frames are skipped, so the view keeps showing its previous picture instead of an
      // empty one.
      if (onFrame_ && frame.isValid()) onFrame_(frame.toImage());
    });
    // Queued, so that the handler never runs inside the player's own signal.
    QObject::connect(
        &player_, &QMediaPlayer::mediaStatusChanged, &sink_,
        [this](QMediaPlayer::MediaStatus status) {
          if (status == QMediaPlayer::EndOfMedia && onEnd_) onEnd_();
        },
        Qt::QueuedConnection);
  }
  ~MediaPlayer() override {
    // The handlers go first, so a signal raised by stop() finds nothing to call.
    onFrame_ = nullptr;
    onEnd_ = nullptr;
    player_.stop();
  }

  void load(const QUrl& url) override { player_.setSource(url); }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }
  void seekToStart() override { player_.setPosition(0); }
  void setMuted(bool muted) override { audio_.setMuted(muted); }
  bool isMuted() const override { return audio_.isMuted(); }
  void setOnFrame(std::function<void(const QImage&)> fn) override { onFrame_ = std::move(fn); }
  void setOnEnd(std::function<void()> fn) override { onEnd_ = std::move(fn); }

 private:
  QAudioOutput audio_;
  QVideoSink sink_;
  // Declared after the two outputs it points to, and therefore destroyed before them.
  QMediaPlayer player_;
  std::function<void(const QImage&)> onFrame_;
  std::function<void()> onEnd_;
};

}  // namespace

std::unique_ptr<LoopingVideoPlayer> makeMediaPlayer() { return std::make_unique<MediaPlayer>(); }

// A bundled resource wins over a file beside the executable. QFile wants the ":/clips/x.mp4" form
// while the player needs a URL, hence "qrc" in front of the same path: "qrc:/clips/x.mp4".
std::optional<QUrl> bundledClipUrl(const QString& name) {
  const QString file = name + QStringLiteral(".mp4");
  const QString resource = QStringLiteral(":/clips/") + file;
  if (QFile::exists(resource)) return QUrl(QStringLiteral("qrc") + resource);
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("clips/") + file);
  if (QFile::exists(beside)) return QUrl::fromLocalFile(beside);
  return std::nullopt;
}

LoopingVideoHostView::LoopingVideoHostView(QWidget* parent, zazur::Clock& clock, PlayerFactory factory,
                                           ClipLocator locator)
    : QWidget(parent), clock_(&clock), factory_(std::move(factory)), locator_(std::move(locator)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

LoopingVideoHostView::~LoopingVideoHostView() { teardown(); }

void LoopingVideoHostView::configure(const QString& resourceName, double pauseBetweenLoops) {
  // Stored before the early return: the same clip with a new pause keeps playing, and the new
  // pause counts from the next time its end is reached.
  pauseBetweenLoops_ = pauseBetweenLoops;
  if (currentResourceName_ == resourceName) return;
  // Recorded even if the locator then finds nothing, so asking again for the same missing clip
  // returns early without another lookup.
  currentResourceName_ = resourceName;
  teardown();
  const auto url = locator_(resourceName);
  if (!url) return;
  player_ = factory_();
  player_->setMuted(true);
  QPointer<LoopingVideoHostView> self(this);
  player_->setOnFrame([self](const QImage& image) {
    if (!self) return;
    self->frame_ = image;
    self->update();
  });
  player_->setOnEnd([self] {
    if (self) self->scheduleRestart();
  });
  player_->load(*url);
  player_->seekToStart();
  player_->play();
}

void LoopingVideoHostView::scheduleRestart() {
  // At most one restart is pending, so a second end report starts the wait afresh.
  pendingRestart_.cancel();
  restartPending_ = true;
  QPointer<LoopingVideoHostView> self(this);
  pendingRestart_ = clock_->schedule(pauseBetweenLoops_, [self] {
    if (!self) return;
    self->restartPending_ = false;
    if (!self->player_) return;
    self->player_->seekToStart();
    self->player_->play();
  });
}

void LoopingVideoHostView::teardown() {
  pendingRestart_.cancel();
  restartPending_ = false;
  if (player_) {
    // Handlers are detached before pausing, so the outgoing player cannot schedule a restart or
    // put back a frame that is cleared below.
    player_->setOnEnd(nullptr);
    player_->setOnFrame(nullptr);
    player_->pause();
    player_.reset();
  }
  frame_ = QImage();
  update();
}

QRectF LoopingVideoHostView::fittedRect(QSizeF frameSize, QRectF bounds) {
  if (frameSize.isEmpty() || bounds.isEmpty()) return {};
  // A 1920 by 1080 frame in a 400 by 400 view scales to 400 by 225 and is centred with its top at
  // 87.5.
  const QSizeF size = frameSize.scaled(bounds.size(), Qt::KeepAspectRatio);
  return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void LoopingVideoHostView::paintEvent(QPaintEvent*) {
  if (frame_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(fittedRect(frame_.size(), rect()), frame_);
}

LoopingVideoHostView* LoopingVideoView::make(QWidget* parent) const {
  auto* view = new LoopingVideoHostView(parent);
  update(*view);
  return view;
}

}  // namespace vizel
