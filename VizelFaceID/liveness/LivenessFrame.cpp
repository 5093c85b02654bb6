/*
 * Gathers the liveness measurements of one camera frame into a LivenessFrame.
 * LivenessFeatureExtractor::extract is the entry point: it has DeviceBezelDetector search the
 * whole image for device outlines and GlareCueExtractor count highlights in the face crop, then
 * adds eye and nose measures taken from the landmarks. The outline search goes from edges to
 * contours to rough quadrilaterals, straightens these with fitted lines, filters them by shape and
 * edge support, and removes near duplicates. Measurements that cannot be taken stay unset, and no
 * state is kept between calls.
 */
#include "VizelFaceID/liveness/LivenessFrame.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vizel {

namespace DeviceBezelDetector {

namespace {

struct Candidate {
  QRectF rect;
  double confidence = 0;
};

// Returns the largest departure from 90° among the four corners, each angle taken from the dot
// product of its two sides. Corners of 80°, 100°, 80° and 100° give 10. A side of no length gives
// 180, which exceeds the tolerance and so rejects the shape.
double cornerDeviationDegrees(const std::vector<cv::Point2f>& quad) {
  double worst = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const cv::Point2d prev = quad[(i + 3) % 4], cur = quad[i], next = quad[(i + 1) % 4];
    const cv::Point2d a = prev - cur, b = next - cur;
    const double na = std::hypot(a.x, a.y), nb = std::hypot(b.x, b.y);
    if (!(na > 0) || !(nb > 0)) return 180;
    // Rounding may push the cosine just past ±1, where acos would return NaN.
    const double cosine = std::clamp((a.x * b.x + a.y * b.y) / (na * nb), -1.0, 1.0);
    worst = std::max(worst, std::abs(std::acos(cosine) * 180 / std::numbers::pi - 90));
  }
  return worst;
}

// Share of points sampled along the outline that lie on an edge pixel.
double edgeSupport(const std::vector<cv::Point2f>& quad, const cv::Mat& edges) {
  int on = 0, total = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const cv::Point2d a = quad[i], b = quad[(i + 1) % 4];
    // Takes about one sample per two pixels, so a side of 100 pixels gets 50, and even a tiny side
    // gets one. The end point is left out because the next side starts there.
    const int steps = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y) / 2));
    for (int s = 0; s < steps; ++s) {
      const double t = double(s) / steps;
      const int x = int(std::lround(a.x + (b.x - a.x) * t)), y = int(std::lround(a.y + (b.y - a.y) * t));
      ++total;
      // Points outside the image count towards the total but not as supported, so an outline with
      // 20 % of its length off the picture cannot exceed 0.8. The edge image must be
      // single-channel and 8-bit for this access.
      if (x >= 0 && y >= 0 && x < edges.cols && y < edges.rows && edges.at<uchar>(y, x)) ++on;
    }
  }
  return total ? double(on) / total : 0;
}

