/*
 * Sorts 68 detected points into named face regions, measures distances and proportions on them,
 * and fits similarity and projective maps between point sets. solveRobustHomography() refits
 * through solveHomography() with new weights; that one normalises both point sets, passes 8 x 8
 * normal equations to solveLinearSystem() and undoes the normalisation. The functions share no
 * mutable state. The fits report mismatched sizes, too few points and degenerate shapes as
 * nullopt, so callers must check before using a result.
 */
#include "VizelFaceID/recognition/LandmarkGeometry.h"

#include <algorithm>
#include <cmath>

namespace vizel {

namespace {

struct SimilarityNorm {
  double scale = 1;
  QPointF center;
};

// Moves the centroid to the origin and scales the mean distance from it to the square root of 2,
// which keeps the homography's equations well conditioned. The corners of a square from (0, 0) to
// (4, 4) have centre (2, 2) and mean distance 2.83, so scale is 0.5 and (4, 4) becomes (1, 1).
std::optional<SimilarityNorm> normalizingTransform(const std::vector<QPointF>& points) {
  if (points.empty()) return std::nullopt;
  QPointF c;
  for (const auto& p : points) c += p;
  c /= double(points.size());
  double mean = 0;
  for (const auto& p : points) mean += std::hypot(p.x() - c.x(), p.y() - c.y());
  mean /= double(points.size());
  // Coinciding points have no usable scale. Written as a negation so that a NaN mean is refused
  // too.
  if (!(mean > 1e-8)) return std::nullopt;
  return SimilarityNorm{std::sqrt(2.0) / mean, c};
}

using Mat3 = std::array<std::array<double, 3>, 3>;

Mat3 multiply(const Mat3& x, const Mat3& y) {
  // Zeroed because the products are added up in place.
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += x[i][k] * y[k][j];
  return r;
}

// T⁻¹_dst · H · T_src, with T mapping p to (p − center) · scale.
Homography denormalizeHomography(const Homography& h, const SimilarityNorm& src, const SimilarityNorm& dst) {
  const Mat3 tSrc{{{src.scale, 0, -src.scale * src.center.x()},
                   {0, src.scale, -src.scale * src.center.y()},
                   {0, 0, 1}}};
  const Mat3 tDstInv{{{1 / dst.scale, 0, dst.center.x()}, {0, 1 / dst.scale, dst.center.y()}, {0, 0, 1}}};
  const Mat3 hm{{{h.h11, h.h12, h.h13}, {h.h21, h.h22, h.h23}, {h.h31, h.h32, h.h33}}};
  // Applied right to left: normalise the source point, map it, then return to destination
  // coordinates.
  const Mat3 r = multiply(tDstInv, multiply(hm, tSrc));
  return {r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]};
}

}  // namespace

QString rawValue(LandmarkRegion region) {
  switch (region) {
    case LandmarkRegion::leftEye: return QStringLiteral("leftEye");
    case LandmarkRegion::rightEye: return QStringLiteral("rightEye");
    case LandmarkRegion::leftEyebrow: return QStringLiteral("leftEyebrow");
    case LandmarkRegion::rightEyebrow: return QStringLiteral("rightEyebrow");
    case LandmarkRegion::nose: return QStringLiteral("nose");
    case LandmarkRegion::noseCrest: return QStringLiteral("noseCrest");
    case LandmarkRegion::outerLips: return QStringLiteral("outerLips");
    case LandmarkRegion::innerLips: return QStringLiteral("innerLips");
    case LandmarkRegion::faceContour: return QStringLiteral("faceContour");
    case LandmarkRegion::medianLine: return QStringLiteral("medianLine");
  }
  return {};
}

// Searches by rawValue(), so the two directions cannot disagree; a new region must be in both
// rawValue() and allLandmarkRegions to be found. The match is exact, including case.
std::optional<LandmarkRegion> landmarkRegionFromRaw(const QString& raw) {
  for (auto r : allLandmarkRegions)
    if (rawValue(r) == raw) return r;
  return std::nullopt;
}

const std::optional<LandmarkPoints>& FaceLandmarks::region(LandmarkRegion r) const {
  // Shares the switch of the other overload; the cast changes nothing, as that overload only picks
  // a reference.
  return const_cast<FaceLandmarks*>(this)->region(r);
}

