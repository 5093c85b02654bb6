#pragma once
// The camera, as the face module sees it: a list of video devices, the
// access status, and capture sources that deliver full-resolution frames.
//
// Two implementations: QtCameraSystem (Qt Multimedia, the machine's real
// cameras) and SyntheticCameraSystem (image files or generated frames, for
// tests and for machines without a camera).

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zazur::platform {

struct CameraDescriptor {
  QString id;    // unique and stable while the device is connected
  QString name;  // for display
  bool isBuiltIn = false;
  bool isFront = false;
  bool operator==(const CameraDescriptor&) const = default;
};

// Camera access as the system reports it. Values outside the four known ones
// may appear and are shown by number.
enum class CameraAuthorizationStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// One camera buffer as delivered. Turning it into a picture may cost (a
// format conversion), so a receiver that drops late buffers does so before
// calling `image()`, and calls it off the GUI thread. A buffer whose picture
// cannot be made gives a null image.
struct CameraBuffer {
  QSize size;
  std::function<QImage()> image;
};

// One capture session: at most one device input, started and stopped from
// one serial queue. Frames reach the frame handler on a thread of the
// source's choosing, never blocking it for long.
class CameraSource {
 public:
  using FrameHandler = std::function<void(const CameraBuffer&)>;
  virtual ~CameraSource() = default;

  // Replaces the input. False when the device cannot be opened or added (the
  // source is then left without input).
  virtual bool attach(const CameraDescriptor& device) = 0;
  virtual std::optional<QString> attachedDeviceId() const = 0;
  // The attached device's formats by resolution, in the device's order.
  virtual std::vector<QSize> formats() const = 0;
  // An error text when the device refuses the format.
  virtual std::expected<void, QString> setActiveFormat(std::size_t index) = 0;

  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;

  virtual void setFrameHandler(FrameHandler handler) = 0;
  // Problems of a running device in the platform's own words (the device was
  // unplugged or is busy), on the GUI thread. Sources that cannot fail while
  // running never call it.
  virtual void setErrorHandler(std::function<void(const QString&)> handler) { (void)handler; }
};

class CameraSystem {
 public:
  virtual ~CameraSystem() = default;
  // Every video device, in the system's order.
  virtual std::vector<CameraDescriptor> devices() const = 0;
  // The system's default video device.
  virtual std::optional<CameraDescriptor> defaultDevice() const = 0;
  virtual CameraAuthorizationStatus authorizationStatus() const = 0;
  // Asks the user; `done(granted)` runs on the GUI thread.
  virtual void requestAccess(std::function<void(bool)> done) = 0;
  virtual std::unique_ptr<CameraSource> makeSource() = 0;
};

// ---- Synthetic cameras ------------------------------------------------------

// Frames from a list of pictures (played in a loop) or from a generator
// (frame number from 0 → picture). With a frame rate above 0 a started source
// plays them on its own thread, named "synthetic-cam" (it runs exactly while
// the camera is on, as a real camera's device stays open); `deliver()` hands
// one frame over at once.
class SyntheticCameraSystem : public CameraSystem {
 public:
  struct Device {
    CameraDescriptor descriptor;
    std::vector<QSize> formats{QSize(1920, 1080)};
    std::optional<QString> formatError;  // refuses any format with this text
    bool opens = true;                   // false: cannot be attached
  };
  using Generator = std::function<QImage(std::uint64_t frameNumber)>;

  SyntheticCameraSystem();
  // A camera that plays the given picture files (unreadable ones are left
  // out) at `fps`. A file named more than once is read once and shown for as
  // many frames. Each start reads the files again, so what the camera sees
  // can change while the program runs (keep the pictures' size: the format
  // is the first picture's at creation).
  static std::shared_ptr<SyntheticCameraSystem> playingFiles(const QStringList& paths, double fps = 30);

  std::vector<CameraDescriptor> devices() const override;
  std::optional<CameraDescriptor> defaultDevice() const override;
  CameraAuthorizationStatus authorizationStatus() const override;
  void requestAccess(std::function<void(bool)> done) override;
  std::unique_ptr<CameraSource> makeSource() override;

  void setDevices(std::vector<Device> devices);
  void setDefaultDeviceId(std::optional<QString> id);
  void setAuthorizationStatus(CameraAuthorizationStatus status);
  // What the user answers when asked; the status becomes authorized or
  // denied accordingly.
  void setAccessAnswer(bool grant);
  int accessRequests() const { return accessRequests_; }

  void setPictures(std::vector<QImage> pictures);
  void setGenerator(Generator generator);
  void setFrameRate(double fps);

  // Every source made so far, oldest first, for inspection.
  struct SourceRecord {
    int starts = 0, stops = 0, attaches = 0;
    std::optional<QString> device;
    std::optional<std::size_t> activeFormat;
  };
  std::shared_ptr<const SourceRecord> record(std::size_t index) const;
  // Hands one frame to every running source's handler, on the caller's
  // thread; false when no source is running.
  bool deliver(const QImage& frame);

  class Source;

 private:
  friend class Source;
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::optional<QString> defaultId_;
  CameraAuthorizationStatus status_ = CameraAuthorizationStatus::authorized;
  bool accessAnswer_ = true;
  int accessRequests_ = 0;
  std::vector<QImage> pictures_;
  QStringList paths_;  // read again at each start when not empty
  Generator generator_;
  double fps_ = 0;
  std::vector<std::shared_ptr<SourceRecord>> records_;
  std::mutex sourcesMutex_;  // guards sources_ while frames are handed over
  std::vector<Source*> sources_;
};

}  // namespace zazur::platform
