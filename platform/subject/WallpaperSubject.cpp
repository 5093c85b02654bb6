/*
 * Finds the one thing in a picture that stands out and returns it as a mask or as a cut-out over
 * transparency. The search runs on a reduced copy: a saliency map gives a rough region and a box,
 * these seed GrabCut, and the refined region must then pass tests of size and colour contrast. A
 * failed test ends the search with no answer, so a doubtful picture yields nothing. The cut-out
 * path scales the mask back to full size and caches its answers; the mask path does neither.
 */
#include "platform/WallpaperSubject.h"

#include <QCryptographicHash>

#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

namespace zazur::platform::WallpaperSubject {

namespace {

constexpr int workingSide = 320;      // the longer side the search runs at
constexpr double smallestShare = 0.01;  // of the picture: less is a speck
constexpr double largestShare = 0.75;   // more is the scene, not a subject
constexpr double leastContrast = 30;    // Lab distance between subject and surroundings
constexpr double leastSaliencyLift = 1.9;  // how much more salient the subject is than the rest

cv::Mat bgrOf(const QImage& picture, double scale) {
  const QImage small = picture
                           .scaled(std::max(1, int(std::lround(picture.width() * scale))),
                                   std::max(1, int(std::lround(picture.height() * scale))), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
  // This matrix borrows the pixels of `small` without copying, so it must not outlive it; the
  // conversion below writes to memory of its own. The stride is passed because QImage pads rows to
  // four bytes: 50 pixels take 150 bytes but occupy 152.
  cv::Mat rgb(small.height(), small.width(), CV_8UC3, const_cast<uchar*>(small.constBits()),
              std::size_t(small.bytesPerLine()));
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

// The largest connected region of a binary mask.
cv::Mat largestRegion(const cv::Mat& binary) {
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8);
  int best = 0, bestArea = 0;
  // Label 0 is the background, so counting starts at 1, and `best` still 0 afterwards means the
  // mask was empty.
  for (int i = 1; i < n; ++i)
    if (stats.at<int>(i, cv::CC_STAT_AREA) > bestArea) {
      bestArea = stats.at<int>(i, cv::CC_STAT_AREA);
      best = i;
    }
  if (best == 0) return cv::Mat::zeros(binary.size(), CV_8U);
  return labels == best;
}

// Where most of the salient mass lies: the 10th to 90th percentile of the
// salient pixels' weight along each axis.
cv::Rect massBox(const cv::Mat& saliency, double threshold) {
  std::vector<double> columns(std::size_t(saliency.cols), 0.0), rows(std::size_t(saliency.rows), 0.0);
  double total = 0;
  for (int y = 0; y < saliency.rows; ++y) {
    const uchar* row = saliency.ptr(y);
    for (int x = 0; x < saliency.cols; ++x) {
      if (row[x] <= threshold) continue;
      columns[std::size_t(x)] += row[x];
      rows[std::size_t(y)] += row[x];
      total += row[x];
    }
  }
  const auto span = [total](const std::vector<double>& weights) {
    double sum = 0;
    int from = 0, to = int(weights.size()) - 1;
    bool fromSet = false;
    for (int i = 0; i < int(weights.size()); ++i) {
      sum += weights[std::size_t(i)];
      // With weights 5, 10, 70, 10, 5 the running sum is 5, 15, 85, 95: it reaches 10 at index 1
      // and 90 at index 3, so the span is 1 to 3 and the faint ends are left out.
      if (!fromSet && sum >= 0.1 * total) {
        from = i;
        fromSet = true;
      }
      if (sum >= 0.9 * total) {
        to = i;
        break;
      }
    }
    return std::pair{from, to};
  };
  // Nothing above the threshold gives an empty box, which the caller rejects for its zero share.
  if (total <= 0) return {};
  const auto [x0, x1] = span(columns);
  const auto [y0, y1] = span(rows);
  return cv::Rect(x0, y0, std::max(1, x1 - x0 + 1), std::max(1, y1 - y0 + 1));
}

std::optional<cv::Mat> subjectMask(const QImage& picture) {
  if (picture.isNull() || picture.width() < 16 || picture.height() < 16) return std::nullopt;
  // Capped at 1 so that small pictures are not enlarged: 1920x1080 becomes 320x180, while 200x100
  // stays as it is.
  const double scale = std::min(1.0, double(workingSide) / std::max(picture.width(), picture.height()));
  const cv::Mat bgr = bgrOf(picture, scale);

  // Where something stands out.
  cv::Mat saliency;
  auto finder = cv::saliency::StaticSaliencyFineGrained::create();
  if (!finder->computeSaliency(bgr, saliency) || saliency.empty()) return std::nullopt;
  // Otsu's method below needs eight-bit values; a floating-point map is stretched by 255 first, or
  // rounding would flatten it to almost nothing.
  if (saliency.type() != CV_8U) saliency.convertTo(saliency, CV_8U, saliency.depth() == CV_32F ? 255 : 1);
  cv::GaussianBlur(saliency, saliency, cv::Size(0, 0), 3);
  cv::Mat salient;
  // The threshold passed in is ignored with Otsu; the one it chose is returned and used again for
  // the strength test and the mass box.
  const double otsu = cv::threshold(saliency, salient, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // The salient regions that count (not specks), and the box around them.
  cv::Mat labels, stats, centroids;
  const int regions = cv::connectedComponentsWithStats(salient, labels, stats, centroids, 8);
  // A region counts from 0.4% of the picture: at 320x180, or 57600 pixels, that is 231 pixels.
  cv::Mat rough = cv::Mat::zeros(salient.size(), CV_8U);
  for (int i = 1; i < regions; ++i)
    if (stats.at<int>(i, cv::CC_STAT_AREA) >= 0.004 * double(salient.total())) rough |= labels == i;
  if (cv::countNonZero(rough) == 0) return std::nullopt;
  const double inside = cv::mean(saliency, rough)[0], outside = cv::mean(saliency, ~rough)[0];
  // A low threshold means a nearly flat map. With a mean of 20 outside, the inside must reach 38;
  // the floor of 1 stops an almost black map from passing on a tiny difference.
  if (otsu < 8 || inside < leastSaliencyLift * std::max(outside, 1.0)) return std::nullopt;
  cv::Rect box = massBox(saliency, otsu);
  // A tenth is added on each side, so a width of 100 becomes 120, and the intersection then cuts
  // off what falls outside the picture.
  const int growX = box.width / 10, growY = box.height / 10;
  box = cv::Rect(box.x - growX, box.y - growY, box.width + 2 * growX, box.height + 2 * growY) &
        cv::Rect(0, 0, bgr.cols, bgr.rows);
  const double boxShare = double(box.area()) / double(bgr.total());
  if (boxShare < smallestShare || boxShare > 0.9) return std::nullopt;

  // Refined to the subject's edges: inside the box probably the subject,
  // the salient core surely, outside probably not, the picture's border
  // surely not.
  cv::Mat seeds(bgr.size(), CV_8U, cv::Scalar(cv::GC_PR_BGD));
  // The order of these writes matters, as each overrides the one before: box, then core, then
  // border.
  seeds(box).setTo(cv::GC_PR_FGD);
  cv::Mat core;
  // Erosion keeps only pixels well inside the salient regions, since those marked as sure
  // foreground cannot be changed by GrabCut.
  cv::erode(rough, core, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
  seeds.setTo(cv::GC_FGD, core);
  const int border = std::max(2, std::min(bgr.cols, bgr.rows) / 40);
  cv::Mat frame = cv::Mat::zeros(bgr.size(), CV_8U);
  frame.setTo(255);
  frame(cv::Rect(border, border, bgr.cols - 2 * border, bgr.rows - 2 * border)).setTo(0);
  // The box is taken out of the frame so that a subject touching the picture's edge is not forced
  // into the background.
  frame(box).setTo(0);
  seeds.setTo(cv::GC_BGD, frame);
  cv::Mat background, foreground;
  try {
    // Runs four iterations from the seeds, with the rectangle unused in mask mode, and writes the
    // final labels back into `seeds`.
    cv::grabCut(bgr, seeds, cv::Rect(), background, foreground, 4, cv::GC_INIT_WITH_MASK);
  } catch (const cv::Exception&) {
    return std::nullopt;  // a model GrabCut cannot build (too few pixels of one kind)
  }
  cv::Mat subject = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);
  // Opening removes thin threads and may split the region, so the largest part is picked
  // afterwards.
  cv::morphologyEx(subject, subject, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
  subject = largestRegion(subject);
  const double share = double(cv::countNonZero(subject)) / double(subject.total());
  if (share < smallestShare || share > largestShare) return std::nullopt;

  // It must look unlike what surrounds it.
  cv::Mat ring;
  // The 21-pixel ellipse reaches 10 pixels out, so the comparison is with the near surroundings,
  // not the whole picture.
  cv::dilate(subject, ring, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(21, 21)));
  ring &= ~subject;
  if (cv::countNonZero(ring) == 0) return std::nullopt;
  cv::Mat lab;
  // Scaled to 0..1 because the floating-point Lab conversion expects that range; lightness then
  // runs from 0 to 100, the scale leastContrast is meant for.
  bgr.convertTo(lab, CV_32F, 1.0 / 255);
  cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
  const cv::Scalar a = cv::mean(lab, subject), b = cv::mean(lab, ring);
  // Mean differences of 20, 15 and 20 give about 32 and pass; 20, 15 and 15 give about 29 and
  // fail.
  const double contrast = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                    (a[2] - b[2]) * (a[2] - b[2]));
  if (contrast < leastContrast) return std::nullopt;
  return subject;
}

QImage toQImage(const cv::Mat& mask) {
  QImage out(mask.cols, mask.rows, QImage::Format_Grayscale8);
  // Copied row by row, as the two images may pad their rows differently.
  for (int y = 0; y < mask.rows; ++y) std::memcpy(out.scanLine(y), mask.ptr(y), std::size_t(mask.cols));
  return out;
}

// The subject's pixels over transparency, with a soft edge.
QImage cutOut(const QImage& picture, const cv::Mat& mask) {
  cv::Mat soft;
  cv::resize(mask, soft, cv::Size(picture.width(), picture.height()), 0, 0, cv::INTER_LINEAR);
  // The blur grows with the picture, since the enlarged mask has coarser steps: sigma is 4 at 3200
  // pixels wide and 1 up to 800.
  cv::GaussianBlur(soft, soft, cv::Size(0, 0), std::max(1.0, picture.width() / 800.0));
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const uchar* alpha = soft.ptr(y);
    for (int x = 0; x < out.width(); ++x) row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha[x]);
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Answers kept for the last few pictures, by their pixels.
struct Cache {
  std::mutex mutex;
  std::deque<std::pair<QByteArray, std::optional<QImage>>> entries;
};

Cache& cache() {
  static Cache c;
  return c;
}

QByteArray keyOf(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // The size is hashed too, so that equal bytes in another shape, such as 2x8 and 4x4, get
  // different keys.
  const QSize size = image.size();
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof(QSize)));
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  return hash.result();
}

}  // namespace

std::optional<QImage> mask(const QImage& picture) {
  const auto found = subjectMask(picture);
  if (!found) return std::nullopt;
  return toQImage(*found);
}

std::optional<QImage> find(const QImage& picture) {
  const QByteArray key = keyOf(picture);
  {
    std::lock_guard lock(cache().mutex);
    for (const auto& [k, answer] : cache().entries)
      if (k == key) return answer;
  }
  // The search runs without the lock, so other callers are not held up; two threads asking for the
  // same new picture may both compute it.
  const auto found = subjectMask(picture);
  std::optional<QImage> answer;
  if (found) answer = cutOut(picture, *found);
  std::lock_guard lock(cache().mutex);
  // A missing subject is stored as well, which spares a repeated search. Entries leave in order of
  // insertion, as a hit does not move its entry forward.
  cache().entries.emplace_front(key, answer);
  while (cache().entries.size() > 4) cache().entries.pop_back();
  return answer;
}

}  // namespace zazur::platform::WallpaperSubject