// The outline's corners from straight lines fitted to the contour points
// nearest each side of its rough quadrilateral, so rounded corners (a
// phone's) and a slightly skewed rough fit do not bend the sides.
std::optional<std::vector<cv::Point2f>> refinedQuad(const std::vector<cv::Point>& contour,
                                                    const std::vector<cv::Point>& rough) {
  std::array<std::vector<cv::Point2f>, 4> sides;
  for (const auto& p : contour) {
    int best = -1;
    double bestDistance = 1e9;
    for (int i = 0; i < 4; ++i) {
      const cv::Point2d a = rough[std::size_t(i)], b = rough[std::size_t((i + 1) % 4)];
      const cv::Point2d ab = b - a, ap = cv::Point2d(p) - a;
      const double len2 = ab.dot(ab);
      if (!(len2 > 0)) continue;
      // The position of the point's projection along the side: 0 at its start, 1 at its end.
      const double t = ap.dot(ab) / len2;
      if (t < 0.1 || t > 0.9) continue;  // the corners: possibly rounded
      // The cross product divided by the side's length is the perpendicular distance to the side.
      const double distance = std::abs(ab.x * ap.y - ab.y * ap.x) / std::sqrt(len2);
      if (distance < bestDistance) bestDistance = distance, best = i;
    }
    // Points 12 pixels or farther from each side belong to none of them and would only pull the
    // fit away.
    if (best >= 0 && bestDistance < 12) sides[std::size_t(best)].push_back(cv::Point2f(p));
  }
  std::array<cv::Vec4f, 4> lines;
  for (std::size_t i = 0; i < 4; ++i) {
    // A side with fewer than five points is too poorly covered for a fit, and one such side drops
    // the whole outline.
    if (sides[i].size() < 5) return std::nullopt;
    // The Huber distance limits the pull of stray points. Each result holds a unit direction
    // followed by a point on the line.
    cv::fitLine(sides[i], lines[i], cv::DIST_HUBER, 0, 0.01, 0.01);
  }
  std::vector<cv::Point2f> corners;
  for (std::size_t i = 0; i < 4; ++i) {
    // Corner i joins side i - 1 and side i.
    const cv::Vec4f& l1 = lines[(i + 3) % 4];
    const cv::Vec4f& l2 = lines[i];
    // Solves for the crossing point of the two lines. With unit directions the determinant is the
    // sine of the angle between them, so a value near 0 means parallel lines without a usable
    // corner. For a horizontal line through (0, 10) and a vertical one through (50, 0), det is 1
    // and t is 50, giving the corner (50, 10).
    const double det = double(l1[0]) * l2[1] - double(l1[1]) * l2[0];
    if (std::abs(det) < 1e-6) return std::nullopt;
    const double dx = l2[2] - l1[2], dy = l2[3] - l1[3];
    const double t = (dx * l2[1] - dy * l2[0]) / det;
    corners.emplace_back(float(l1[2] + t * l1[0]), float(l1[3] + t * l1[1]));
  }
  return corners;
}

// A rectangle lying fully inside another scores 1 however small it is, so callers must compare the
// areas as well.
double overlapOverSmaller(const QRectF& a, const QRectF& b) {
  const QRectF i = a.intersected(b);
  const double smaller = std::min(a.width() * a.height(), b.width() * b.height());
  return smaller > 0 ? i.width() * i.height() / smaller : 0;
}

}  // namespace

