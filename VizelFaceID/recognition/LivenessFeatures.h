#pragma once
// What one processed camera frame tells the liveness check, as plain values
// (LivenessFrame.h finds them in the picture).

#include "VizelFaceID/recognition/LandmarkGeometry.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace vizel {

struct GlareSample {
  double cropPixelWidth = 0;       // width of the analysed crop, pixels
  float specularFraction = 0;      // share of the crop's pixels that are specular
  float specularClusterRatio = 0;  // share of the specular pixels in the busiest cell of an 8 x 8 grid; 0 without any
  bool operator==(const GlareSample&) const = default;
};

struct LivenessFrame {
  double timestamp = 0;                    // seconds, on the caller's clock
  std::vector<LandmarkPoint> landmarks;    // pixels, origin top-left; empty without landmarks
  std::optional<double> interocularDistance;  // pixels
  std::optional<float> yaw;                   // radians
  std::optional<double> leftEyeAspectRatio;   // height / width of the eye outline
  std::optional<double> rightEyeAspectRatio;
  // Nose centre minus the midpoint of the eye centres, along x, in
  // interocular distances (positive towards larger x).
  std::optional<double> noseOffsetRatio;
  bool hasReliableLandmarks = false;          // aligned on five landmark points
  std::optional<double> deviceOverlapFraction;  // share of the face box inside the largest device outline
  std::optional<GlareSample> glare;
  bool operator==(const LivenessFrame&) const = default;
};

struct DeviceBezelObservation {
  std::optional<QRectF> deviceRect;  // largest outline found, pixels, origin top-left
  std::optional<double> faceOverlapFraction;
  bool operator==(const DeviceBezelObservation&) const = default;
};

}  // namespace vizel
