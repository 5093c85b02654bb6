#pragma once
// Face landmarks as image points, and the small geometric fits the face module
// needs: a least-squares similarity transform (face alignment) and a weighted,
// normalised plane-to-plane homography with a robust reweighted variant
// (planar-geometry liveness). Image points are pixels, origin top-left, y down.

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vizel {

enum class LandmarkRegion {
  leftEye,
  rightEye,
  leftEyebrow,
  rightEyebrow,
  nose,
  noseCrest,
  outerLips,
  innerLips,
  faceContour,
  medianLine,
};

inline constexpr std::array<LandmarkRegion, 10> allLandmarkRegions{
    LandmarkRegion::leftEye,     LandmarkRegion::rightEye,  LandmarkRegion::leftEyebrow, LandmarkRegion::rightEyebrow,
    LandmarkRegion::nose,        LandmarkRegion::noseCrest, LandmarkRegion::outerLips,   LandmarkRegion::innerLips,
    LandmarkRegion::faceContour, LandmarkRegion::medianLine};

QString rawValue(LandmarkRegion region);
std::optional<LandmarkRegion> landmarkRegionFromRaw(const QString& raw);

// One landmark region: its points in pixels of the image the face was found
// in (origin top-left), in the order the landmark model gives them.
struct LandmarkPoints {
  std::vector<QPointF> points;
  bool operator==(const LandmarkPoints&) const = default;
};

// The landmark regions of one face. A region is absent when the landmark
// model does not produce it (the 68-point model has no pupils).
struct FaceLandmarks {
  std::optional<LandmarkPoints> leftEye, rightEye, leftEyebrow, rightEyebrow, nose, noseCrest, outerLips, innerLips,
      faceContour, medianLine, leftPupil, rightPupil;

  const std::optional<LandmarkPoints>& region(LandmarkRegion r) const;
  std::optional<LandmarkPoints>& region(LandmarkRegion r);
  // The regions from the 68 points of the usual face annotation (contour
  // 0–16, brows 17–26, nose crest 27–30, nose 31–35, eyes 36–47, outer lips
  // 48–59, inner lips 60–67). "Left" is the eye with the smaller x in an
  // unmirrored picture; the median line runs from the brow centre down the
  // nose crest to the chin.
  static FaceLandmarks from68(const std::vector<QPointF>& points);

  bool operator==(const FaceLandmarks&) const = default;
};

struct LandmarkPoint {
  QPointF point;
  LandmarkRegion region = LandmarkRegion::leftEye;
  int indexInRegion = 0;
  bool operator==(const LandmarkPoint&) const = default;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  QPointF map(QPointF p) const { return {a * p.x() + c * p.y() + tx, b * p.x() + d * p.y() + ty}; }
  bool operator==(const AffineTransform&) const = default;
};

struct Homography {
  double h11 = 1, h12 = 0, h13 = 0, h21 = 0, h22 = 1, h23 = 0, h31 = 0, h32 = 0, h33 = 1;
  // Points where the projective divisor is (nearly) zero come back unchanged.
  QPointF map(QPointF p) const;
  bool operator==(const Homography&) const = default;
};

namespace LandmarkGeometry {

std::vector<QPointF> imagePoints(const LandmarkPoints& region, QSizeF imageSize);
std::optional<QPointF> centroid(const LandmarkPoints& region, QSizeF imageSize);
std::vector<LandmarkPoint> allPoints(const FaceLandmarks& landmarks, QSizeF imageSize);
std::optional<double> interocularDistance(const FaceLandmarks& landmarks, QSizeF imageSize);
std::optional<double> boundingBoxAspectRatio(const LandmarkPoints& region, QSizeF imageSize);

std::optional<AffineTransform> solveSimilarityTransform(const std::vector<QPointF>& from,
                                                        const std::vector<QPointF>& to);
std::optional<std::vector<double>> solveLinearSystem(std::vector<std::vector<double>> matrix,
                                                     std::vector<double> rhs);
std::optional<Homography> solveHomography(const std::vector<QPointF>& from, const std::vector<QPointF>& to,
                                          const std::optional<std::vector<double>>& weights = std::nullopt);
std::optional<Homography> solveRobustHomography(const std::vector<QPointF>& from, const std::vector<QPointF>& to);
double medianValue(std::vector<double> values);

}  // namespace LandmarkGeometry

}  // namespace vizel
