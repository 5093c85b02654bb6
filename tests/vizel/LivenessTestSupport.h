#pragma once
// Synthetic faces for the liveness tests: a generic 3D head (millimetres,
// origin on the turning axis, negative z towards the camera) whose landmark
// regions are projected by a pinhole camera, and the same points printed on
// a flat card moved by homographies.

#include "VizelFaceID/liveness/LivenessFrame.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace vizel::test {

struct Point3 {
  double x, y, z;
};

struct HeadModel {
  std::vector<Point3> leftEye, rightEye, leftEyebrow, rightEyebrow, nose, noseCrest, outerLips, medianLine;

  static HeadModel generic() {
    HeadModel m;
    auto ellipse = [](double cx, double cy, double rx, double ry, double z, int n) {
      std::vector<Point3> out;
      for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        out.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a), z + 2 * std::abs(std::cos(a))});
      }
      return out;
    };
    m.leftEye = ellipse(-31, 0, 12, 4, -90, 6);
    m.rightEye = ellipse(31, 0, 12, 4, -90, 6);
    for (int i = 0; i < 5; ++i) {
      m.leftEyebrow.push_back({-48 + 8.0 * i, -16 - 2.0 * std::sin(i * 0.7), -93});
      m.rightEyebrow.push_back({16 + 8.0 * i, -16 - 2.0 * std::sin((4 - i) * 0.7), -93});
    }
    m.nose = {{-14, 40, -100}, {-7, 43, -106}, {0, 44, -110}, {7, 43, -106}, {14, 40, -100}};
    m.noseCrest = {{0, 5, -96}, {0, 15, -103}, {0, 25, -110}, {0, 35, -117}};
    m.outerLips = ellipse(0, 66, 25, 9, -96, 12);
    m.medianLine = {{0, -16, -95}, {0, 5, -96}, {0, 15, -103}, {0, 25, -110}, {0, 35, -117},
                    {0, 44, -110}, {0, 58, -101}, {0, 75, -99}, {0, 105, -90}};
    return m;
  }

  // Every point pressed onto the plane of the eyes (a photo of the face).
  HeadModel flattened() const {
    HeadModel m = *this;
    for (auto* r : m.regions())
      for (auto& p : *r) p.z = -90;
    return m;
  }

  std::vector<std::vector<Point3>*> regions() {
    return {&leftEye, &rightEye, &leftEyebrow, &rightEyebrow, &nose, &noseCrest, &outerLips, &medianLine};
  }
};

// Turns the head by `yaw` (positive: nose to larger x), places it `distance`
// mm in front of a 600-pixel-focal camera of 640 x 480, and adds pixel noise.
inline FaceLandmarks project(const HeadModel& model, double yaw, std::mt19937& rng, double noise = 0.5,
                             double distance = 500) {
  std::normal_distribution<double> n(0, noise);
  auto region = [&](const std::vector<Point3>& pts) {
    LandmarkPoints out;
    for (const auto& p : pts) {
      const double x = p.x * std::cos(yaw) - p.z * std::sin(yaw);
      const double z = p.x * std::sin(yaw) + p.z * std::cos(yaw);
      const double depth = distance + z;
      out.points.push_back({320 + 600 * x / depth + n(rng), 240 + 600 * p.y / depth + n(rng)});
    }
    return out;
  };
  FaceLandmarks l;
  l.leftEye = region(model.leftEye);
  l.rightEye = region(model.rightEye);
  l.leftEyebrow = region(model.leftEyebrow);
  l.rightEyebrow = region(model.rightEyebrow);
  l.nose = region(model.nose);
  l.noseCrest = region(model.noseCrest);
  l.outerLips = region(model.outerLips);
  l.medianLine = region(model.medianLine);
  return l;
}

// The landmarks of `frontal` moved by the homography (row-major 3 x 3) plus noise.
inline FaceLandmarks warp(const FaceLandmarks& frontal, const std::array<double, 9>& h, std::mt19937& rng,
                          double noise = 0.5) {
  std::normal_distribution<double> n(0, noise);
  FaceLandmarks out = frontal;
  for (auto r : allLandmarkRegions) {
    auto& region = out.region(r);
    if (!region) continue;
    for (auto& p : region->points) {
      const double w = h[6] * p.x() + h[7] * p.y() + h[8];
      p = QPointF((h[0] * p.x() + h[1] * p.y() + h[2]) / w + n(rng), (h[3] * p.x() + h[4] * p.y() + h[5]) / w + n(rng));
    }
  }
  return out;
}

// A recognition result for landmarks found in a 640 x 480 frame.
inline FaceRecognitionResult resultFor(const FaceLandmarks& landmarks, std::optional<float> yaw,
                                       AlignmentTier tier = AlignmentTier::fivePoint) {
  FaceRecognitionResult r;
  r.alignmentTier = tier;
  r.face.boundingBox = QRectF(250, 180, 140, 170);
  r.face.imageSize = QSizeF(640, 480);
  r.face.yaw = yaw;
  r.face.landmarks = landmarks;
  return r;
}

}  // namespace vizel::test
