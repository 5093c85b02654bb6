#pragma once
// The live picture of a camera manager, mirrored like a looking glass and
// filling the view (aspect fill, centred), with a green outline around each
// face it is given. Faces are outlined on the picture, so they are mirrored
// with it. GUI thread only.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/recognition/FaceTypes.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace vizel {

class CameraPreviewView : public QWidget {
 public:
  // Shows the frames of `camera` for the life of the view (the camera must
  // outlive it).
  explicit CameraPreviewView(CameraManager& camera, QWidget* parent = nullptr);

  // Replaces the outlines; an empty list removes them all.
  void updateFaceBoxes(const std::vector<DetectedFace>& faces);

  // The outlines as drawn at the view's current size, in view coordinates,
  // in the order of the faces.
  std::vector<QRectF> faceBoxRects() const;

  // Where a face's normalised box (fractions of the picture, origin at the
  // bottom-left) lands in a view of `viewSize` showing a picture of
  // `pictureSize` filled and mirrored.
  static QRectF viewRect(const QRectF& normalizedBottomLeft, QSizeF pictureSize, QSizeF viewSize);
  // The rectangle the (unmirrored) picture covers in the view.
  static QRectF pictureRect(QSizeF pictureSize, QSizeF viewSize);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  std::vector<QRectF> normalizedBoxes_;
};

}  // namespace vizel
