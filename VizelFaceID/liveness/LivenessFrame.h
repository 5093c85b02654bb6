#pragma once
// What one processed camera frame tells the liveness check: the face's
// landmark points and a few landmark measures, the head yaw, how much of the
// face lies inside a phone or tablet outline, and how much of the face crop is
// colourless specular highlight (a screen's glare).
//
// All functions are pure and may run on any thread; the callers run them on
// their per-frame background task.

#include "VizelFaceID/recognition/LivenessFeatures.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/recognition/LandmarkGeometry.h"

#include <QImage>
#include <QRectF>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace vizel {

// Finds the outline of a phone or tablet in a camera image: edges, their
// contours, and the convex quadrilaterals among them that are large enough
// (shorter side at least 15 % of the image's smaller dimension), not too
// elongated (short / long side 0.35…1), nearly right-angled (every corner
// within 30° of 90°) and well supported by edges (at least 60 % of the
// outline lies on an edge). At most three outlines are kept, best supported
// first.
namespace DeviceBezelDetector {

inline constexpr double minimumConfidence = 0.6;
inline constexpr double minimumSize = 0.15;
inline constexpr int maximumObservations = 3;
inline constexpr double minimumAspectRatio = 0.35;
inline constexpr double maximumAspectRatio = 1.0;
inline constexpr double quadratureToleranceDegrees = 30.0;

// The bounding rectangles (pixels, origin top-left) of the outlines found in
// an 8-bit grey, BGR or BGRA image; empty for an empty image.
std::vector<QRectF> detectOutlines(const cv::Mat& image);

// The largest of the outlines (the earlier one on equal areas) and the share
// of the face box it covers; no overlap for a face box without area.
DeviceBezelObservation observation(const std::vector<QRectF>& outlines, const QRectF& faceBoundingBox);

DeviceBezelObservation detect(const cv::Mat& image, const QRectF& faceBoundingBox);

}  // namespace DeviceBezelDetector

// Specular pixels: luma at least 235 with both BT.601 chroma components
// within 10 of neutral.
namespace GlareCueExtractor {
std::optional<GlareSample> extract(const QImage& faceCrop);
}

namespace LivenessFeatureExtractor {
// `frame` is the camera image the face was found in (for the device
// outline); `faceCrop` the picture of the face region cut out of the camera
// frame (for the glare), when the caller has one.
LivenessFrame extract(const FaceRecognitionResult& result, const cv::Mat& frame,
                      const std::optional<QImage>& faceCrop, double timestamp);
}

}  // namespace vizel
