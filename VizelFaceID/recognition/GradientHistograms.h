#pragma once
// Histograms of oriented gradients of a 64 x 64 grey picture: 16 x 16 blocks
// every 8 pixels, four 8 x 8 cells a block, 9 unsigned orientation bins,
// votes spread over neighbouring cells and bins and weighted by a Gaussian
// over the block, each block normalised (L2, clipped at 0.2, L2 again).
// 7 x 7 blocks x 4 cells x 9 bins = 1764 values, blocks column by column,
// cells column by column within a block: the layout of the classic
// pedestrian-detector descriptor, so stored face prints stay comparable.

#include <opencv2/core.hpp>

#include <vector>

namespace vizel {

// Empty unless `grey` is an 8-bit one-channel 64 x 64 picture.
std::vector<float> gradientHistograms64(const cv::Mat& grey);

}  // namespace vizel
