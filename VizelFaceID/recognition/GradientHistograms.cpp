/*
 * Describes a small grey picture by the directions of its edges. A first pass turns each pixel
 * into two weighted votes for neighbouring orientation bins; a second slides overlapping blocks
 * over the picture and gathers those votes into cells, so a pixel's gradient is computed once
 * however many blocks cover it. Each block is then normalised on its own. The order of the values
 * and the constants are part of the result: changing either makes new descriptors incomparable
 * with stored ones.
 */
#include "VizelFaceID/recognition/GradientHistograms.h"

#include <array>
#include <cfloat>
#include <cmath>

namespace vizel {

namespace {

constexpr int kSide = 64, kBlock = 16, kStride = 8, kCell = 8, kBins = 9;
constexpr int kBlocks = (kSide - kBlock) / kStride + 1;  // 7 each way
constexpr int kBlockValues = 4 * kBins;

// Orientation in radians, [0, 2 pi), from the same polynomial the
// descriptor's reference used, so bins split the same way.
float angleOf(float y, float x) {
  // The coefficients are scaled to give degrees; the conversion to radians comes at the end.
  constexpr float p1 = 0.9997878412794807f * float(180 / CV_PI), p3 = -0.3258083974640975f * float(180 / CV_PI),
                  p5 = 0.1555786518463281f * float(180 / CV_PI), p7 = -0.04432655554792128f * float(180 / CV_PI);
  const float ax = std::abs(x), ay = std::abs(y);
  float a;
  // Dividing the smaller side by the larger keeps c within 0 to 1, where the polynomial
  // approximates the arctangent. The epsilon makes a zero gradient give angle 0 instead of 0 / 0.
  if (ax >= ay) {
    const float c = ay / (ax + float(DBL_EPSILON)), c2 = c * c;
    a = (((p7 * c2 + p5) * c2 + p3) * c2 + p1) * c;
  } else {
    const float c = ax / (ay + float(DBL_EPSILON)), c2 = c * c;
    a = 90.f - (((p7 * c2 + p5) * c2 + p3) * c2 + p1) * c;
  }
  // Unfolds the first-quadrant angle: x = -1, y = -1 starts near 45, becomes 135, then 225
  // degrees.
  if (x < 0) a = 180.f - a;
  if (y < 0) a = 360.f - a;
  return a * float(CV_PI / 180);
}

// Reflection without repeating the edge pixel: -1 -> 1, 64 -> 62.
int reflect(int i) { return i < 0 ? -i : i >= kSide ? 2 * kSide - 2 - i : i; }

}  // namespace

std::vector<float> gradientHistograms64(const cv::Mat& grey) {
  if (grey.type() != CV_8UC1 || grey.cols != kSide || grey.rows != kSide) return {};

  // Each pixel's magnitude split between its two nearest bins.
  std::array<std::array<float, 2>, kSide * kSide> votes;
  std::array<std::array<int, 2>, kSide * kSide> bins;
  const float angleScale = float(kBins / CV_PI);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // On the border columns both neighbours reflect to the same pixel, so dx is 0 there;
      // likewise dy on the border rows.
      const float dx = float(grey.at<uchar>(y, reflect(x + 1))) - float(grey.at<uchar>(y, reflect(x - 1)));
      const float dy = float(grey.at<uchar>(reflect(y + 1), x)) - float(grey.at<uchar>(reflect(y - 1), x));
      const float magnitude = std::sqrt(dx * dx + dy * dy);
      // Bins are 20 degrees wide and the half shift measures from their centres. With dx = 10 and
      // dy = 0 this gives -0.5: bin -1 with fraction 0.5, so 5 goes to bin 8 and 5 to bin 0.
      float angle = angleOf(dy, dx) * angleScale - 0.5f;
      int bin = cvFloor(angle);
      angle -= float(bin);
      const int i = y * kSide + x;
      votes[std::size_t(i)] = {magnitude * (1.f - angle), magnitude * angle};
      // Wraps a full turn onto the nine bins, so opposite directions share one. It must follow the
      // fraction and votes above, which need the unwrapped bin.
      if (bin < 0) bin += kBins;
      else if (bin >= kBins) bin -= kBins;
      bins[std::size_t(i)] = {bin, bin + 1 < kBins ? bin + 1 : 0};
    }

