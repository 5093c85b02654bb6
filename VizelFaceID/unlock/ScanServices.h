#pragma once
// What a face-unlock scan needs from the camera, the recognition core and the
// liveness judge, each behind a small interface so that the coordinator runs
// the same in the application and on virtual time in tests.

#include <QRectF>
#include <QString>

#include <QImage>
#include <QSizeF>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vizel {

// One picture of the camera: `id` grows with every frame; `image` is at most
// 640 pixels on its long edge, `source` the full-size picture.
struct ScanFrame {
  std::uint64_t id = 0;
  QImage image;
  QImage source;
  QSizeF sourceSize;
};

// A camera owned by the coordinator.
class ScanCamera {
 public:
  virtual ~ScanCamera() = default;
  // Asynchronous; `started` runs on the GUI thread once frames may arrive
  // (or an error message is set).
  virtual void start(std::function<void()> started) = 0;
  virtual void stop() = 0;
  virtual std::optional<ScanFrame> currentFrame() const = 0;
  virtual std::optional<QString> errorMessage() const = 0;
};

// The face found in one frame: its box as fractions of the picture, its
// embedding (empty until it is made), and whatever the liveness judge reads
// of it.
struct FrameAnalysis {
  QRectF normalizedBox;
  std::vector<float> embedding;
  std::any livenessFrame;
  // What the embedding is made from while it is not made yet.
  std::any embeddingInput;
};

// Detection and dominant face of one frame, with its embedding and its
// liveness features when asked: who a face is matters only once it proved
// live, so a scan embeds no frame before; a scan without the liveness check
// reads no liveness features. Runs off the GUI thread, one call at a time.
class FrameAnalyzer {
 public:
  virtual ~FrameAnalyzer() = default;
  // Readies what the frames need (the models loaded and run once), before a
  // scan's first frame; why no face can be recognised when it cannot be
  // done. Off the GUI thread, never beside analyze() or embed().
  virtual std::optional<QString> prepare() { return std::nullopt; }
  virtual std::optional<FrameAnalysis> analyze(const ScanFrame& frame, std::optional<QRectF> preferNear,
                                               bool withEmbedding, bool withLiveness) = 0;
  // The embedding of an analysis made without one; false when it cannot be
  // made.
  virtual bool embed(FrameAnalysis& analysis) = 0;
};

// Whether an embedding belongs to an enrolled, enabled identity (GUI thread).
class FaceMatcher {
 public:
  virtual ~FaceMatcher() = default;
  virtual bool matches(const std::vector<float>& embedding, float threshold) = 0;
};

enum class LivenessVerdict { pending, confirmed, denied };

// A liveness judge over a sliding window of frames of one face.
class LivenessJudge {
 public:
  virtual ~LivenessJudge() = default;
  virtual LivenessVerdict observe(const FrameAnalysis& analysis) = 0;
};
using LivenessJudgeFactory = std::function<std::unique_ptr<LivenessJudge>()>;

// Runs work off the GUI thread and its continuation back on it.
class ScanWorker {
 public:
  virtual ~ScanWorker() = default;
  virtual void run(std::function<void()> work, std::function<void()> then) = 0;
};

// A worker on Qt's global thread pool; continuations go back to the thread
// that made the worker.
class ThreadPoolScanWorker final : public ScanWorker {
 public:
  ThreadPoolScanWorker();
  ~ThreadPoolScanWorker() override;
  void run(std::function<void()> work, std::function<void()> then) override;

 private:
  struct Context;
  std::shared_ptr<Context> context_;
};

}  // namespace vizel