std::vector<QRectF> detectOutlines(const cv::Mat& image) {
  if (image.empty()) return {};
  cv::Mat grey;
  switch (image.channels()) {
    // This shares the caller's pixels instead of copying them, so grey must only be read from here
    // on.
    case 1: grey = image; break;
    case 3: cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY); break;
    default: return {};
  }
  if (grey.depth() != CV_8U) return {};
  cv::Mat blurred, edges, thick;
  cv::GaussianBlur(grey, blurred, cv::Size(5, 5), 0);
  cv::Canny(blurred, edges, 40, 120);
  // Closes one-pixel gaps so an outline comes back as one contour, and gives
  // the support measure a pixel of slack on either side of the line.
  cv::dilate(edges, thick, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));

  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(thick, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);

  // For a 1280 x 720 image this is 108 pixels, and contours shorter than 432 pixels are skipped
  // before the costlier steps.
  const double minSide = minimumSize * std::min(grey.cols, grey.rows);
  std::vector<Candidate> candidates;
  for (const auto& contour : contours) {
    const double perimeter = cv::arcLength(contour, true);
    if (perimeter < 4 * minSide) continue;
    std::vector<cv::Point> rough;
    // The tolerance grows with the outline: a perimeter of 1000 pixels allows deviations of 20,
    // enough to reduce small bumps and rounded corners to four vertices.
    cv::approxPolyDP(contour, rough, 0.02 * perimeter, true);
    if (rough.size() != 4 || !cv::isContourConvex(rough)) continue;
    const auto refined = refinedQuad(contour, rough);
    // Crossing the fitted lines moves the corners, so convexity has to be checked again.
    if (!refined || !cv::isContourConvex(*refined)) continue;
    const std::vector<cv::Point2f>& quad = *refined;
    // The rotated box measures the true side lengths of a tilted device, which an upright box
    // would distort.
    const cv::RotatedRect box = cv::minAreaRect(quad);
    const double shortSide = std::min(box.size.width, box.size.height);
    const double longSide = std::max(box.size.width, box.size.height);
    if (shortSide < minSide || !(longSide > 0)) continue;
    const double aspect = shortSide / longSide;
    if (aspect < minimumAspectRatio || aspect > maximumAspectRatio) continue;
    if (cornerDeviationDegrees(quad) > quadratureToleranceDegrees) continue;
    const double confidence = edgeSupport(quad, thick);
    if (confidence < minimumConfidence) continue;
    // The result is the upright box around the corners, cut to the image because fitted corners
    // can fall outside it.
    float x0 = quad[0].x, x1 = x0, y0 = quad[0].y, y1 = y0;
    for (const auto& p : quad) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    candidates.push_back(
        {QRectF(QPointF(x0, y0), QPointF(x1, y1)).intersected(QRectF(0, 0, grey.cols, grey.rows)), confidence});
  }
  // Sorting first means the best supported outline of a place is the one kept below. The stable
  // sort leaves equal candidates in contour order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.confidence > b.confidence; });
  // The inner and outer side of one drawn line give two nearly equal
  // contours: keep one outline per place.
  std::vector<QRectF> out;
  for (const auto& c : candidates) {
    // Both tests are needed. Boxes of 200 x 400 and 194 x 394 inside it overlap fully with an area
    // ratio of 0.96, so one goes. A 100 x 200 box inside a 300 x 400 one also overlaps fully, but
    // its ratio of 0.17 keeps both.
    const bool duplicate = std::any_of(out.begin(), out.end(), [&](const QRectF& kept) {
      return overlapOverSmaller(kept, c.rect) > 0.9 &&
             std::min(kept.width() * kept.height(), c.rect.width() * c.rect.height()) /
                     std::max(kept.width() * kept.height(), c.rect.width() * c.rect.height()) >
                 0.8;
    });
    if (duplicate) continue;
    out.push_back(c.rect);
    if (int(out.size()) == maximumObservations) break;
  }
  return out;
}

DeviceBezelObservation observation(const std::vector<QRectF>& outlines, const QRectF& face) {
  if (outlines.empty()) return {};
  const QRectF* largest = &outlines.front();
  for (const auto& r : outlines)
    if (r.width() * r.height() > largest->width() * largest->height()) largest = &r;
  DeviceBezelObservation o;
  o.deviceRect = *largest;
  const double faceArea = face.width() * face.height();
  // The share is relative to the face, not the outline: a face box half inside the outline gives
  // 0.5, however large the device is. The check prevents a division by zero.
  if (faceArea > 0) {
    const QRectF i = largest->intersected(face);
    o.faceOverlapFraction = i.isEmpty() ? 0.0 : i.width() * i.height() / faceArea;
  }
  return o;
}

DeviceBezelObservation detect(const cv::Mat& image, const QRectF& faceBoundingBox) {
  return observation(detectOutlines(image), faceBoundingBox);
}

}  // namespace DeviceBezelDetector

