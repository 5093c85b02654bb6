#pragma once
// The Face Lab window content: a read-out and control panel over one
// FaceLabController. It keeps no state of its own: every section is redrawn
// from the controller, its camera, pipeline and store. Hiding the view stops
// the lab camera.

#include "VizelFaceID/lab/FaceLabController.h"

#include "core/shell/Published.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QComboBox;

namespace vizel {

class CameraPreviewView;

// Strip chart of the calibration points against the lab threshold, x from
// −1 to 1.
class CalibrationChart : public QWidget {
 public:
  explicit CalibrationChart(QWidget* parent = nullptr);
  void setData(std::vector<CalibrationSample> samples, double threshold);
  // Horizontal position of a similarity in the plot.
  double xFor(double similarity) const;
  QRectF plotRect() const;
  const std::vector<CalibrationSample>& samples() const { return samples_; }
  double threshold() const { return threshold_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<CalibrationSample> samples_;
  double threshold_ = 0;
};

class FaceLabView : public QWidget {
 public:
  struct Options {
    // The notch overlay's phase; treated as closed when absent.
    zazur::Published<FaceLabOverlayPhase>* overlayPhase = nullptr;
    // Plays the unlock animation in the overlay outside the lock flow.
    std::function<void(std::function<void()> onRetry)> presentOverlay;
    std::function<void(bool success)> finishOverlay;
    // Asks a yes/no question; a message box when absent.
    std::function<bool(const QString& title, const QString& text)> confirm;
  };

  explicit FaceLabView(FaceLabController& controller, QWidget* parent = nullptr);
  FaceLabView(FaceLabController& controller, Options options, QWidget* parent = nullptr);
  ~FaceLabView() override;

  FaceLabController& controller() { return controller_; }
  // Redraws now instead of on the next turn of the event loop.
  void refresh();

  static QString decisionLabel(const LivenessDecision& decision);
  static QString cueTitle(LivenessCue cue);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildModelStatus();
  QWidget* buildSession();
  QWidget* buildPreview();
  QWidget* buildDetection();
  QWidget* buildLiveness();
  QWidget* buildEnroll();
  QWidget* buildIdentities();
  QWidget* buildRecognize();
  QWidget* buildCalibration();
  QWidget* buildLog();
  void scheduleRefresh();
  bool ask(const QString& title, const QString& text);
  bool flowShown() const;
  void confirmDelete(const FaceIdentity& identity);
  void playPreview(bool success);
  void rebuildIdentityLists();

  FaceLabController& controller_;
  Options options_;
  bool refreshPending_ = false;
  FaceLabOverlayPhase lastPhase_ = FaceLabOverlayPhase::closed;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QString identitiesSignature_;

  // Widgets refreshed from the controller.
  QPushButton* onboardingButton_ = nullptr;
  QLabel* modelDot_ = nullptr;
  QLabel* modelLabel_ = nullptr;
  QLabel* modelFallback_ = nullptr;
  QWidget* sessionRow_ = nullptr;
  QLabel* sessionError_ = nullptr;
  QLabel* cameraDot_ = nullptr;
  QLabel* cameraState_ = nullptr;
  QPushButton* cameraButton_ = nullptr;
  QLabel* cameraError_ = nullptr;
  CameraPreviewView* preview_ = nullptr;
  QLabel* faceCount_ = nullptr;
  QLabel* quality_ = nullptr;
  QLabel* alignment_ = nullptr;
  QLabel* embedding_ = nullptr;
  QLabel* angles_ = nullptr;
  QLabel* alignedImage_ = nullptr;
  QLabel* decisionDot_ = nullptr;
  QLabel* decision_ = nullptr;
  QLabel* frameCount_ = nullptr;
  QComboBox* mode_ = nullptr;
  QLabel* modeExplanation_ = nullptr;
  struct CueWidgets;
  std::vector<std::unique_ptr<CueWidgets>> cues_;
  QLabel* raw_ = nullptr;
  QLabel* geometry_ = nullptr;
  QLineEdit* enrollName_ = nullptr;
  QPushButton* captureButton_ = nullptr;
  QVBoxLayout* enrollList_ = nullptr;
  QLabel* identityCount_ = nullptr;
  QPushButton* addIdentityButton_ = nullptr;
  QVBoxLayout* identityRows_ = nullptr;
  QPushButton* identifyButton_ = nullptr;
  QLabel* thresholdLabel_ = nullptr;
  QSlider* thresholdSlider_ = nullptr;
  QLabel* verdict_ = nullptr;
  QLabel* scores_ = nullptr;
  QWidget* calibrationRow_ = nullptr;
  QPushButton* impostorButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  CalibrationChart* chart_ = nullptr;
  QWidget* suggestionRow_ = nullptr;
  QLabel* suggestion_ = nullptr;
  QPushButton* useButton_ = nullptr;
  QLabel* overlapWarning_ = nullptr;
  QLabel* suggestionHint_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
};

}  // namespace vizel
