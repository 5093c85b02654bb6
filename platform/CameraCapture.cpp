/*
 * Plays still pictures or generated images as if a camera delivered them. Each started source
 * paces frames on its own thread when the frame rate is above zero, while deliver() pushes a frame
 * through the running sources on the caller's thread; both paths end in hand(). The system's
 * `mutex_` guards its settings and each source's device and running state, `handlerMutex_` guards
 * a source's handler, and `sourcesMutex_` keeps the source list stable during delivery.
 */
#include "platform/CameraCapture.h"

#include "core/shell/MainThread.h"

#include <QHash>
#include <QImageReader>

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace zazur::platform {

namespace {

// The readable pictures among `paths`, in order; a path named again shares
// the picture read the first time.
std::vector<QImage> readPictures(const QStringList& paths) {
  // Failed reads are cached as null images too, so a bad path is tried once. For the paths a, a, b
  // with b unreadable, the result is two pictures sharing the pixels of a.
  QHash<QString, QImage> read;
  std::vector<QImage> pictures;
  for (const auto& path : paths) {
    auto it = read.find(path);
    if (it == read.end()) {
      QImageReader reader(path);
      reader.setAutoTransform(true);
      it = read.insert(path, reader.read());
    }
    if (!it->isNull()) pictures.push_back(*it);
  }
  return pictures;
}

}  // namespace

// Keeps a plain pointer to its system and uses it even in the destructor, so the system must
// outlive every source it made.
class SyntheticCameraSystem::Source : public CameraSource {
 public:
  Source(SyntheticCameraSystem* system, std::shared_ptr<SourceRecord> record)
      : system_(system), record_(std::move(record)) {}
  ~Source() override {
    // Stopping first joins the player thread before any member goes away. Taking `sourcesMutex_`
    // afterwards waits for a deliver() in progress, which may be using this source.
    stop();
    std::lock_guard lock(system_->sourcesMutex_);
    std::erase(system_->sources_, this);
  }

  bool attach(const CameraDescriptor& device) override {
    std::lock_guard lock(system_->mutex_);
    ++record_->attaches;
    // Cleared before the search, so a failed attach leaves no input rather than the previous one.
    record_->device.reset();
    record_->activeFormat.reset();
    device_.reset();
    for (const auto& d : system_->devices_)
      if (d.descriptor.id == device.id && d.opens) {
        // A copy, so a later setDevices() does not alter a device that is already attached.
        device_ = d;
        record_->device = d.descriptor.id;
        return true;
      }
    return false;
  }
  std::optional<QString> attachedDeviceId() const override {
    std::lock_guard lock(system_->mutex_);
    return device_ ? std::optional(device_->descriptor.id) : std::nullopt;
  }
  std::vector<QSize> formats() const override {
    std::lock_guard lock(system_->mutex_);
    return device_ ? device_->formats : std::vector<QSize>{};
  }
  std::expected<void, QString> setActiveFormat(std::size_t index) override {
    std::lock_guard lock(system_->mutex_);
    if (!device_ || index >= device_->formats.size()) return std::unexpected(QStringLiteral("formato inexistente"));
    if (device_->formatError) return std::unexpected(*device_->formatError);
    // The choice is only noted in the record; frames keep the size of their own picture.
    record_->activeFormat = index;
    return {};
  }

  void start() override {
    {
      std::lock_guard lock(system_->mutex_);
      if (running_) return;
      running_ = true;
      ++record_->starts;
    }
    // Read once per start, so a new frame rate takes effect only after a stop and another start.
    const double fps = [&] {
      std::lock_guard lock(system_->mutex_);
      return system_->fps_;
    }();
    // At rate zero the source counts as running but has no thread, and frames come only through
    // deliver().
    if (fps > 0) {
      stopPlayer_ = false;
      player_ = std::thread([this, fps] { play(fps); });
    }
  }
  void stop() override {
    {
      std::lock_guard lock(system_->mutex_);
      if (!running_) return;
      running_ = false;
      ++record_->stops;
    }
    {
      // Setting the flag under the mutex keeps the player from missing the wake-up between testing
      // the flag and going to sleep.
      std::lock_guard lock(playerMutex_);
      stopPlayer_ = true;
    }
    playerCv_.notify_all();
    // Joined with no lock held, because the player takes `mutex_` for every frame and would
    // otherwise never finish. For the same reason stop() must not be called from a frame handler
    // on the player thread, which would be joining itself.
    if (player_.joinable()) player_.join();
  }
  bool isRunning() const override {
    std::lock_guard lock(system_->mutex_);
    return running_;
  }
  void setFrameHandler(FrameHandler handler) override {
    // Handlers run under this mutex, so once this returns the previous handler is no longer
    // running. A handler must not call it itself.
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
  }

  // Frames come only from an attached device.
  bool hand(const QImage& frame) {
    {
      std::lock_guard lock(system_->mutex_);
      if (!running_ || !device_) return false;
    }
    // `mutex_` is released by now, so a handler can query the source or the system without
    // deadlock.
    std::lock_guard lock(handlerMutex_);
    if (handler_) handler_(CameraBuffer{frame.size(), [frame] { return frame; }});
    return true;
  }

 private:
  void play(double fps) {
    pthread_setname_np(pthread_self(), "synthetic-cam");
    QStringList paths;
    {
      std::lock_guard lock(system_->mutex_);
      paths = system_->paths_;
    }
    if (!paths.isEmpty()) {
      // Decoding happens outside the lock so that slow files do not hold up other callers. The
      // result replaces the pictures for every source of this system.
      auto pictures = readPictures(paths);
      std::lock_guard lock(system_->mutex_);
      system_->pictures_ = std::move(pictures);
    }
    const auto period = std::chrono::duration<double>(1.0 / fps);
    std::uint64_t n = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      QImage frame;
      {
        std::lock_guard lock(system_->mutex_);
        // A generator takes precedence over pictures. It runs under `mutex_`, so it must not call
        // back into the system.
        if (system_->generator_)
          frame = system_->generator_(n);
        else if (!system_->pictures_.empty())
          frame = system_->pictures_[std::size_t(n % system_->pictures_.size())];
      }
      if (!frame.isNull()) hand(frame);
      ++n;
      // Advances from the previous due time, not from now, so delays do not add up. At 30 fps the
      // step is about 33 ms; after a frame that took 50 ms the next wait ends at once.
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::unique_lock lock(playerMutex_);
      if (playerCv_.wait_until(lock, next, [&] { return stopPlayer_; })) return;
    }
  }

  SyntheticCameraSystem* system_;
  std::shared_ptr<SourceRecord> record_;
  std::optional<Device> device_;
  bool running_ = false;
  std::mutex handlerMutex_;
  FrameHandler handler_;
  std::mutex playerMutex_;
  std::condition_variable playerCv_;
  bool stopPlayer_ = false;
  std::thread player_;
};