namespace GlareCueExtractor {

std::optional<GlareSample> extract(const QImage& faceCrop) {
  const int w = faceCrop.width(), h = faceCrop.height();
  if (w < 1 || h < 1) return std::nullopt;
  // This format fixes the byte order to red, green, blue, alpha, which the indexing below relies
  // on. Premultiplying darkens translucent pixels, so half-transparent white does not pass as a
  // highlight.
  const QImage rgba = faceCrop.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (rgba.isNull()) return std::nullopt;
  std::array<long, 64> cells{};
  long count = 0;
  for (int y = 0; y < h; ++y) {
    const uchar* row = rgba.constScanLine(y);
    // Assigns the pixel to an 8 x 8 grid laid over the crop, whatever its size: in a crop 100
    // pixels high, row 13 falls into grid row 1 and row 99 into grid row 7.
    const int cellRow = std::min(7, y * 8 / h);
    for (int x = 0; x < w; ++x) {
      const double r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
      const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
      if (luma < 235) continue;
      const double cb = -0.168736 * r - 0.331264 * g + 0.5 * b;
      const double cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
      // Rejects bright but tinted pixels. (255, 240, 230) has chroma of about -7.5 and 8.3 and
      // counts; (255, 240, 200) has a blue component of about -22.5 and does not.
      if (std::abs(cb) > 10 || std::abs(cr) > 10) continue;
      ++count;
      ++cells[std::size_t(cellRow * 8 + std::min(7, x * 8 / w))];
    }
  }
  GlareSample s;
  s.cropPixelWidth = w;
  s.specularFraction = float(double(count) / (double(w) * h));
  // The share of highlights in the fullest cell: 1 when they lie in a single cell, 1/64 when
  // spread evenly. Without highlights it is 0, which avoids dividing by zero.
  s.specularClusterRatio = count > 0 ? float(double(*std::max_element(cells.begin(), cells.end())) / count) : 0.f;
  return s;
}

}  // namespace GlareCueExtractor

namespace LivenessFeatureExtractor {

LivenessFrame extract(const FaceRecognitionResult& result, const cv::Mat& frame,
                      const std::optional<QImage>& faceCrop, double timestamp) {
  const DetectedFace& face = result.face;
  LivenessFrame out;
  // Outline, glare and yaw need no landmarks, so they are filled in before the early return and
  // the denying cues still work for a face without landmarks.
  out.deviceOverlapFraction = DeviceBezelDetector::detect(frame, face.boundingBox).faceOverlapFraction;
  if (faceCrop) out.glare = GlareCueExtractor::extract(*faceCrop);
  out.timestamp = timestamp;
  out.yaw = face.yaw;
  if (!face.landmarks) return out;

  const FaceLandmarks& l = *face.landmarks;
  const QSizeF size = face.imageSize;
  out.landmarks = LandmarkGeometry::allPoints(l, size);
  out.interocularDistance = LandmarkGeometry::interocularDistance(l, size);
  if (l.leftEye) out.leftEyeAspectRatio = LandmarkGeometry::boundingBoxAspectRatio(*l.leftEye, size);
  if (l.rightEye) out.rightEyeAspectRatio = LandmarkGeometry::boundingBoxAspectRatio(*l.rightEye, size);

  auto eyeCentre = [&](const std::optional<LandmarkPoints>& pupil,
                       const std::optional<LandmarkPoints>& eye) -> std::optional<QPointF> {
    // The pupil is preferred as the eye's centre; the centroid of the eye's own points stands in
    // when no pupil points exist.
    if (pupil && !pupil->points.empty()) return LandmarkGeometry::centroid(*pupil, size);
    if (eye) return LandmarkGeometry::centroid(*eye, size);
    return std::nullopt;
  };
  const auto left = eyeCentre(l.leftPupil, l.leftEye);
  const auto right = eyeCentre(l.rightPupil, l.rightEye);
  const auto nose = l.nose ? LandmarkGeometry::centroid(*l.nose, size) : std::nullopt;
  // The nose's horizontal distance from the midpoint between the eyes, in units of the eye
  // distance, so it does not depend on how large the face appears. Eyes at x 100 and 160, a nose
  // at 142 and an eye distance of 60 give 12 / 60 = 0.2.
  if (out.interocularDistance && *out.interocularDistance > 0 && left && right && nose)
    out.noseOffsetRatio = (nose->x() - (left->x() + right->x()) / 2) / *out.interocularDistance;
  // The pose and depth scorer skips frames without this flag, while the blink scorer does not look
  // at it.
  out.hasReliableLandmarks = result.alignmentTier == AlignmentTier::fivePoint;
  return out;
}

}  // namespace LivenessFeatureExtractor

}  // namespace vizel