std::optional<LandmarkPoints>& FaceLandmarks::region(LandmarkRegion r) {
  switch (r) {
    case LandmarkRegion::leftEye: return leftEye;
    case LandmarkRegion::rightEye: return rightEye;
    case LandmarkRegion::leftEyebrow: return leftEyebrow;
    case LandmarkRegion::rightEyebrow: return rightEyebrow;
    case LandmarkRegion::nose: return nose;
    case LandmarkRegion::noseCrest: return noseCrest;
    case LandmarkRegion::outerLips: return outerLips;
    case LandmarkRegion::innerLips: return innerLips;
    case LandmarkRegion::faceContour: return faceContour;
    case LandmarkRegion::medianLine: return medianLine;
  }
  return leftEye;
}

// Any count but 68 gives landmarks with no region set. The pupils are not filled in, so
// interocularDistance() falls back to the eye outlines for these landmarks.
FaceLandmarks FaceLandmarks::from68(const std::vector<QPointF>& p) {
  FaceLandmarks l;
  if (p.size() != 68) return l;
  auto range = [&](int first, int last) {
    LandmarkPoints r;
    for (int i = first; i <= last; ++i) r.points.push_back(p[std::size_t(i)]);
    return r;
  };
  l.faceContour = range(0, 16);
  l.leftEyebrow = range(17, 21);
  l.rightEyebrow = range(22, 26);
  l.noseCrest = range(27, 30);
  l.nose = range(31, 35);
  l.leftEye = range(36, 41);
  l.rightEye = range(42, 47);
  l.outerLips = range(48, 59);
  l.innerLips = range(60, 67);
  // Brow centre, the crest, the centre of the nose base, upper and lower lip
  // centres, chin.
  LandmarkPoints median;
  // Points 21 and 22 are the inner ends of the two brow ranges above; their midpoint starts the
  // line.
  median.points.push_back((p[21] + p[22]) / 2);
  for (int i = 27; i <= 30; ++i) median.points.push_back(p[std::size_t(i)]);
  median.points.push_back(p[33]);
  median.points.push_back(p[51]);
  median.points.push_back(p[57]);
  median.points.push_back(p[8]);
  l.medianLine = median;
  return l;
}

QPointF Homography::map(QPointF p) const {
  const double w = h31 * p.x() + h32 * p.y() + h33;
  // A point on the line that maps to infinity comes back unmoved instead of dividing by almost
  // zero, so the result alone does not show that it could not be mapped.
  if (std::abs(w) <= 1e-12) return p;
  return {(h11 * p.x() + h12 * p.y() + h13) / w, (h21 * p.x() + h22 * p.y() + h23) / w};
}

namespace LandmarkGeometry {

// The points are returned as stored; the size has no effect here or in the functions that pass it
// on.
std::vector<QPointF> imagePoints(const LandmarkPoints& region, QSizeF) { return region.points; }

std::optional<QPointF> centroid(const LandmarkPoints& region, QSizeF imageSize) {
  const auto pts = imagePoints(region, imageSize);
  if (pts.empty()) return std::nullopt;
  QPointF sum;
  for (const auto& p : pts) sum += p;
  return sum / double(pts.size());
}

// Each point keeps its region and its index within that region, so points of two faces can be
// paired by both. Regions that are not set add nothing, and the pupils are left out because
// region() does not return them.
std::vector<LandmarkPoint> allPoints(const FaceLandmarks& landmarks, QSizeF imageSize) {
  std::vector<LandmarkPoint> out;
  for (auto r : allLandmarkRegions) {
    const auto& region = landmarks.region(r);
    if (!region) continue;
    const auto pts = imagePoints(*region, imageSize);
    for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i], r, int(i)});
  }
  return out;
}

namespace {
std::optional<QPointF> eyeCentre(const std::optional<LandmarkPoints>& pupil, const std::optional<LandmarkPoints>& eye,
                                 QSizeF size) {
  // A pupil without points falls through to the eye outline instead of ending the search.
  if (pupil)
    if (auto c = centroid(*pupil, size)) return c;
  if (eye) return centroid(*eye, size);
  return std::nullopt;
}
}  // namespace