SyntheticCameraSystem::SyntheticCameraSystem() {
  devices_.push_back({{QStringLiteral("synthetic-front"), QStringLiteral("Câmera sintética"), true, true}});
}

std::shared_ptr<SyntheticCameraSystem> SyntheticCameraSystem::playingFiles(const QStringList& paths, double fps) {
  auto system = std::make_shared<SyntheticCameraSystem>();
  std::vector<QImage> pictures = readPictures(paths);
  // With no readable picture the device keeps its default format.
  if (!pictures.empty()) {
    const QSize size = pictures.front().size();
    system->devices_.front().formats = {size};
  }
  system->setPictures(std::move(pictures));
  system->setFrameRate(fps);
  system->paths_ = paths;
  return system;
}

std::vector<CameraDescriptor> SyntheticCameraSystem::devices() const {
  std::lock_guard lock(mutex_);
  std::vector<CameraDescriptor> out;
  for (const auto& d : devices_) out.push_back(d.descriptor);
  return out;
}

std::optional<CameraDescriptor> SyntheticCameraSystem::defaultDevice() const {
  std::lock_guard lock(mutex_);
  // With no chosen id the first device is the default; a chosen id that matches no device gives
  // none.
  for (const auto& d : devices_)
    if (!defaultId_ || d.descriptor.id == *defaultId_) return d.descriptor;
  return std::nullopt;
}

CameraAuthorizationStatus SyntheticCameraSystem::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void SyntheticCameraSystem::requestAccess(std::function<void(bool)> done) {
  bool grant;
  {
    std::lock_guard lock(mutex_);
    ++accessRequests_;
    grant = accessAnswer_;
    // The status changes at once, before the posted answer reaches the main thread.
    status_ = grant ? CameraAuthorizationStatus::authorized : CameraAuthorizationStatus::denied;
  }
  zazur::postToMain([done = std::move(done), grant] { done(grant); });
}

std::unique_ptr<CameraSource> SyntheticCameraSystem::makeSource() {
  // Shared with the system, so the counts can still be read after the source is destroyed.
  auto record = std::make_shared<SourceRecord>();
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  auto source = std::make_unique<Source>(this, record);
  // Taken only after `mutex_` is released: deliver() holds `sourcesMutex_` while hand() takes
  // `mutex_`, so nesting them the other way round could deadlock.
  std::lock_guard lock(sourcesMutex_);
  sources_.push_back(source.get());
  return source;
}

void SyntheticCameraSystem::setDevices(std::vector<Device> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}
void SyntheticCameraSystem::setDefaultDeviceId(std::optional<QString> id) {
  std::lock_guard lock(mutex_);
  defaultId_ = std::move(id);
}
void SyntheticCameraSystem::setAuthorizationStatus(CameraAuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}
void SyntheticCameraSystem::setAccessAnswer(bool grant) {
  std::lock_guard lock(mutex_);
  accessAnswer_ = grant;
}
void SyntheticCameraSystem::setPictures(std::vector<QImage> pictures) {
  std::lock_guard lock(mutex_);
  pictures_ = std::move(pictures);
}
void SyntheticCameraSystem::setGenerator(Generator generator) {
  std::lock_guard lock(mutex_);
  generator_ = std::move(generator);
}
void SyntheticCameraSystem::setFrameRate(double fps) {
  std::lock_guard lock(mutex_);
  fps_ = fps;
}

std::shared_ptr<const SyntheticCameraSystem::SourceRecord> SyntheticCameraSystem::record(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < records_.size() ? records_[index] : nullptr;
}

bool SyntheticCameraSystem::deliver(const QImage& frame) {
  // Held while the handlers run, so a handler called from here must not create or destroy a
  // source.
  std::lock_guard lock(sourcesMutex_);
  bool any = false;
  // hand() stands first so that `||` cannot skip it once one source has accepted the frame.
  for (auto* s : sources_) any = s->hand(frame) || any;
  return any;
}

}  // namespace zazur::platform