  // A pixel's weight in the block: a Gaussian of sigma (16 + 16) / 8 about
  // the block's centre.
  std::array<float, kBlock * kBlock> gauss;
  const float sigma = float(kBlock + kBlock) / 8.f, scale = 1.f / (sigma * sigma * 2);
  for (int i = 0; i < kBlock; ++i)
    for (int j = 0; j < kBlock; ++j) {
      const float di = float(i) - kBlock * 0.5f, dj = float(j) - kBlock * 0.5f;
      gauss[std::size_t(i * kBlock + j)] = std::exp(-(di * di + dj * dj) * scale);
    }

  std::vector<float> out(std::size_t(kBlocks * kBlocks * kBlockValues), 0.f);
  for (int bx = 0; bx < kBlocks; ++bx)
    for (int by = 0; by < kBlocks; ++by) {
      // Blocks run down a column first: bx = 1, by = 2 starts at (7 + 2) * 36 = 324.
      float* hist = out.data() + (bx * kBlocks + by) * kBlockValues;
      for (int i = 0; i < kBlock; ++i) {
        // Cells this row votes in, and how much in each.
        float cellY = (float(i) + 0.5f) / kCell - 0.5f;
        const int cy0 = cvFloor(cellY);
        cellY -= float(cy0);
        for (int j = 0; j < kBlock; ++j) {
          float cellX = (float(j) + 0.5f) / kCell - 0.5f;
          const int cx0 = cvFloor(cellX);
          cellX -= float(cx0);
          const int p = (by * kStride + i) * kSide + bx * kStride + j;
          const auto& v = votes[std::size_t(p)];
          const auto& b = bins[std::size_t(p)];
          const float g = gauss[std::size_t(i * kBlock + j)];
          for (int cx = cx0; cx <= cx0 + 1; ++cx) {
            // The share of a cell outside the block is dropped, not moved inward. Row 3 gives
            // cellY 0.9375 and cy0 -1, so cell 0 gets 0.9375 and the rest is lost; row 4 gives
            // cell 0 0.9375 and cell 1 0.0625.
            if (cx < 0 || cx > 1) continue;
            const float wx = cx == cx0 ? 1.f - cellX : cellX;
            for (int cy = cy0; cy <= cy0 + 1; ++cy) {
              if (cy < 0 || cy > 1) continue;
              const float wy = cy == cy0 ? 1.f - cellY : cellY;
              float* cell = hist + (cx * 2 + cy) * kBins;
              const float w = g * (wx * wy);
              cell[b[0]] += v[0] * w;
              cell[b[1]] += v[1] * w;
            }
          }
        }
      }
      // L2, clipped, L2 again.
      float sum = 0;
      for (int k = 0; k < kBlockValues; ++k) sum += hist[k] * hist[k];
      // The added 3.6 avoids dividing by zero in a flat block, which stays all zeros, and damps
      // blocks with little contrast.
      float s = 1.f / (std::sqrt(sum) + kBlockValues * 0.1f);
      sum = 0;
      for (int k = 0; k < kBlockValues; ++k) {
        // The clip keeps one strong edge from dominating the block; the sum is taken after it
        // because the lengths have changed.
        hist[k] = std::min(hist[k] * s, 0.2f);
        sum += hist[k] * hist[k];
      }
      s = 1.f / (std::sqrt(sum) + 1e-3f);
      for (int k = 0; k < kBlockValues; ++k) hist[k] *= s;
    }
  return out;
}

}  // namespace vizel