std::optional<double> interocularDistance(const FaceLandmarks& l, QSizeF imageSize) {
  const auto left = eyeCentre(l.leftPupil, l.leftEye, imageSize);
  const auto right = eyeCentre(l.rightPupil, l.rightEye, imageSize);
  if (!left || !right) return std::nullopt;
  return std::hypot(left->x() - right->x(), left->y() - right->y());
}

// Height over width of the upright box: points spanning 30 across and 9 down give 0.3. The box is
// not turned with the face, so a tilted head changes the ratio.
std::optional<double> boundingBoxAspectRatio(const LandmarkPoints& region, QSizeF imageSize) {
  const auto pts = imagePoints(region, imageSize);
  if (pts.size() < 3) return std::nullopt;
  auto [minX, maxX] = std::minmax_element(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.x() < b.x(); });
  auto [minY, maxY] = std::minmax_element(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.y() < b.y(); });
  const double width = maxX->x() - minX->x();
  // Points on one vertical line have no width to divide by.
  if (!(width > 0)) return std::nullopt;
  return (maxY->y() - minY->y()) / width;
}

// Least-squares rotation, uniform scale and shift, without mirroring: x' = a x - b y + tx and y' =
// b x + a y + ty. Mapping (0, 0), (2, 0) to (1, 1), (1, 5) gives A = 0, B = 4, S = 2, so a = 0, b
// = 2 and the shift is (1, 1): a quarter turn at twice the size.
std::optional<AffineTransform> solveSimilarityTransform(const std::vector<QPointF>& from,
                                                        const std::vector<QPointF>& to) {
  if (from.size() != to.size() || from.size() < 2) return std::nullopt;
  QPointF sMean, dMean;
  for (std::size_t i = 0; i < from.size(); ++i) {
    sMean += from[i];
    dMean += to[i];
  }
  sMean /= double(from.size());
  dMean /= double(to.size());
  double A = 0, B = 0, S = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const double x = from[i].x() - sMean.x(), y = from[i].y() - sMean.y();
    const double u = to[i].x() - dMean.x(), v = to[i].y() - dMean.y();
    A += x * u + y * v;
    B += x * v - y * u;
    S += x * x + y * y;
  }
  // S is the spread of the source points; it is 0 when they all coincide, which leaves rotation
  // and scale undefined.
  if (!(S > 0)) return std::nullopt;
  const double a = A / S, b = B / S;
  // The shift is what carries the source mean exactly onto the destination mean, so it needs a and
  // b first.
  const double tx = dMean.x() - (a * sMean.x() - b * sMean.y());
  const double ty = dMean.y() - (b * sMean.x() + a * sMean.y());
  return AffineTransform{a, b, -b, a, tx, ty};
}

// Gaussian elimination with row pivoting. Both arguments are copies because they are overwritten;
// the caller's stay intact.
std::optional<std::vector<double>> solveLinearSystem(std::vector<std::vector<double>> m, std::vector<double> r) {
  const std::size_t n = m.size();
  if (r.size() != n) return std::nullopt;
  for (const auto& row : m)
    if (row.size() != n) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pivot = i;
    // Taking the largest entry left in the column as pivot limits rounding error and avoids a zero
    // on the diagonal when another row can serve.
    double best = std::abs(m[i][i]);
    for (std::size_t k = i + 1; k < n; ++k)
      if (std::abs(m[k][i]) > best) {
        best = std::abs(m[k][i]);
        pivot = k;
      }
    // No usable pivot means the matrix is singular or nearly so.
    if (!(best >= 1e-12)) return std::nullopt;
    std::swap(m[i], m[pivot]);
    std::swap(r[i], r[pivot]);
    for (std::size_t k = i + 1; k < n; ++k) {
      const double f = m[k][i] / m[i][i];
      for (std::size_t j = i; j < n; ++j) m[k][j] -= f * m[i][j];
      r[k] -= f * r[i];
    }
  }
  std::vector<double> x(n, 0.0);
  // Solves from the last unknown upwards, each row using those already found. The decrement sits
  // in the condition because the index is unsigned and could not go below 0.
  for (std::size_t ii = n; ii-- > 0;) {
    double s = r[ii];
    for (std::size_t j = ii + 1; j < n; ++j) s -= m[ii][j] * x[j];
    if (!(std::abs(m[ii][ii]) > 1e-12)) return std::nullopt;
    x[ii] = s / m[ii][ii];
  }
  return x;
}

// Fixes the last element of the normalised matrix at 1 and solves for the other eight. Each pair
// of points gives two equations, so four pairs are the minimum.
std::optional<Homography> solveHomography(const std::vector<QPointF>& from, const std::vector<QPointF>& to,
                                          const std::optional<std::vector<double>>& weights) {
  if (from.size() < 4 || to.size() != from.size()) return std::nullopt;
  if (weights && weights->size() != from.size()) return std::nullopt;
  // The normalisation uses every point, including those whose weight is 0.
  const auto ns = normalizingTransform(from);
  const auto nd = normalizingTransform(to);
  if (!ns || !nd) return std::nullopt;
  std::vector<std::vector<double>> M(8, std::vector<double>(8, 0.0));
  std::vector<double> rhs(8, 0.0);
  auto accumulate = [&](const std::array<double, 8>& row, double value) {
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) M[i][j] += row[i] * row[j];
      rhs[i] += value * row[i];
    }
  };
  for (std::size_t i = 0; i < from.size(); ++i) {
    const double w = weights ? (*weights)[i] : 1.0;
    // accumulate() multiplies row entries together, so scaling by the root gives each equation the
    // weight w. Zero, negative and NaN weights drop the pair.
    const double root = w > 0 ? std::sqrt(w) : 0.0;
    if (!(root > 0)) continue;
    const QPointF s = (from[i] - ns->center) * ns->scale;
    const QPointF d = (to[i] - nd->center) * nd->scale;
    const double x = s.x(), y = s.y(), u = d.x(), v = d.y();
    // From u = (h11 x + h12 y + h13) / (h31 x + h32 y + 1), multiplied out so that it is linear in
    // the unknowns; the next row does the same for v.
    std::array<double, 8> a{x, y, 1, 0, 0, 0, -u * x, -u * y};
    std::array<double, 8> b{0, 0, 0, x, y, 1, -v * x, -v * y};
    for (auto& e : a) e *= root;
    for (auto& e : b) e *= root;
    accumulate(a, root * u);
    accumulate(b, root * v);
  }
  const auto h = solveLinearSystem(M, rhs);
  if (!h) return std::nullopt;
  const Homography normalized{(*h)[0], (*h)[1], (*h)[2], (*h)[3], (*h)[4], (*h)[5], (*h)[6], (*h)[7], 1.0};
  // The last element is generally no longer 1 after this; map() divides by the full denominator,
  // so the overall scale does not matter.
  return denormalizeHomography(normalized, *ns, *nd);
}

// Starts from an equal-weight fit, then refits twice with weights that shrink as a pair's residual
// grows, so a few badly placed points lose their pull.
std::optional<Homography> solveRobustHomography(const std::vector<QPointF>& from, const std::vector<QPointF>& to) {
  auto H = solveHomography(from, to);
  if (!H) return std::nullopt;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> residuals;
    residuals.reserve(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
      const QPointF m = H->map(from[i]);
      residuals.push_back(std::hypot(to[i].x() - m.x(), to[i].y() - m.y()));
    }
    // The cutoff follows the typical error, and the floor keeps it above 0 when the fit is exact.
    // A median of 0.5 gives c = 3.47: a residual of 1 then weighs about 0.84, one of 4 weighs 0.
    const double c = std::max(1e-4, medianValue(residuals)) * 6.945981;
    std::vector<double> weights;
    int positive = 0;
    for (double r : residuals) {
      const double q = r / c;
      const double w = q >= 1 ? 0.0 : (1 - q * q) * (1 - q * q);
      if (w > 0) ++positive;
      weights.push_back(w);
    }
    // Too few pairs left would make the fit fragile, so all count equally again. With four or five
    // pairs this happens on each pass.
    if (positive < 6) weights.assign(from.size(), 1.0);
    // A refit that fails keeps the last good matrix.
    if (auto next = solveHomography(from, to, weights)) H = next;
  }
  return H;
}

// Sorts its own copy, which matters above: the residuals must stay in the order of the points to
// become their weights. An even count averages the middle two, so 3, 1, 2, 10 gives 2.5.
double medianValue(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace LandmarkGeometry
}  // namespace vizel
